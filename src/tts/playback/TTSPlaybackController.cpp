/*
 * Plays one text at a time through either the system voice or a cloud provider, and publishes its
 * state to views through a single stateChanged signal. play() resets the published state and then
 * takes one of three paths: it plays a cached cloud file, downloads a cloud response to a temp
 * file that is adopted into the cache and then played by the QMediaPlayer, or starts the system
 * voice's event stream. Published fields change only through publish(), which marks m_dirty on a
 * real change, and notify() turns each batch into one signal. Two 100 ms timers move position and
 * highlight: one reads the media player, the other derives the system voice's position from
 * m_clockOrigin. Stream handlers drop events from any stream that is no longer m_stream, and
 * handle() ends a failed playback through stop() and leaves a user-facing error.
 */
#include "tts/playback/TTSPlaybackController.h"

#include "base/WendleLog.h"
#include "tts/TTSAudioCache.h"
#include "tts/TTSContentChunker.h"
#include "tts/TTSTempFileCleanup.h"
#include "tts/providers/SystemVoiceProvider.h"
#include "tts/providers/TTSEngineRegistry.h"
#include "tts/records/TTSProviderError.h"

#include <QAudioOutput>
#include <QCoreApplication>
#include <QFileInfo>
#include <QMediaPlayer>

#include <cmath>
#include <stdexcept>

namespace {

// A failure of the playback's own file work or of the player.
struct PlaybackFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Rethrows to recover the concrete type. Provider errors give their own description, other std
// exceptions their what() text, and anything else a fixed string, which is used only in the
// failure log.
QString describe(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const TTSProviderError& providerError) {
        return providerError.errorDescription();
    } catch (const std::exception& other) {
        return QString::fromUtf8(other.what());
    } catch (...) {
    }
    return QStringLiteral("unknown error");
}

// Only provider errors carry a code; PlaybackFailure and every other exception report "unknown".
QString telemetryCode(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const TTSProviderError& providerError) {
        return providerError.telemetryCode();
    } catch (...) {
    }
    return QStringLiteral("unknown");
}

// Read once, by the first shared() call. Values set through setSharedDependencies after that call
// no longer reach the shared controller.
TTSPlaybackDependencies& sharedDependencies()
{
    static TTSPlaybackDependencies dependencies;
    return dependencies;
}

}  // namespace

void TTSPlaybackController::setSharedDependencies(TTSPlaybackDependencies dependencies)
{
    sharedDependencies() = std::move(dependencies);
}

TTSPlaybackController& TTSPlaybackController::shared()
{
    // Built on the first call only. Each dependency left null falls back to its app-wide shared
    // object, and the controller is parented to the application object.
    static TTSPlaybackController* controller = [] {
        TTSPlaybackDependencies deps = sharedDependencies();
        if (!deps.registry)
            deps.registry = &TTSEngineRegistry::shared();
        if (!deps.cache)
            deps.cache = &TTSAudioCache::shared();
        if (!deps.systemVoice)
            deps.systemVoice = &SystemVoiceProvider::shared();
        if (!deps.telemetry)
            deps.telemetry = &TTSTelemetry::shared();
        return new TTSPlaybackController(std::move(deps), qApp);
    }();
    return *controller;
}

