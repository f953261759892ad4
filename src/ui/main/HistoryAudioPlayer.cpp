/*
 * Plays one history entry's WAV clip at a time, found in the clip directory under the entry's
 * upper-case UUID. toggle first drops any current player, then creates a fresh QMediaPlayer and
 * QAudioOutput pair owned by unique_ptrs and records the entry as playing. Each signal handler
 * captures the player it was wired to, so late signals from a replaced player are ignored. End of
 * media, invalid media before playback began and any error all end in finished, which stops. stop
 * hands the pair to deleteLater and clears the playing id, which notifies only on a real change.
 */
#include "ui/main/HistoryAudioPlayer.h"

#include "base/WendleLog.h"

#include <QAudioOutput>
#include <QDir>
#include <QFile>
#include <QMediaFormat>
#include <QMediaPlayer>
#include <QUrl>

namespace {

QString upper(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

}  // namespace

HistoryAudioPlayer::HistoryAudioPlayer(QString clipDirectory, QObject* parent)
    : QObject(parent)
    , m_directory(std::move(clipDirectory))
{
}

HistoryAudioPlayer::~HistoryAudioPlayer() { stop(); }

QString HistoryAudioPlayer::playingEntryIdText() const
{
    return m_playingEntryId ? m_playingEntryId->toString(QUuid::WithoutBraces) : QString();
}

bool HistoryAudioPlayer::canDecodeWave()
{
    // Without the platform's decoders playing would crash rather than fail.
    return QMediaFormat().supportedFileFormats(QMediaFormat::Decode).contains(QMediaFormat::Wave);
}

void HistoryAudioPlayer::toggle(const QUuid& entryId)
{
    // A second toggle on the playing entry stops it, so the row's button works as a play/stop
    // switch.
    if (m_playingEntryId == entryId) {
        stop();
        return;
    }
    // Any other entry's playback ends before the new clip is looked up, even when that lookup then
    // fails.
    stop();
    const QString path = QDir(m_directory).filePath(upper(entryId) + QStringLiteral(".wav"));
    if (!QFile::exists(path)) {
        WendleLog::log(QStringLiteral("[HistoryAudioPlayer] no audio file for ") + upper(entryId));
        return;
    }
    if (!canDecodeWave()) {
        WendleLog::log(QStringLiteral("[HistoryAudioPlayer] play failed for ") + upper(entryId)
                       + QStringLiteral(": no decoder for WAV audio is installed"));
        return;
    }
    auto player = std::make_unique<QMediaPlayer>();
    auto output = std::make_unique<QAudioOutput>();
    player->setAudioOutput(output.get());
    // Kept so the handlers can tell this player's signals from those of a player that has since
    // replaced it.
    const QMediaPlayer* current = player.get();
    connect(player.get(), &QMediaPlayer::mediaStatusChanged, this, [this, current, entryId](auto status) {
        if (m_player.get() != current)
            return;
        if (status == QMediaPlayer::BufferedMedia || status == QMediaPlayer::BufferingMedia)
            m_started = true;
        if (status == QMediaPlayer::EndOfMedia)
            finished(current);
        // Only before buffering was seen is InvalidMedia logged as a failed start; m_started marks
        // that playback had begun.
        if (status == QMediaPlayer::InvalidMedia && !m_started) {
            WendleLog::log(QStringLiteral("[HistoryAudioPlayer] play failed for ") + upper(entryId)
                           + QStringLiteral(": ") + m_player->errorString());
            finished(current);
        }
    });
    connect(player.get(), &QMediaPlayer::errorOccurred, this, [this, current, entryId](auto, const QString& text) {
        if (m_player.get() != current)
            return;
        // The same error is logged as a decode error once playback began, or as a failed start
        // before it.
        if (m_started)
            WendleLog::log(QStringLiteral("[HistoryAudioPlayer] decode error: ")
                           + (text.isEmpty() ? QStringLiteral("unknown") : text));
        else
            WendleLog::log(QStringLiteral("[HistoryAudioPlayer] play failed for ") + upper(entryId)
                           + QStringLiteral(": ") + (text.isEmpty() ? QStringLiteral("unknown") : text));
        finished(current);
    });
    player->setSource(QUrl::fromLocalFile(path));
    // Reset before the new player is installed, so the flag describes only this player.
    m_started = false;
    m_player = std::move(player);
    m_output = std::move(output);
    m_player->play();
    // Set only after every check passed; each early return above leaves the id cleared by the
    // earlier stop.
    setPlayingEntryId(entryId);
}

void HistoryAudioPlayer::stop()
{
    if (m_player) {
        m_player->stop();
        // Signals of a player being dropped must not reach this object.
        m_player->disconnect(this);
        // Deferred deletion: stop can run from inside this player's own signal handler through
        // finished, so the player must not be deleted at once.
        m_player.release()->deleteLater();
        m_output.release()->deleteLater();
    }
    setPlayingEntryId(std::nullopt);
}

void HistoryAudioPlayer::finished(const QMediaPlayer* player)
{
    // A finish reported for a player that is no longer current is dropped.
    if (m_player.get() != player)
        return;
    stop();
}

void HistoryAudioPlayer::setPlayingEntryId(std::optional<QUuid> id)
{
    if (id == m_playingEntryId)
        return;
    m_playingEntryId = id;
    emit playingEntryIdChanged();
}
