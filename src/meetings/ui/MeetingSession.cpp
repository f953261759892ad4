/*
 * Drives one meeting recording from begin() to the pipeline. begin() writes the meeting record,
 * pauses the dictation shortcuts and starts the recorder on the session's own pool; stop() or a
 * recorder write error stops it there. A generation counter settles races: stop() and a write
 * failure bump it, so a start that ends late leaves its outcome to the stop that took over.
 * Recorder callbacks are queued onto the main thread. Each record change is saved at once, and
 * finishRecording() clears the active meeting, the warning and the timer.
 */
#include "meetings/ui/MeetingSession.h"

#include "app/AppState.h"
#include "base/WendleLog.h"
#include "base/records/JsonValues.h"
#include "dictation/HotkeyManaging.h"
#include "meetings/MeetingPipelineService.h"
#include "meetings/ui/MeetingPreflight.h"
#include "meetings/ui/MeetingRecording.h"
#include "meetings/ui/MeetingTexts.h"

#include <QDir>
#include <QtConcurrent>

#include <QCoro/QCoroFuture>

#include <exception>

namespace {


using StartOutcome = MeetingSession::StartOutcome;

// An empty text is replaced because an empty failure is what marks a successful start to runStart
// and stopRecorder.
StartOutcome startFailure(const QString& text, std::optional<UserFacingError> noRoom = std::nullopt)
{
    return {text.isEmpty() ? QStringLiteral("unknown error") : text, std::move(noRoom)};
}

QFuture<StartOutcome> startOffThread(QThreadPool* threads, MeetingRecording* recorder, QString path)
{
    // Every exception is caught on the worker and becomes an outcome. noRoom is set only for a
    // disk-space refusal, and a non-standard exception gets the "unknown error" text.
    return QtConcurrent::run(threads, [recorder, path]() -> StartOutcome {
        try {
            recorder->startRecording(path);
            return {};
        } catch (const std::exception& error) {
            return startFailure(QString::fromUtf8(error.what()), MeetingPreflight::noRoomToRecord(error));
        } catch (...) {
            return startFailure({});
        }
    });
}

QFuture<double> stopOffThread(QThreadPool* threads, MeetingRecording* recorder)
{
    return QtConcurrent::run(threads, [recorder] { return recorder->stopRecording(); });
}

// Stops the recorder and the seconds it recorded. A stop during a start
// makes the start give up; whatever the start ends with, the recorder is
// stopped when this returns.
QCoro::Task<double> stopRecorder(QThreadPool* threads, MeetingRecording* recorder,
                                 std::optional<QFuture<StartOutcome>> pendingStart)
{
    if (!recorder)
        co_return 0.0;
    QFuture<double> stopping = stopOffThread(threads, recorder);
    double duration = co_await stopping;
    // The first stop may land while the start is still setting up. If that start then succeeds,
    // the recorder is stopped again and the longer length is kept; for example, a first stop of
    // 0.0 and a second of 4.5 give 4.5.
    if (pendingStart) {
        QFuture<StartOutcome> starting = *pendingStart;
        const StartOutcome outcome = co_await starting;
        if (outcome.failure.isEmpty()) {
            QFuture<double> again = stopOffThread(threads, recorder);
            const double recorded = co_await again;
            duration = std::max(duration, recorded);
        }
    }
    co_return duration;
}

}  // namespace

MeetingSession::MeetingSession(AppState& state, const MeetingsServices& services, QObject* parent)
    : QObject(parent), m_state(state), m_services(services)
{
    // A start and the stop that cuts it short.
    m_recorderThreads.setMaxThreadCount(2);
    // elapsedChanged fires on each tick while recording, from begin() until finishRecording().
    m_tick.setInterval(services.timing.elapsedTick);
    connect(&m_tick, &QTimer::timeout, this, &MeetingSession::elapsedChanged);
}

MeetingSession::~MeetingSession()
{
    // The callbacks capture this, so they are cleared first. A start still running on the pool is
    // waited for before the session goes.
    if (m_services.recorder)
        m_services.recorder->setCallbacks({});
    if (m_start)
        m_start->waitForFinished();
}

UserFacingError MeetingSession::recordingFailedError()
{
    UserFacingError error;
    error.title = QStringLiteral("Recording failed");
    error.message = QStringLiteral(
        "Wendle couldn't capture audio. Disconnect and reconnect your microphone, or restart the app and try again.");
    error.action = FixAction::retry();
    error.telemetryCode = QStringLiteral("recording_failed");
    return error;
}

std::optional<QDateTime> MeetingSession::recordingStartTime() const
{
    return m_services.recorder ? m_services.recorder->activeRecordingStartTime() : std::nullopt;
}

QString MeetingSession::elapsedText() const
{
    return MeetingTexts::formatElapsed(MeetingTexts::elapsedSeconds(recordingStartTime(), m_services.now()));
}