TTSPlaybackController::TTSPlaybackController(TTSPlaybackDependencies dependencies, QObject* parent)
    : QObject(parent),
      m_deps(std::move(dependencies)),
      m_ownTelemetry(m_deps.telemetry ? nullptr : std::make_unique<TTSTelemetry>()),
      m_voice(SystemVoiceProvider::staticDefaultVoice()),
      m_sessionVoice(m_voice),
      m_audioOutput(std::make_unique<QAudioOutput>()),
      m_player(std::make_unique<QMediaPlayer>())
{
    // A controller built without telemetry uses its own object, so the m_deps.telemetry calls
    // below need no null check.
    if (!m_deps.telemetry)
        m_deps.telemetry = m_ownTelemetry.get();
    m_player->setAudioOutput(m_audioOutput.get());
    m_positionTimer.setInterval(100);
    connect(&m_positionTimer, &QTimer::timeout, this, [this] {
        // The system voice's position is the wall time since m_clockOrigin. For example, an origin
        // placed 2.5 s back by a resume reads 2.5 s at once.
        publish(m_positionSeconds, m_clockOrigin.msecsTo(QDateTime::currentDateTimeUtc()) / 1000.0);
        advanceHighlight();
        notify();
    });
    m_playerTimer.setInterval(100);
    connect(&m_playerTimer, &QTimer::timeout, this, [this] {
        // The cloud clock reads the player's own position and, once it is known, its length, both
        // converted from milliseconds.
        publish(m_positionSeconds, m_player->position() / 1000.0);
        if (m_player->duration() > 0)
            publish(m_durationSeconds, std::optional<double>(m_player->duration() / 1000.0));
        advanceHighlight();
        notify();
    });
    connect(m_player.get(), &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
        // Acts only for a cloud session still marked as playing, since a system session plays
        // nothing through this player.
        if (status == QMediaPlayer::EndOfMedia && m_isPlaying && isCloud()) {
            if (m_player->duration() > 0)
                publish(m_durationSeconds, std::optional<double>(m_player->duration() / 1000.0));
            // Snaps to the end so the last sentence is highlighted. With no known length the
            // position stays where it was.
            publish(m_positionSeconds, m_durationSeconds.value_or(m_positionSeconds));
            // The position timer may not have ticked since the last sentence
            // began (a short clip, a busy machine): the end shows the last one.
            advanceHighlight();
            finishCurrent(true, m_durationSeconds);
        }
    });
    // A file the player cannot play is a failure the user sees, not silence.
    connect(m_player.get(), &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error error, const QString& text) {
        // Ignored when there is no current source, for system sessions, and when the player has no
        // source, as after stop() has cleared it.
        if (error != QMediaPlayer::NoError && m_currentSource && isCloud() && !m_player->source().isEmpty())
            handle(std::make_exception_ptr(PlaybackFailure(("player: " + text).toStdString())));
    });
}

TTSPlaybackController::~TTSPlaybackController()
{
    // The live stream is cancelled first; closeDownload then deletes any partly written temp file.
    if (m_stream)
        m_stream->cancel();
    closeDownload();
}

bool TTSPlaybackController::isCloud() const
{
    // Keyed to the session's voice, not m_voice, so changing the default voice mid-play does not
    // change which engine pause, seek and speed act on.
    return m_sessionVoice.provider != TTSProviderID::system;
}

void TTSPlaybackController::notify()
{
    // Emits only if some publish() since the last notify changed a field, so many publishes
    // followed by one notify give one signal.
    if (!m_dirty)
        return;
    m_dirty = false;
    emit stateChanged();
}

void TTSPlaybackController::setVoice(const TTSVoice& voice)
{
    publish(m_voice, voice);
    notify();
}

void TTSPlaybackController::clearLastError()
{
    publish(m_lastError, std::optional<UserFacingError>());
    notify();
}

void TTSPlaybackController::play(const QString& text, const TTSSource& source,
                                 const std::optional<TTSVoice>& voiceOverride)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        WendleLog::log(QStringLiteral("TTS.play: empty text, ignoring"));
        return;
    }
    const TTSVoice voice = voiceOverride.value_or(m_voice);
    WendleLog::log(QStringLiteral("TTS.play: source=%1 id=%2 provider=%3 voice=%4 chars=%5")
                       .arg(TTSSource::rawValue(source.kind), source.id, TTSProviderIDs::rawValue(voice.provider),
                            voice.id)
                       .arg(TTSContentChunker::characterCount(trimmed)));
    // A paused session is resumed instead of restarted when the same source is asked for again
    // with the same voice id. The text itself is not compared.
    if (m_currentSource && *m_currentSource == source && m_isPaused && m_loadedVoiceID == voice.id) {
        WendleLog::log(QStringLiteral("TTS.play: same source paused, resuming"));
        resume();
        return;
    }
    // stop() tears down the old engine and clears source and flags; everything below rebuilds them
    // for the new session.
    stop();
    publish(m_sessionVoice, voice);
    publish(m_currentSource, std::optional<TTSSource>(source));
    m_currentSource->title = source.title;
    publish(m_currentText, text);
    publish(m_lastError, std::optional<UserFacingError>());
    publish(m_loadedVoiceID, std::optional<QString>(voice.id));
    publish(m_isPaused, false);
    publish(m_isBuffering, true);
    publish(m_positionSeconds, 0.0);
    publish(m_durationSeconds, std::optional<double>());
    publish(m_currentHighlight, std::optional<TTSWordSpan>());
    m_sentenceTimer.reset();
    m_nativeSpans.clear();
    // The voice speaks the trimmed text; its offsets start after the leading
    // white space of currentText.
    m_systemSpanCharOffset = int(text.indexOf(trimmed.front()));
    m_systemSpanTimeOffset = 0;
    m_streamStartedAt = QDateTime::currentDateTimeUtc();
    m_firstAudioAt.reset();
    m_totalReceivedBytes = 0;
    // Forces one stateChanged from the final notify even when every published value equals the old
    // one.
    m_dirty = true;

    // Serves both as the cache lookup key and as the synthesis request: the trimmed text, the
    // session voice, the current speed and mp3.
    const TTSRequest request{trimmed, m_sessionVoice, m_speed, TTSAudioFormat::mp3};
    // Read and cleared on every play, so the suppression set by a speed restart covers that one
    // restart only.
    const bool suppress = std::exchange(m_suppressNextStartTelemetry, false);
    if (isCloud()) {
        // Only cloud audio is cached. A hit plays the stored file with no download, and
        // m_cacheHold keeps that entry from eviction while it plays.
        if (auto entry = m_deps.cache->lookup(request)) {
            WendleLog::log(QStringLiteral("TTS.play: cache hit at ") + QFileInfo(entry->path).fileName());
            m_cacheHold = entry->hold;
            m_firstAudioAt = QDateTime::currentDateTimeUtc();
            playFile(entry->path);
            if (!suppress)
                m_deps.telemetry->playbackStarted(source, request, true);
            notify();
            return;
        }
    }
    if (!suppress)
        m_deps.telemetry->playbackStarted(source, request, false);
    if (isCloud())
        startStreamingPlayback(request);
    else
        startSystemPlayback(request);
    notify();
}

