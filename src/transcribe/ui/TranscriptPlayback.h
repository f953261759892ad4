#pragma once

#include <QObject>
#include <QString>

#include <optional>

// What the read-aloud button needs of the speech playback: which transcript
// source is current, whether it plays, and the three controls.
class TranscriptPlayback : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The id of the current source when it is a file transcript; none otherwise.
    virtual std::optional<QString> currentTranscriptSource() const = 0;
    virtual bool isPlaying() const = 0;
    // Speaks `text` as the file-transcript source `sourceId`, titled `title`.
    virtual void play(const QString& text, const QString& sourceId, const QString& title) = 0;
    virtual void stop() = 0;
    virtual void togglePlayPause() = 0;

signals:
    void stateChanged();
};
