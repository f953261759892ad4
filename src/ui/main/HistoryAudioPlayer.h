#pragma once

#include <QObject>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

class QAudioOutput;
class QMediaPlayer;

// Plays the retained clip of one history entry at a time. Problems are only
// logged; the row sees its entry stop playing.
class HistoryAudioPlayer : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString playingEntryId READ playingEntryIdText NOTIFY playingEntryIdChanged)
public:
    // `clipDirectory` holds "<UPPER-CASE UUID>.wav" per entry.
    explicit HistoryAudioPlayer(QString clipDirectory, QObject* parent = nullptr);
    ~HistoryAudioPlayer() override;

    std::optional<QUuid> playingEntryId() const { return m_playingEntryId; }
    QString playingEntryIdText() const;

    // Stops the entry when it plays, else plays its clip (ending any other).
    Q_INVOKABLE void toggle(const QUuid& entryId);
    Q_INVOKABLE void toggle(const QString& entryId) { toggle(QUuid::fromString(entryId)); }
    Q_INVOKABLE void stop();

    // Whether this system can decode WAV clips at all.
    static bool canDecodeWave();

signals:
    void playingEntryIdChanged();

private:
    void finished(const QMediaPlayer* player);
    void setPlayingEntryId(std::optional<QUuid> id);

    QString m_directory;
    std::optional<QUuid> m_playingEntryId;
    std::unique_ptr<QMediaPlayer> m_player;
    std::unique_ptr<QAudioOutput> m_output;
    bool m_started = false;  // the current player has begun to play
};