void TTSPlaybackController::stop()
{
    if (m_currentSource || m_isPlaying) {
        WendleLog::log(QStringLiteral("TTS.stop: tearing down (source=%1 isPlaying=%2)")
                           .arg(m_currentSource ? m_currentSource->id : QStringLiteral("nil"),
                                m_isPlaying ? QStringLiteral("true") : QStringLiteral("false")));
    }
    // Taken out of m_stream before cancel, so any late event from the cancelled stream fails the
    // handlers' m_stream check.
    if (auto stream = std::exchange(m_stream, nullptr))
        stream->cancel();
    m_positionTimer.stop();
    m_deps.systemVoice->stop();
    m_playerTimer.stop();
    m_player->stop();
    m_player->setSource(QUrl());
    m_cacheHold.reset();
    closeDownload();
    // Text, voices, speed and lastError survive, but with the source gone togglePlayPause cannot
    // replay after a stop.
    publish(m_isPlaying, false);
    publish(m_isPaused, false);
    publish(m_isBuffering, false);
    publish(m_currentSource, std::optional<TTSSource>());
    publish(m_currentHighlight, std::optional<TTSWordSpan>());
    publish(m_durationSeconds, std::optional<double>());
    publish(m_positionSeconds, 0.0);
    publish(m_loadedVoiceID, std::optional<QString>());
    notify();
}

void TTSPlaybackController::closeDownload()
{
    // Does nothing when no download is pending, including after the ended handler handed the file
    // to the cache.
    if (!m_download)
        return;
    m_download->close();
    m_download->remove();
    m_download.reset();
}

void TTSPlaybackController::pause()
{
    if (!m_isPlaying)
        return;
    // Each engine pauses in place. The system clock stops below, while the player timer keeps
    // reading the paused player's unchanged position.
    if (isCloud())
        m_player->pause();
    else
        m_deps.systemVoice->pause();
    publish(m_isPlaying, false);
    publish(m_isPaused, true);
    m_positionTimer.stop();
    notify();
}

void TTSPlaybackController::resume()
{
    // Only a paused playback resumes; an ended one is played again by togglePlayPause().
    if (!m_currentSource || m_isPlaying || !m_isPaused)
        return;
    if (isCloud())
        m_player->play();
    else
        m_deps.systemVoice->resume();
    publish(m_isPlaying, true);
    publish(m_isPaused, false);
    // The clock goes on from where the pause left it, as the voice's audio does.
    startPositionTimer(m_positionSeconds);
    notify();
}

void TTSPlaybackController::togglePlayPause()
{
    // After a finished playback the source and text are still set, so this replays the text from
    // the start with m_voice, which may differ from the voice that was just used.
    if (m_isPlaying)
        pause();
    else if (m_isPaused)
        resume();
    else if (m_currentSource && !m_currentText.isEmpty())
        play(m_currentText, *m_currentSource);
}

