/*
 * Runs one dictation from hotkey press to transcription. Hotkeys call startRecording() and
 * stopRecording(), the recorder supplies samples, and a Job with a fresh entry id goes to
 * runTranscription(). The dictation state lives in the host: it is read through services_.host,
 * written by setState(), and checked by the guards together with the hotkey manager's recording
 * mode and startInFlight_. generation_ is bumped for every new recording and every abandon, and
 * each Job carries the value current when it was made. Accessibility is read through one shared
 * look, a heartbeat timer logs the state, and a poll reinstalls the hotkey monitors once
 * accessibility turns on.
 */
#include "dictation/DictationController.h"

#include "base/WendleLog.h"
#include "base/records/LanguageCatalog.h"
#include "dictation/DictationAudioStore.h"
#include "models/ModelManaging.h"

#include <QElapsedTimer>

#include <cmath>

namespace {

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Picks the toast text from the model setup state. Download progress is clamped to 0..1 and
// truncated, so 0.427 shows 42%, while a non-finite progress shows 0%. Idle and ready fall through
// to the generic message.
QString modelNotReadyMessage(const ModelSetupState& state)
{
    switch (state.kind()) {
    case ModelSetupState::Kind::downloading: {
        const double progress = state.progress();
        const int percent = std::isfinite(progress) ? int(std::clamp(progress, 0.0, 1.0) * 100.0) : 0;
        return QStringLiteral("Model is downloading (%1%)... please wait").arg(percent);
    }
    case ModelSetupState::Kind::failed:
        if (state.hasNoModelDownloaded())
            return QStringLiteral("No speech model is downloaded yet. Get one in Settings \u2192 Speech \u2192 Models.");
        return QStringLiteral("Model failed to load. Check Wendle to retry.");
    case ModelSetupState::Kind::loading: return QStringLiteral("Model is loading... almost ready");
    case ModelSetupState::Kind::idle:
    case ModelSetupState::Kind::ready: break;
    }
    return QStringLiteral("No model available. Open Wendle to download one.");
}

}  // namespace

QString dictationStateText(DictationState state)
{
    switch (state) {
    case DictationState::Idle: return QStringLiteral("idle");
    case DictationState::Recording: return QStringLiteral("recording");
    case DictationState::Transcribing: return QStringLiteral("transcribing");
    case DictationState::Injecting: return QStringLiteral("injecting");
    }
    return {};
}

DictationController::DictationController(DictationServices services, std::unique_ptr<AudioRecording> recorder,
                                         std::unique_ptr<HotkeyManaging> hotkeys, Options options, QObject* parent)
    : QObject(parent),
      services_(std::move(services)),
      recorder_(std::move(recorder)),
      hotkeys_(std::move(hotkeys)),
      options_(std::move(options))
{
    // The default clock gives milliseconds since construction from a monotonic timer, so its
    // stamps are only compared with each other.
    if (!options_.clock) {
        QElapsedTimer monotonic;
        monotonic.start();
        options_.clock = [monotonic] { return monotonic.elapsed(); };
    }
    // The preparing overlay appears only when the recorder's start takes longer than this delay,
    // because startRecording stops the timer once the start returns.
    preparingOverlayTimer_.setSingleShot(true);
    preparingOverlayTimer_.setInterval(options_.timings.preparingOverlayDelay);
    connect(&preparingOverlayTimer_, &QTimer::timeout, this, [this] { services_.overlay.showPreparing(); });

    if (!options_.skipPermissions) {
        // X11 and PulseAudio have no permission prompts for the microphone or
        // for watching keys: both are available to every desktop client.
        WendleLog::log(QStringLiteral("Microphone: no permission to ask for on Linux; a device is looked for when a "
                                      "dictation starts"));
    }

    QPointer<DictationController> self(this);
    // This is assigned before the skipPermissions return, so interruptions are handled either way.
    recorder_->onRecordingInterrupted = [self] {
        if (self)
            self->handleRecordingInterrupted();
    };
    // With skipPermissions set, the controller sets up no hotkeys, heartbeat, temp-file cleanup or
    // accessibility reading.
    if (options_.skipPermissions)
        return;

    services_.screenshots.cleanupStaleTempFiles();
    setupHotkeys();
    heartbeat_.setInterval(options_.timings.heartbeatInterval);
    // Each beat reads accessibility first, so the logged line shows a fresh reading.
    connect(&heartbeat_, &QTimer::timeout, this, [this] {
        QPointer<DictationController> self(this);
        readAccessibility([self] {
            if (self)
                self->logHeartbeat();
        });
    });
    heartbeat_.start();

    accessibilityPoll_.setInterval(options_.timings.accessibilityPollInterval);
    connect(&accessibilityPoll_, &QTimer::timeout, this, &DictationController::pollAccessibility);
    // If the first reading is not trusted, the poll starts and keeps looking.
    readAccessibility([self] {
        if (!self || !self->accessibility_)
            return;
        WendleLog::log(QStringLiteral("Accessibility at startup: ") + self->accessibilityText());
        if (!self->accessibility_->trusted)
            self->startAccessibilityPoll();
    });
}

