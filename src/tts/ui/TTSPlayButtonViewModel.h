#pragma once

#include "tts/playback/LiveReadAloudPlayback.h"
#include "tts/records/TTSSource.h"

#include <QJSValue>
#include <QObject>

#include <functional>

class TTSPlaybackController;

// A play button for one source: "stop.fill" while that source plays, else
// "play.fill". Pressing stops it, resumes or replays it, or asks the screen
// for its text only when a new playback starts.
class TTSPlayButtonViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString sourceKind READ sourceKind WRITE setSourceKind NOTIFY changed)
    Q_PROPERTY(QString sourceId READ sourceId WRITE setSourceId NOTIFY changed)
    Q_PROPERTY(QString sourceTitle READ sourceTitle WRITE setSourceTitle NOTIFY changed)
    Q_PROPERTY(QString symbol READ symbol NOTIFY changed)
public:
    explicit TTSPlayButtonViewModel(TTSPlaybackController& controller, QObject* parent = nullptr);

    void setSource(const TTSSource& source);
    QString sourceKind() const { return TTSSource::rawValue(m_source.kind); }
    void setSourceKind(const QString& kind);
    QString sourceId() const { return m_source.id; }
    void setSourceId(const QString& id);
    QString sourceTitle() const { return m_source.title; }
    void setSourceTitle(const QString& title);

    QString symbol() const;

    void press(const std::function<QString()>& provideText);
    // From QML: the screen's function that returns the text.
    Q_INVOKABLE void pressWith(QJSValue provideText);

signals:
    void changed();

private:
    LiveReadAloudPlayback m_playback;
    TTSSource m_source;
};