void TTSPlaybackController::seek(double seconds)
{
    if (!isCloud() || !m_currentSource)
        return;
    // For example, with a 60 s clip, seek(90) goes to 60 s and seek(-5) goes to 0; before the
    // length is known only the lower bound applies.
    double target = m_durationSeconds ? std::min(seconds, *m_durationSeconds) : seconds;
    target = std::max(target, 0.0);
    m_player->setPosition(qint64(std::llround(target * 1000)));
    publish(m_positionSeconds, target);
    notify();
}

void TTSPlaybackController::setSpeed(double speed)
{
    // Compared before publish overwrites m_speed. A change of 0.001 or less is stored without
    // touching live playback.
    const bool changed = std::abs(speed - m_speed) > 0.001;
    publish(m_speed, speed);
    if (changed)
        applySpeedChangeToLivePlayback();
    notify();
}

void TTSPlaybackController::applySpeedChangeToLivePlayback()
{
    if (!m_currentSource || m_currentText.isEmpty())
        return;
    if (isCloud()) {
        WendleLog::log(QStringLiteral("TTS.speed: cloud live rate -> ") + formatSpeed(m_speed) + u'x');
        m_player->setPlaybackRate(m_speed);
        return;
    }
    // A paused system session is not restarted; the new m_speed is used by the next request built
    // from it.
    if (m_isPlaying)
        restartSystemPlaybackPreservingPosition();
}

void TTSPlaybackController::advanceHighlight()
{
    // Set only for a cloud download that brought no word spans, and used then as the highlight
    // source.
    if (m_sentenceTimer) {
        publish(m_currentHighlight, m_sentenceTimer->currentSpan(m_positionSeconds));
        return;
    }
    if (m_nativeSpans.isEmpty())
        return;
    // Picks the first span not yet finished at the position, and keeps the last span once past the
    // end. For example, spans ending at 0.4 and 0.9 with the position at 0.5 pick the second.
    const auto it = std::find_if(m_nativeSpans.begin(), m_nativeSpans.end(),
                                 [this](const TTSWordSpan& span) { return span.endSeconds > m_positionSeconds; });
    publish(m_currentHighlight, std::optional<TTSWordSpan>(it == m_nativeSpans.end() ? m_nativeSpans.last() : *it));
}

// ---- system voice ----

void TTSPlaybackController::startSystemPlayback(const TTSRequest& request)
{
    const auto stream = m_deps.systemVoice->synthesize(request);
    m_stream = stream;
    publish(m_isPlaying, true);
    publish(m_isBuffering, false);
    // The clock starts at the time offset: 0 for a fresh play, or the restart point after a speed
    // change.
    startPositionTimer(m_systemSpanTimeOffset);
    TTSEventStream* raw = stream.get();
    connect(raw, &TTSEventStream::event, this, [this, raw](const TTSEvent& event) {
        if (m_stream.get() != raw)
            return;
        if (const auto* span = std::get_if<TTSWordSpan>(&event)) {
            // Spans count from the start of the request text. Shifting them places them in
            // currentText and on the session clock: after a restart at char 120 and 14.2 s, a span
            // at char 5 and 0.3 s becomes char 125 and 14.5 s.
            const TTSWordSpan mapped{span->startChar + m_systemSpanCharOffset, span->endChar + m_systemSpanCharOffset,
                                     span->startSeconds + m_systemSpanTimeOffset,
                                     span->endSeconds + m_systemSpanTimeOffset};
            m_nativeSpans.append(mapped);
            publish(m_currentHighlight, std::optional<TTSWordSpan>(mapped));
            notify();
        } else if (const auto* end = std::get_if<TTSFinished>(&event)) {
            std::optional<double> total;
            if (end->totalSeconds)
                total = *end->totalSeconds + m_systemSpanTimeOffset;
            publish(m_durationSeconds, total);
            finishCurrent(true, total);
        }
    });
    connect(raw, &TTSEventStream::failed, this, [this, raw](std::exception_ptr error) {
        if (m_stream.get() == raw)
            handle(error);
    });
}

void TTSPlaybackController::startPositionTimer(double resumeFrom)
{
    if (isCloud())
        return;
    // The origin is now minus resumeFrom, so each tick reads resumeFrom plus the time elapsed
    // since.
    m_clockOrigin = QDateTime::currentDateTimeUtc().addMSecs(-qint64(std::llround(resumeFrom * 1000)));
    m_positionTimer.start();
}