void DictationController::readAccessibility(std::function<void()> then)
{
    // Without a reader, `then` is dropped and never runs.
    if (!services_.readAccessibility)
        return;
    // A look under way answers every caller that comes meanwhile.
    accessibilityWaiters_.push_back(std::move(then));
    if (accessibilityWaiters_.size() > 1)
        return;
    QPointer<DictationController> self(this);
    services_.readAccessibility(this, [self](const AccessibilityReading& reading) {
        if (!self)
            return;
        self->accessibility_ = reading;
        // Waiters are moved out before any of them runs, so a waiter that asks again starts a new
        // look instead of joining the list being walked.
        const std::vector<std::function<void()>> waiters = std::move(self->accessibilityWaiters_);
        self->accessibilityWaiters_.clear();
        for (const auto& waiter : waiters)
            waiter();
    });
}

// Field detection and pasting come to life when the desktop's accessibility
// does (the bus started, remote typing allowed): the shortcut monitors are
// set up again then, without a restart.
void DictationController::startAccessibilityPoll()
{
    // The check count restarts each time the poll starts.
    accessibilityChecks_ = 0;
    accessibilityPoll_.start();
}

void DictationController::pollAccessibility()
{
    // A slow look is not overtaken: each check is one look.
    if (!accessibilityWaiters_.empty())
        return;
    QPointer<DictationController> self(this);
    readAccessibility([self] {
        // An answer that arrives after the poll has stopped is ignored.
        if (!self || !self->accessibilityPoll_.isActive())
            return;
        if (self->accessibility_->trusted) {
            self->accessibilityPoll_.stop();
            WendleLog::log(QStringLiteral("Accessibility granted \u2014 reinstalling hotkey monitors"));
            self->hotkeys_->reinstallMonitors();
            return;
        }
        // Gives up after accessibilityPollChecks looks without trust, which takes about the poll
        // interval times that count.
        if (++self->accessibilityChecks_ >= self->options_.timings.accessibilityPollChecks) {
            self->accessibilityPoll_.stop();
            WendleLog::log(QStringLiteral("Accessibility poll timed out after 5 minutes"));
        }
    });
}

// "true [AT-SPI bus reachable, XTest available]", or "unknown" before the
// first look.
QString DictationController::accessibilityText() const
{
    if (!accessibility_)
        return QStringLiteral("unknown");
    QString text = boolText(accessibility_->trusted);
    if (!accessibility_->detail.isEmpty())
        text += QStringLiteral(" [") + accessibility_->detail + QLatin1Char(']');
    return text;
}

DictationController::~DictationController()
{
    // Every callback handed to the recorder, the hotkey manager and the host is cleared, so none
    // can call into this object after it is gone. An unsettled recognition race is settled as
    // cancelled.
    heartbeat_.stop();
    accessibilityPoll_.stop();
    services_.host.onHotkeyConfigChanged = nullptr;
    services_.host.onHotkeyCaptureActiveChanged = nullptr;
    recorder_->onRecordingInterrupted = nullptr;
    hotkeys_->onRecordingStart = nullptr;
    hotkeys_->onRecordingStop = nullptr;
    hotkeys_->onChordRegistrationFailed = nullptr;
    hotkeys_->onDoubleControlTap = nullptr;
    if (activeRace_)
        activeRace_->settle({RecognitionRace::Kind::cancelled, {}, {}});
}