QUuid MeetingSession::begin()
{
    const QUuid id = QUuid::createUuid();
    const QDateTime now = m_services.now();
    AppState::meetingFolder(id);
    MeetingEntry entry;
    entry.id = id;
    entry.title = MeetingTexts::newMeetingTitle(now);
    entry.date = now;
    entry.status.value = MeetingStatus::Recording{};
    // The audio lives at <meetings directory>/<id text>/audio.wav, in the folder named after the
    // new id.
    entry.audioFilePath = QUrl::fromLocalFile(
        QDir(QDir(AppState::meetingsDirectory()).filePath(wendle::json::uuidText(id))).filePath(QStringLiteral("audio.wav")));
    entry.language = m_state.selectedLanguage();
    entry.consentAcknowledgedAt = m_services.now();
    entry.stage = MeetingStage::Recording;

    setSilenceWarning(false);
    if (HotkeyManaging* hotkeys = m_services.hotkeys ? m_services.hotkeys() : nullptr)
        hotkeys->pause();
    m_state.modifyMeetings([&entry](QList<MeetingEntry>& list) { list.append(entry); });
    // A crash while recording must still find the meeting on the next launch.
    m_state.saveMeetings();
    m_state.setActiveMeetingId(id);
    installCallbacks();
    m_tick.start();
    // The generation is taken after the active id and callbacks are set, so any later stop bumps
    // past it. runStart runs until its first wait, and then begin() returns.
    const quint64 generation = ++m_generation;
    runStart(id, entry.audioFilePath.toLocalFile(), generation);
    return id;
}

QCoro::Task<void> MeetingSession::runStart(QUuid id, QString path, quint64 generation)
{
    QPointer<MeetingSession> self(this);
    // Without a recorder the meeting is marked failed at once and stays in the list with no
    // duration.
    if (!m_services.recorder) {
        markFailed(id, std::nullopt);
        WendleLog::log(kMeetingsViewLog + QStringLiteral("Failed to start recording: no recorder"));
        finishRecording();
        co_return;
    }
    QFuture<StartOutcome> starting = startOffThread(&m_recorderThreads, m_services.recorder, path);
    // Kept so that stop() can take the pending start and wait for it.
    m_start = starting;
    const StartOutcome outcome = co_await starting;
    if (!self)
        co_return;
    // A stop during the start owns the outcome from here on.
    if (generation != m_generation)
        co_return;
    m_start.reset();
    // A successful start changes no state: the meeting stays Recording until stop() or a write
    // error.
    if (outcome.failure.isEmpty()) {
        capture(QStringLiteral("meeting_started"), {{QStringLiteral("meeting_id"), wendle::json::uuidText(id)}});
        co_return;
    }
    WendleLog::log(kMeetingsViewLog + QStringLiteral("Failed to start recording: ") + outcome.failure);
    removeCallbacks();
    if (outcome.noRoom) {
        // Nothing was recorded, so there is no meeting to keep: the page
        // says why instead.
        dropMeeting(id);
        finishRecording();
        emit startRefused(id, *outcome.noRoom);
        co_return;
    }
    // Any other failure keeps the meeting, marked failed with the fixed recording error.
    markFailed(id, std::nullopt);
    finishRecording();
}

void MeetingSession::stop()
{
    const std::optional<QUuid> active = m_state.activeMeetingId();
    // The stopping id guards against a second stop; with no active meeting there is nothing to
    // stop.
    if (!active || m_stopping)
        return;
    setStopping(*active);
    // Callbacks go before the recorder is stopped, so a write error raised during the stop can't
    // start a second, competing stop.
    removeCallbacks();
    // The bump makes runStart drop its own outcome; the pending start is handed to runStop
    // instead.
    ++m_generation;
    std::optional<QFuture<StartOutcome>> pendingStart = m_start;
    m_start.reset();
    runStop(*active, pendingStart);
}

QCoro::Task<void> MeetingSession::runStop(QUuid id, std::optional<QFuture<StartOutcome>> pendingStart)
{
    QPointer<MeetingSession> self(this);
    QCoro::Task<double> stopping = stopRecorder(&m_recorderThreads, m_services.recorder, pendingStart);
    const double duration = co_await std::move(stopping);
    if (!self)
        co_return;
    capture(QStringLiteral("meeting_stopped"),
            {{QStringLiteral("meeting_id"), wendle::json::uuidText(id)}, {QStringLiteral("duration_seconds"), duration}});
    setSilenceWarning(false);
    // The meeting moves to Processing at the transcribing step with zero progress, and the
    // pipeline is called only after finishRecording has cleared the active id.
    saveMeeting(id, [duration](MeetingEntry& entry) {
        entry.duration = duration;
        entry.status.value = MeetingStatus::Processing{ProcessingStep{ProcessingStep::Transcribing{0, 0}}};
    });
    finishRecording();
    setStopping(std::nullopt);
    if (MeetingPipelineService* pipeline = m_services.pipeline ? m_services.pipeline() : nullptr)
        pipeline->processAfterRecording(id);
}