void TTSPlaybackController::restartSystemPlaybackPreservingPosition()
{
    const int length = int(m_currentText.size());
    // Restarts from the start of the highlighted word, clamped into the text, or from 0 when
    // nothing is highlighted.
    const int from = std::clamp(m_currentHighlight ? m_currentHighlight->startChar : 0, 0, length);
    const QString rest = m_currentText.mid(from);
    // Only when non-blank text remains; otherwise the whole text is played again below.
    if (from < length && !rest.trimmed().isEmpty()) {
        // Read the clock now rather than at its last tick, and never before the
        // highlighted word began, so the times of the spans keep growing.
        double at = m_positionSeconds;
        if (m_positionTimer.isActive())
            at = std::max(at, m_clockOrigin.msecsTo(QDateTime::currentDateTimeUtc()) / 1000.0);
        if (m_currentHighlight)
            at = std::max(at, m_currentHighlight->startSeconds);
        publish(m_positionSeconds, at);
        WendleLog::log(QStringLiteral("TTS.speed: system resume at ") + formatSpeed(m_speed)
                       + QStringLiteral("x from char %1/%2 t=%3s").arg(from).arg(length).arg(at, 0, 'f', 1));
        if (auto stream = std::exchange(m_stream, nullptr))
            stream->cancel();
        m_positionTimer.stop();
        m_deps.systemVoice->stop();
        m_systemSpanCharOffset = from;
        m_systemSpanTimeOffset = at;
        startSystemPlayback(TTSRequest{rest, m_sessionVoice, m_speed, TTSAudioFormat::mp3});
        return;
    }
    // The replay is not a new playback for telemetry, so play() skips playbackStarted once.
    m_suppressNextStartTelemetry = true;
    if (m_currentSource) {
        // Copied first because play() calls stop(), which clears m_currentSource while its
        // reference would still be in use.
        const TTSSource source = *m_currentSource;
        play(m_currentText, source, m_sessionVoice);
    }
}

// ---- cloud voices ----

void TTSPlaybackController::startStreamingPlayback(const TTSRequest& request)
{
    const auto provider = m_deps.registry->provider(request.voice.provider);
    // No engine for the voice's provider is reported as a missing API key, which stops the session
    // and shows the error.
    if (!provider) {
        handle(std::make_exception_ptr(TTSProviderError::missingAPIKey(request.voice.provider)));
        return;
    }
    // The temp file takes its extension from the container the provider reports for this request,
    // not from the format requested.
    const TTSAudioFormat container = provider->outputFormat(request);
    auto file = std::make_unique<QFile>(
        TTSTempFileCleanup::newPath(TTSTempFileCleanup::playbackPrefix, TTSAudioFormats::rawValue(container)));
    if (!TTSTempFileCleanup::openForWriting(*file)) {
        handle(std::make_exception_ptr(PlaybackFailure(("cannot create " + file->fileName() + ": "
                                                        + file->errorString()).toStdString())));
        return;
    }
    // Owned by the controller from here on; stop() and every failure delete it through
    // closeDownload.
    m_download = std::move(file);
    const auto stream = provider->synthesize(request);
    m_stream = stream;
    TTSEventStream* raw = stream.get();
    // Shared by the event and ended handlers: the last TTSFinished total, kept until the stream
    // ends.
    auto total = std::make_shared<std::optional<double>>();
    connect(raw, &TTSEventStream::event, this, [this, raw, total](const TTSEvent& event) {
        // Also ignored once the download is gone, for example after a write error has stopped the
        // session.
        if (m_stream.get() != raw || !m_download)
            return;
        if (const auto* chunk = std::get_if<TTSAudioChunk>(&event)) {
            // A short write counts as a failure, and handle() stops the session and deletes the
            // partial file.
            if (m_download->write(chunk->bytes) != chunk->bytes.size()) {
                const QString reason = m_download->errorString();
                handle(std::make_exception_ptr(PlaybackFailure(("write failed: " + reason).toStdString())));
                return;
            }
            m_totalReceivedBytes += chunk->bytes.size();
        } else if (const auto* span = std::get_if<TTSWordSpan>(&event)) {
            m_nativeSpans.append(*span);
        } else if (const auto* end = std::get_if<TTSFinished>(&event)) {
            *total = end->totalSeconds;
        }
    });
    connect(raw, &TTSEventStream::failed, this, [this, raw](std::exception_ptr error) {
        if (m_stream.get() == raw)
            handle(error);
    });
    connect(raw, &TTSEventStream::ended, this, [this, raw, total, request] {
        if (m_stream.get() != raw || !m_download)
            return;
        // A file that did not reach the disk whole is an error, never adopted.
        const bool flushed = m_download->flush();
        m_download->close();
        if (!flushed || m_download->error() != QFileDevice::NoError) {
            const QString reason = m_download->errorString();
            handle(std::make_exception_ptr(PlaybackFailure(("write failed: " + reason).toStdString())));
            return;
        }
        // Sentence estimates are used only when the provider sent no word spans but did report a
        // total length.
        if (m_nativeSpans.isEmpty() && *total)
            m_sentenceTimer.emplace(m_currentText, **total);
        const QString path = m_download->fileName();
        QString playable = path;
        // Once adopted, the cache owns the file, so m_download is released without deleting it and
        // the cached path is played under a hold. If adoption fails, the temp file is played
        // directly and deleted at the next stop.
        if (m_deps.cache->adopt(path, request, *total)) {
            m_download.reset();
            if (auto entry = m_deps.cache->lookup(request)) {
                m_cacheHold = entry->hold;
                playable = entry->path;
            }
        }
        // First audio is the end of the download, since the file is played only once it is whole.
        m_firstAudioAt = QDateTime::currentDateTimeUtc();
        playFile(playable);
        notify();
    });
}