void DictationController::setupHotkeys()
{
    QPointer<DictationController> self(this);
    hotkeys_->onRecordingStart = [self] {
        // Never inside the key event itself: the start runs a turn later, when
        // the key may already be up again.
        QTimer::singleShot(0, self, [self] {
            if (self)
                self->startRecording();
        });
    };
    // A stop runs at once and not a turn later, so a release during a slow start reaches
    // stopRecording while startInFlight_ is still set.
    hotkeys_->onRecordingStop = [self] {
        if (self)
            self->stopRecording();
    };
    hotkeys_->onChordRegistrationFailed = [self](bool failed) {
        if (self)
            self->services_.host.setHotkeyChordConflict(failed);
    };
    hotkeys_->onDoubleControlTap = [self] {
        if (self && self->onDoubleControlTap)
            self->onDoubleControlTap();
    };
    hotkeys_->setup(services_.host.hotkeyConfig());
    services_.host.onHotkeyConfigChanged = [self] {
        // Config and capture changes are applied a turn later, outside the host's own callback.
        QTimer::singleShot(0, self, [self] {
            if (self)
                self->hotkeys_->applyConfig(self->services_.host.hotkeyConfig());
        });
    };
    services_.host.onHotkeyCaptureActiveChanged = [self](bool active) {
        QTimer::singleShot(0, self, [self, active] {
            if (self)
                self->hotkeys_->setCaptureSuspended(active);
        });
    };
}

void DictationController::setState(DictationState state)
{
    services_.host.setDictationState(state);
}

QCoro::Task<void> DictationController::startRecording()
{
    // The hotkey manager reports idle when the key went up before this deferred start ran.
    if (hotkeys_->recordingMode() == HotkeyRecordingMode::idle) {
        WendleLog::log(QStringLiteral("startRecording skipped \u2014 hotkey released before deferred start ran"));
        co_return;
    }
    const DictationState state = services_.host.dictationState();
    // A non-idle state normally blocks the start. It is forced back to idle only once the time
    // since the transcription start (or, if there is none, the recording start) exceeds
    // stuckStateLimit. For example, with a 60 000 ms limit and a transcription begun 75 000 ms
    // ago, the reset runs. When neither time is known, it is never forced.
    if (state != DictationState::Idle) {
        const auto since = transcriptionStartMs_ ? transcriptionStartMs_ : recordingStartMs_;
        const qint64 elapsed = since ? now() - *since : 0;
        if (!since || elapsed <= options_.timings.stuckStateLimit.count()) {
            WendleLog::log(QStringLiteral("startRecording skipped \u2014 state is ") + dictationStateText(state));
            co_return;
        }
        WendleLog::log(QStringLiteral("Force-resetting stuck dictation state (%1) after %2s")
                           .arg(dictationStateText(state))
                           .arg(std::round(elapsed / 1000.0), 0, 'f', 0));
        // Cancels any running race and bumps the generation before the state is reset.
        abandonTranscription();
        // The stuck dictation's audio must never reach the next one.
        if (recorder_->isRecording())
            recorder_->stopRecording();
        setState(DictationState::Idle);
        services_.overlay.hide();
    }
    if (!services_.models.loadedModelId()) {
        WendleLog::log(QStringLiteral("startRecording FAILED \u2014 no model loaded"));
        services_.overlay.showToast(modelNotReadyMessage(services_.host.modelSetupState()));
        // The hotkey state is reset so that the next press starts from scratch.
        hotkeys_->resetRecordingState();
        co_return;
    }
    QPointer<DictationController> self(this);
    QCoro::Task<std::optional<QString>> keyCheck = services_.models.loadedCloudModelKeyProblem();
    const std::optional<QString> keyProblem = co_await std::move(keyCheck);
    // The controller may be destroyed while the key check is awaited, and then nothing may touch
    // its members.
    if (!self)
        co_return;
    if (keyProblem) {
        WendleLog::log(QStringLiteral("startRecording FAILED \u2014 the loaded cloud model's key: ") + *keyProblem);
        services_.overlay.showToast(*keyProblem);
        hotkeys_->resetRecordingState();
        co_return;
    }
    // A key read off this thread takes a while: the hotkey may have been let
    // go, or another start begun, meanwhile.
    if (hotkeys_->recordingMode() == HotkeyRecordingMode::idle) {
        WendleLog::log(QStringLiteral("startRecording skipped \u2014 hotkey released while the key was read"));
        co_return;
    }
    if (services_.host.dictationState() != DictationState::Idle) {
        WendleLog::log(QStringLiteral("startRecording skipped \u2014 state became ")
                       + dictationStateText(services_.host.dictationState()) + QStringLiteral(" while the key was read"));
        co_return;
    }
    // Two starts can both be waiting on the key check, and only the first one past this point
    // proceeds.
    if (startInFlight_) {
        WendleLog::log(QStringLiteral("startRecording skipped \u2014 startup already in progress"));
        co_return;
    }

    preparingOverlayTimer_.start();
    releaseRequestedDuringStartup_ = false;
    // Set before the await so that a stop arriving meanwhile takes the startup path.
    startInFlight_ = true;
    const auto error = co_await recorder_->startRecording();
    if (!self)
        co_return;
    startInFlight_ = false;
    preparingOverlayTimer_.stop();

    // There are three outcomes. The recording started and is still wanted; or it started but the
    // key was released meanwhile, so the recorder is stopped again and its samples dropped; or it
    // failed, and the reason goes to the host's last error.
    if (!error && !releaseRequestedDuringStartup_) {
        transitionToRecording();
    } else if (!error) {
        releaseRequestedDuringStartup_ = false;
        WendleLog::log(QStringLiteral("Recording cancelled during startup \u2014 tearing down engine"));
        recorder_->stopRecording();
        services_.overlay.hide();
        setState(DictationState::Idle);
        hotkeys_->resetRecordingState();
    } else {
        releaseRequestedDuringStartup_ = false;
        services_.overlay.hide();
        WendleLog::log(QStringLiteral("startRecording FAILED: ") + error->userText()
                       + QStringLiteral(" \u2014 resetting to idle"));
        services_.host.setLastError(QStringLiteral("Failed to start recording: ") + error->userText());
        setState(DictationState::Idle);
        hotkeys_->resetRecordingState();
    }
}