void MeetingSession::installCallbacks()
{
    if (!m_services.recorder)
        return;
    MeetingRecorder::Callbacks callbacks;
    callbacks.onWriteError = [this](const QString& error) {
        // The recorder calls from its own threads, so each handler is queued onto the main thread
        // with this as context.
        QMetaObject::invokeMethod(this, [this, error] {
            const std::optional<QUuid> active = m_state.activeMeetingId();
            // Checked on delivery, since a stop may have begun between the error and its turn on
            // the main thread.
            if (active && !m_stopping)
                runWriteFailure(*active, error);
        }, Qt::QueuedConnection);
    };
    callbacks.onSilenceDetected = [this] {
        QMetaObject::invokeMethod(this, [this] { setSilenceWarning(true); }, Qt::QueuedConnection);
    };
    // Only logged, on the calling thread; recording goes on.
    callbacks.onMicInterrupted = [] {
        WendleLog::log(kMeetingsViewLog + QStringLiteral("Mic interrupted during meeting \u2014 continuing with system audio only"));
    };
    // The recording may lack the other side from here on: the warning card
    // says so while the recorder looks for the output to follow.
    callbacks.onSystemAudioInterrupted = [this](const QString& reason) {
        WendleLog::log(kMeetingsViewLog + QStringLiteral("System audio interrupted during meeting \u2014 ") + reason);
        QMetaObject::invokeMethod(this, [this] { setSilenceWarning(true); }, Qt::QueuedConnection);
    };
    // The card goes once sound is heard again, from the new output after an
    // interruption.
    callbacks.onSoundReturned = [this] {
        QMetaObject::invokeMethod(this, [this] { setSilenceWarning(false); }, Qt::QueuedConnection);
    };
    m_services.recorder->setCallbacks(std::move(callbacks));
}

void MeetingSession::removeCallbacks()
{
    if (m_services.recorder)
        m_services.recorder->setCallbacks({});
}

QCoro::Task<void> MeetingSession::runWriteFailure(QUuid id, QString error)
{
    QPointer<MeetingSession> self(this);
    setStopping(id);
    WendleLog::log(kMeetingsViewLog + QStringLiteral("Recording write error: ") + error);
    removeCallbacks();
    // After the bump, a start still in runStart returns without acting on its outcome.
    ++m_generation;
    QCoro::Task<double> stopping = stopRecorder(&m_recorderThreads, m_services.recorder, std::nullopt);
    const double duration = co_await std::move(stopping);
    if (!self)
        co_return;
    // The audio written so far stays, and so does its length.
    markFailed(id, duration);
    finishRecording();
    setStopping(std::nullopt);
}

void MeetingSession::markFailed(const QUuid& id, std::optional<double> duration)
{
    const UserFacingError error = recordingFailedError();
    saveMeeting(id, [&](MeetingEntry& entry) {
        entry.status.value = MeetingStatus::Failed{error.message};
        entry.failureUserError = error.toJson();
        // Only a stop passes a length; failures at start leave the duration as it was.
        if (duration)
            entry.duration = *duration;
    });
}

void MeetingSession::dropMeeting(const QUuid& id)
{
    m_state.modifyMeetings([&id](QList<MeetingEntry>& list) {
        list.removeIf([&id](const MeetingEntry& entry) { return entry.id == id; });
    });
    m_state.saveMeetings();
    // Only while still empty: a file in it is someone's audio.
    QDir().rmdir(QDir(AppState::meetingsDirectory()).filePath(wendle::json::uuidText(id)));
}

void MeetingSession::saveMeeting(const QUuid& id, const std::function<void(MeetingEntry&)>& change)
{
    m_state.modifyMeetings([&](QList<MeetingEntry>& list) {
        // Only the first entry with the id changes. With none, the list is untouched but still
        // saved.
        for (MeetingEntry& entry : list) {
            if (entry.id == id) {
                change(entry);
                break;
            }
        }
    });
    // Started and stopped meetings are stored at once, not after the debounce.
    m_state.saveMeetings();
}

void MeetingSession::finishRecording()
{
    m_tick.stop();
    // With the active id cleared, stop() and queued write errors do nothing further.
    m_state.setActiveMeetingId(std::nullopt);
    setSilenceWarning(false);
    if (HotkeyManaging* hotkeys = m_services.hotkeys ? m_services.hotkeys() : nullptr)
        hotkeys->resume();
}

void MeetingSession::setSilenceWarning(bool shown)
{
    // Emits only on a real change; setStopping below emits every time.
    if (m_silenceWarning == shown)
        return;
    m_silenceWarning = shown;
    emit silenceWarningChanged();
}

void MeetingSession::setStopping(std::optional<QUuid> id)
{
    m_stopping = id;
    emit stoppingChanged();
}

void MeetingSession::capture(const QString& event, const QVariantMap& properties) const
{
    // With no analytics service, events are dropped.
    if (m_services.analytics)
        m_services.analytics(event, properties);
}