void TTSPlaybackController::playFile(const QString& path)
{
    WendleLog::log(QStringLiteral("TTS.beginPlayer: ") + QFileInfo(path).fileName() + QStringLiteral(" rate=")
                   + formatSpeed(m_speed));
    m_player->setSource(QUrl::fromLocalFile(path));
    m_player->setPlaybackRate(m_speed);
    m_player->play();
    publish(m_isPlaying, true);
    publish(m_isBuffering, false);
    m_playerTimer.start();
}

// ---- ends ----

void TTSPlaybackController::finishCurrent(bool success, std::optional<double> total)
{
    const auto source = m_currentSource;
    qint64 latency = 0;
    if (m_firstAudioAt)
        latency = (m_streamStartedAt ? *m_streamStartedAt : QDateTime::currentDateTimeUtc()).msecsTo(*m_firstAudioAt);
    // The reported length prefers the given total, then the known duration, then 0.
    const double seconds = total.value_or(m_durationSeconds.value_or(0));
    WendleLog::log(QStringLiteral("TTS.finishCurrent: success=%1 dur=%2s firstAudio=%3ms")
                       .arg(success ? QStringLiteral("true") : QStringLiteral("false"))
                       .arg(seconds, 0, 'f', 1)
                       .arg(latency));
    if (source) {
        m_deps.telemetry->capture(QStringLiteral("tts_playback_completed"),
                                 {{QStringLiteral("provider"), TTSProviderIDs::rawValue(m_sessionVoice.provider)},
                                  {QStringLiteral("voice"), m_sessionVoice.id},
                                  {QStringLiteral("speed"), m_speed},
                                  {QStringLiteral("source_kind"), TTSSource::rawValue(source->kind)},
                                  {QStringLiteral("duration_ms"), qint64(seconds * 1000)},
                                  {QStringLiteral("first_audio_ms"), latency},
                                  {QStringLiteral("completed"), success}});
    }
    // Source and text are kept so togglePlayPause can replay; only the running flags are reset.
    m_positionTimer.stop();
    m_playerTimer.stop();
    publish(m_isPlaying, false);
    publish(m_isPaused, false);
    notify();
}

void TTSPlaybackController::handle(std::exception_ptr error)
{
    const UserFacingError shown = UserFacingError::fromTTS(error);
    // Reported before stop() clears the source this call needs.
    if (m_currentSource)
        m_deps.telemetry->playbackFailed(*m_currentSource, m_sessionVoice, telemetryCode(error));
    WendleLog::log(QStringLiteral("TTS playback failed: provider=%1 voice=%2 error=%3")
                       .arg(TTSProviderIDs::rawValue(m_sessionVoice.provider), m_sessionVoice.id, describe(error)));
    stop();
    // The error outlives the stop; only the next play() or clearLastError() clears it.
    publish(m_lastError, std::optional<UserFacingError>(shown));
    notify();
}