void DictationController::transitionToRecording()
{
    // A new generation tells this recording's job apart from any abandoned earlier one.
    ++generation_;
    setState(DictationState::Recording);
    recordingStartMs_ = now();
    transcriptionStartMs_.reset();
    WendleLog::log(QStringLiteral("Recording started (accessibility=") + accessibilityText() + QLatin1Char(')'));
    services_.overlay.showRecording(*recorder_);

    QPointer<DictationController> self(this);
    // The screenshot callbacks are set again for each recording.
    services_.screenshots.onCapture = [self](const QImage& image) {
        if (self)
            self->services_.overlay.showScreenshotThumbnail(image);
    };
    services_.screenshots.onPermissionNeeded = [self] {
        if (self)
            self->services_.overlay.showToast(
                QStringLiteral("Screen capture is not available. Screenshots need an X11 session or the desktop's "
                               "Screenshot portal."));
    };
    services_.screenshots.activate();
}

void DictationController::stopRecording()
{
    // When the key is released while the recorder is still starting, this only sets a flag;
    // startRecording tears the engine down when the start returns.
    if (startInFlight_) {
        preparingOverlayTimer_.stop();
        services_.overlay.hide();
        releaseRequestedDuringStartup_ = true;
        WendleLog::log(QStringLiteral("stopRecording during startup \u2014 will cancel once engine starts"));
        return;
    }
    const DictationState state = services_.host.dictationState();
    // Any other state means there is nothing to stop, such as a second release or a stop after an
    // interruption.
    if (state != DictationState::Recording) {
        WendleLog::log(QStringLiteral("stopRecording skipped \u2014 state is ") + dictationStateText(state));
        return;
    }
    std::vector<float> samples = recorder_->stopRecording();
    services_.screenshots.deactivate();
    // Duration in seconds on the controller's clock, or 0 when no start time was stored.
    const double duration = recordingStartMs_ ? (now() - *recordingStartMs_) / 1000.0 : 0.0;
    WendleLog::log(QStringLiteral("Recording stopped \u2014 %1 samples, %2s")
                       .arg(samples.size())
                       .arg(duration, 0, 'f', 1));
    if (samples.empty()) {
        finishWithoutSpeech(QStringLiteral("No audio captured"));
        return;
    }
    // Recordings under one second, such as 0.8 s, are dropped unless a screenshot was captured.
    if (duration < 1.0) {
        finishWithoutSpeech(QStringLiteral("Recording too short"));
        return;
    }

    setState(DictationState::Transcribing);
    transcriptionStartMs_ = now();
    services_.overlay.showTranscribing();

    Job job;
    job.language = services_.host.selectedLanguage();
    const auto language = LanguageCatalog::language(job.language);
    // Grammar correction needs the setting on, a known language, and that language's support for
    // it.
    job.grammarEnabled = services_.host.isGrammarCorrectionEnabled() && language
        && language->supportsGrammarCorrection;
    // The same id names both the history entry and its audio clip.
    job.entryId = QUuid::createUuid();
    job.retainAudio = services_.host.retainDictationAudio();
    job.duration = duration;
    job.generation = generation_;
    if (job.retainAudio)
        saveDictationAudioInBackground(samples, job.entryId);
    job.samples = std::move(samples);
    transcriptionRunning_ = true;
    runTranscription(std::move(job));
}

void DictationController::finishWithoutSpeech(const QString& reason)
{
    // A screenshot taken during the recording is still delivered on its own, under the Injecting
    // state, even without speech.
    if (services_.screenshots.capture()) {
        WendleLog::log(QStringLiteral("No usable speech but screenshot captured \u2014 pasting screenshot only"));
        setState(DictationState::Injecting);
        injectScreenshotOnly(generation_);
        return;
    }
    WendleLog::log(reason);
    services_.screenshots.cleanupPreviousCapture();
    services_.overlay.showError(reason, 2.0);
    setState(DictationState::Idle);
}

void DictationController::abandonTranscription()
{
    // Bumping first means an abandoned job's stored generation differs from generation_ from here
    // on.
    ++generation_;
    if (activeRace_)
        activeRace_->settle({RecognitionRace::Kind::cancelled, {}, {}});
    transcriptionRunning_ = false;
}

void DictationController::handleRecordingInterrupted()
{
    WendleLog::log(QStringLiteral("Recording interrupted by audio config change \u2014 resetting (was: dictation=")
                   + dictationStateText(services_.host.dictationState()) + QStringLiteral(", hotkeyIdle=")
                   + boolText(hotkeys_->recordingMode() == HotkeyRecordingMode::idle) + QLatin1Char(')'));
    services_.screenshots.deactivate();
    services_.screenshots.cleanupPreviousCapture();
    abandonTranscription();
    setState(DictationState::Idle);
    transcriptionStartMs_.reset();
    services_.overlay.hide();
    hotkeys_->resetRecordingState();
}

void DictationController::logHeartbeat()
{
    const auto model = services_.models.loadedModelId();
    const DictationState state = services_.host.dictationState();
    WendleLog::log(QStringLiteral("Heartbeat: dictation=") + dictationStateText(state) + QStringLiteral(" model=")
                   + model.value_or(QStringLiteral("none")) + QStringLiteral(" accessibility=") + accessibilityText()
                   + QStringLiteral(" hotkeyIdle=")
                   + boolText(hotkeys_->recordingMode() == HotkeyRecordingMode::idle));
    // Uses the same reference time as the stuck check in startRecording: the transcription start,
    // or else the recording start.
    const auto since = transcriptionStartMs_ ? transcriptionStartMs_ : recordingStartMs_;
    if (state != DictationState::Idle && since) {
        WendleLog::log(QStringLiteral("Heartbeat: non-idle for %1s").arg((now() - *since) / 1000.0, 0, 'f', 0));
    }
}

void DictationController::saveDictationAudioInBackground(std::vector<float> samples, QUuid entryId)
{
    QPointer<DictationController> self(this);
    services_.clips.saveInBackground(std::move(samples), entryId, [self](std::optional<QString> error) {
        // The controller may be gone by the time the save finishes, and then the result is
        // dropped.
        if (!self)
            return;
        // A failed save is reported to the host. A successful one bumps the storage version, so
        // anything watching that version sees a new clip.
        if (error)
            self->services_.host.dictationAudioNotKept(*error);
        else
            self->services_.host.bumpDictationAudioStorageVersion();
    });
}
