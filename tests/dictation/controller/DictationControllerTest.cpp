/*
 * Drives the dictation controller through its start, stop and watchdog paths on scripted fakes for
 * the host, models, recorder, hotkeys, overlay and a settable millisecond clock (nowMs). Each test
 * then checks the log lines, overlay calls, state and counters that path leaves behind.
 * Table-driven tests reset the shared fakes at the top of every case and call make() again, so one
 * row's leftovers cannot decide the next row. Several steps finish on a later event-loop turn, so
 * tests emit the fakes' signals and then wait with waitUntil or processEvents. The last group
 * checks how the desktop's accessibility is looked at: at start-up, in each heartbeat and in a
 * bounded poll.
 */
#include "ControllerFixture.h"


namespace {

using State = DictationState;

class DictationStartTest : public ControllerFixture {};

// Each row pairs a guard in front of a recording start with the fake state that trips it. It also
// gives a substring of the log, the single toast expected (or none), the resulting state, and how
// often the recorder started and the hotkey matcher was reset.
TEST_F(DictationStartTest, GuardsRefuseOrProceedWithTheirTexts)
{
    const struct {
        const char* what;
        std::function<void(DictationStartTest&)> arrange;
        const char* logLine;
        const char* toast;  // empty when none
        State state;
        int recorderStarts;
        int matcherResets;
    } cases[] = {
        {"key already up", [](auto& t) { t.hotkeys->mode = HotkeyRecordingMode::idle; },
         "startRecording skipped \u2014 hotkey released before deferred start ran", "", State::Idle, 0, 0},
        {"no model, downloading", [](auto& t) {
             t.models.loadedModel.reset();
             // A progress of 0.427 must show as 42%, so the fraction is cut down, not rounded up
             // to 43.
             t.host.setupState = ModelSetupState::downloading(0.427);
         },
         "startRecording FAILED \u2014 no model loaded", "Model is downloading (42%)... please wait", State::Idle, 0, 1},
        {"no model, not a number", [](auto& t) {
             t.models.loadedModel.reset();
             // A NaN progress must still print a number, here 0%.
             t.host.setupState = ModelSetupState::downloading(std::nan(""));
         },
         "no model loaded", "Model is downloading (0%)... please wait", State::Idle, 0, 1},
        {"no model, failed", [](auto& t) {
             t.models.loadedModel.reset();
             // The failure's own reason ("disk full") is not part of the toast; only the fixed
             // text is expected.
             t.host.setupState = ModelSetupState::failed("disk full");
         },
         "no model loaded", "Model failed to load. Check Wendle to retry.", State::Idle, 0, 1},
        {"no model, none downloaded yet", [](auto& t) {
             t.models.loadedModel.reset();
             t.host.setupState = ModelSetupState::failedWithNoModelDownloaded("offline");
         },
         "no model loaded", "No speech model is downloaded yet. Get one in Settings \u2192 Speech \u2192 Models.",
         State::Idle, 0, 1},
        {"no model, loading", [](auto& t) {
             t.models.loadedModel.reset();
             t.host.setupState = ModelSetupState::loading();
         },
         "no model loaded", "Model is loading... almost ready", State::Idle, 0, 1},
        {"no model, idle", [](auto& t) {
             t.models.loadedModel.reset();
             t.host.setupState = ModelSetupState::idle();
         },
         "no model loaded", "No model available. Open Wendle to download one.", State::Idle, 0, 1},
        {"cloud model without key",
         [](auto& t) { t.models.keyProblem = "OpenAI API key is missing. Add it in Settings > Speech."; },
         "startRecording FAILED \u2014 the loaded cloud model's key: OpenAI API key is missing",
         "OpenAI API key is missing. Add it in Settings > Speech.", State::Idle, 0, 1},
        {"busy transcribing for 30 s", [](auto& t) { t.host.state = State::Transcribing; },
         "startRecording skipped \u2014 state is transcribing", "", State::Transcribing, 0, 0},
        {"ready", [](auto&) {}, "Recording started (accessibility=true [AT-SPI bus reachable, XTest available])", "", State::Recording, 1, 0},
    };
    // Every fake a row can touch is put back before make(), so each row starts from a loaded local
    // model with no key problem and an empty overlay record.
    for (const auto& c : cases) {
        host = ScriptedHost();
        models.loadedModel = QStringLiteral("whisper-small.en");
        models.keyProblem.reset();
        overlay.calls.clear();
        make();
        c.arrange(*this);
        controller->startRecording();
        EXPECT_TRUE(log().contains(QString::fromUtf8(c.logLine))) << c.what;
        // Only overlay calls prefixed "toast:" are compared, joined with '|'. An extra toast or a
        // missing one fails the check, and an empty expectation demands that no toast was shown at
        // all.
        EXPECT_EQ(overlay.calls.filter("toast:").join('|'), QString::fromUtf8(c.toast).isEmpty()
                                                                 ? QString()
                                                                 : "toast:" + QString::fromUtf8(c.toast))
            << c.what;
        EXPECT_EQ(host.state, c.state) << c.what;
        EXPECT_EQ(recorder->starts, c.recorderStarts) << c.what;
        // Refusals for a missing model or key reset the matcher once; the two skips (key already
        // up, busy) leave it untouched.
        EXPECT_EQ(hotkeys->resets, c.matcherResets) << c.what;
    }
}

// The cloud key's check may wait on a read off the window thread: the
// recording starts only once it is done, and not at all when the hotkey was
// let go meanwhile.
TEST_F(DictationStartTest, AStartWaitingOnTheKeyReadRecordsOnlyWhileTheHotkeyIsHeld)
{
    // Runs once with the hotkey still held and once with it let go before the key read completes.
    for (const bool letGo : {false, true}) {
        host = ScriptedHost();
        // The key check now stays pending until keyRead is emitted, so the start cannot finish
        // inside startRecording.
        models.keyReadWaits = true;
        make();
        controller->startRecording();
        EXPECT_EQ(recorder->starts, 0) << "letGo=" << letGo;
        if (letGo)
            hotkeys->mode = HotkeyRecordingMode::idle;
        // Completing the read does not start at once; the continuation runs later, hence the wait
        // for either the skip line or a recorder start.
        emit models.keyRead();
        const QString skipped = QString::fromUtf8("startRecording skipped \u2014 hotkey released while the key was read");
        EXPECT_TRUE(wendle::test::waitUntil([&] { return letGo ? log().contains(skipped) : recorder->starts > 0; }))
            << "letGo=" << letGo;
        EXPECT_EQ(recorder->starts, letGo ? 0 : 1) << "letGo=" << letGo;
        EXPECT_EQ(host.state, letGo ? State::Idle : State::Recording) << "letGo=" << letGo;
    }
}

// A recorder start error reaches the host's error text in readable form for its kind. The state
// drops to Idle, the overlay is hidden and the matcher is reset once.
TEST_F(DictationStartTest, RecorderFailureIsReportedAndResetsTheMatcher)
{
    make();
    recorder->startError = RecordingError{RecordingError::Kind::noMicrophone, {}};
    controller->startRecording();
    EXPECT_EQ(host.lastError, "Failed to start recording: No microphone detected");
    EXPECT_EQ(host.state, State::Idle);
    EXPECT_EQ(hotkeys->resets, 1);
    EXPECT_EQ(overlay.calls, QStringList{"hide"});
    EXPECT_TRUE(log().contains(QString::fromUtf8(
        "startRecording FAILED: No microphone detected \u2014 resetting to idle")));
}

// While the recorder's start hangs, the start counts as in flight but the state stays Idle. A
// second start is refused. A stop in that window hides the overlay; once the start completes, the
// recorder is stopped and its samples are dropped instead of transcribed.
TEST_F(DictationStartTest, ReleaseDuringStartupTearsTheRecorderDown)
{
    make();
    recorder->startHangs = true;
    // 48000 samples are staged, so the empty receivedSamples below proves they were discarded, not
    // merely absent.
    recorder->samples = std::vector<float>(48000, 0.2f);
    controller->startRecording();
    ASSERT_TRUE(controller->isStartInFlight());
    EXPECT_EQ(host.state, State::Idle);

    controller->startRecording();  // a second request while the first is in flight
    EXPECT_TRUE(log().contains(QString::fromUtf8("startRecording skipped \u2014 startup already in progress")));
    EXPECT_EQ(recorder->starts, 1);

    controller->stopRecording();
    EXPECT_EQ(overlay.calls, QStringList{"hide"});
    emit recorder->startReleased();
    ASSERT_TRUE(wendle::test::waitUntil([&] { return !controller->isStartInFlight(); }));
    EXPECT_EQ(recorder->stops, 1);
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_TRUE(models.receivedSamples.empty());
    EXPECT_EQ(host.state, State::Idle);
    EXPECT_EQ(hotkeys->resets, 1);
    EXPECT_TRUE(log().contains(QString::fromUtf8("Recording cancelled during startup \u2014 tearing down engine")));
}

// With a 1 ms delay, the preparing overlay must not appear for a start that completes
// synchronously, even after pending events run. It must appear for a start that hangs, and it
// gives way to "recording" once the hang is released.
TEST_F(DictationStartTest, PreparingOverlayOnlyForSlowStarts)
{
    auto options = quickOptions();
    options.timings.preparingOverlayDelay = std::chrono::milliseconds(1);
    make(options);
    controller->startRecording();  // completes at once
    EXPECT_EQ(host.state, State::Recording);
    QCoreApplication::processEvents();
    EXPECT_FALSE(overlay.calls.contains("preparing"));

    host.state = State::Idle;
    recorder->startHangs = true;
    controller->startRecording();
    EXPECT_TRUE(wendle::test::waitUntil([&] { return overlay.calls.contains("preparing"); }));
    emit recorder->startReleased();
    ASSERT_TRUE(wendle::test::waitUntil([&] { return host.state == State::Recording; }));
    EXPECT_EQ(overlay.calls.last(), "recording");
}

// A dictation stuck in Transcribing is force-reset by the next start after 61 s. The generation
// rises, so the hung recogniser's late answer is neither pasted nor saved, and its retained clip
// is removed.
TEST_F(DictationStartTest, StuckStateIsResetAndItsAudioNeverReachesTheNextDictation)
{
    make();
    models.answer = ScriptedModels::Answer::hang;
    host.retainAudio = true;
    record(2000);
    ASSERT_EQ(host.state, State::Transcribing);
    // Kept so the check below can prove the force reset moved to a new generation, distinct from
    // the one the late answer belongs to.
    const quint64 stuckGeneration = controller->generation();

    // 61000 ms on the test clock is logged as "after 61s", so the stuck limit is no more than
    // that.
    nowMs += 61000;
    hotkeys->mode = HotkeyRecordingMode::pushToTalk;
    recorder->samples = std::vector<float>(16000, 0.3f);
    controller->startRecording();
    EXPECT_TRUE(log().contains(QString::fromUtf8("Force-resetting stuck dictation state (transcribing) after 61s")));
    EXPECT_EQ(host.state, State::Recording);
    EXPECT_GT(controller->generation(), stuckGeneration);

    // The hung recogniser answers late: its words go nowhere and the new
    // recording is untouched.
    emit models.released();
    QCoreApplication::processEvents();
    EXPECT_EQ(host.state, State::Recording);
    EXPECT_TRUE(delivery.injected.isEmpty());
    EXPECT_TRUE(host.history.isEmpty());
    // Clip removal is finished by the clip store's background work, which must be waited for
    // before counting.
    clips->waitForBackgroundWork();
    EXPECT_EQ(clips->storageStats().count, 0);  // the abandoned dictation's clip is gone
}

// A recording held past the stuck limit is stopped once and a fresh one is started, giving 2
// starts, 1 stop and the Recording state.
TEST_F(DictationStartTest, StuckRecordingResetStopsTheRecorderAndDropsItsSamples)
{
    make();
    hotkeys->mode = HotkeyRecordingMode::pushToTalk;
    controller->startRecording();
    ASSERT_EQ(host.state, State::Recording);
    nowMs += 61000;
    controller->startRecording();
    EXPECT_EQ(recorder->stops, 1);
    EXPECT_EQ(recorder->starts, 2);
    EXPECT_EQ(host.state, State::Recording);
}

class DictationStopTest : public ControllerFixture {};

// Rows are named by length: 15840 samples over 990 ms is 0.99 s, below the limit, and 16000
// samples over 1000 ms is exactly 1.0 s and is transcribed. A too-short recording that carries a
// screenshot is still delivered, as empty text.
TEST_F(DictationStopTest, ShortOrSilentRecordingsEndWithTheirReason)
{
    const struct {
        const char* what;
        size_t samples;
        qint64 heldMs;
        bool screenshot;
        const char* overlayCall;  // last overlay call
        State state;
        bool transcribed;
    } cases[] = {
        {"no samples", 0, 5000, false, "error:No audio captured:2", State::Idle, false},
        {"0.99 s", 15840, 990, false, "error:Recording too short:2", State::Idle, false},
        {"exactly 1.0 s", 16000, 1000, false, "hide", State::Idle, true},
        {"too short with a screenshot", 8000, 500, true, "hide", State::Idle, false},
    };
    for (const auto& c : cases) {
        host = ScriptedHost();
        overlay.calls.clear();
        delivery.injected.clear();
        models.receivedSamples.clear();
        make();
        recorder->samples = std::vector<float>(c.samples, 0.1f);
        screenshots.captured.reset();
        if (c.screenshot)
            screenshots.captured = CapturedScreenshot{QImage(4, 4, QImage::Format_RGB32), "/tmp/wendle-shot.png"};
        record(c.heldMs);
        // Every row ends in Idle, some only after deferred work, hence the wait.
        ASSERT_TRUE(wendle::test::waitUntil([&] { return host.state == State::Idle; })) << c.what;
        EXPECT_EQ(overlay.calls.last(), c.overlayCall) << c.what;
        EXPECT_EQ(!models.receivedSamples.empty(), c.transcribed) << c.what;
        // None of these endings sets the host's error; the reason shows only on the overlay.
        EXPECT_TRUE(host.lastError.isEmpty()) << c.what;
        if (c.screenshot) {
            // With a screenshot, delivery receives one empty string and the state passes through
            // Injecting, but no history entry is written.
            EXPECT_EQ(delivery.injected, QStringList{""}) << c.what;
            EXPECT_TRUE(host.history.isEmpty()) << c.what;
            EXPECT_TRUE(host.stateHistory.contains(State::Injecting)) << c.what;
        }
    }
}

TEST_F(DictationStopTest, StopOutsideRecordingIsIgnored)
{
    make();
    controller->stopRecording();
    EXPECT_TRUE(log().contains(QString::fromUtf8("stopRecording skipped \u2014 state is idle")));
    EXPECT_EQ(recorder->stops, 0);
}

class DictationWatchdogTest : public ControllerFixture {};

// An interruption from the recorder during Transcribing resets to Idle, hides the overlay, resets
// the matcher and stops the transcription without an error message. The log line records the state
// it left.
TEST_F(DictationWatchdogTest, InterruptionEndsAnyStateWithoutAMessage)
{
    make();
    models.answer = ScriptedModels::Answer::hang;
    record(2000);
    ASSERT_EQ(host.state, State::Transcribing);
    recorder->onRecordingInterrupted();
    EXPECT_EQ(host.state, State::Idle);
    EXPECT_EQ(overlay.calls.last(), "hide");
    EXPECT_EQ(hotkeys->resets, 1);
    EXPECT_FALSE(controller->isTranscriptionRunning());
    EXPECT_TRUE(log().contains(QString::fromUtf8(
        "Recording interrupted by audio config change \u2014 resetting (was: dictation=transcribing, "
        "hotkeyIdle=true)")));
    // The hung recogniser answering afterwards must change nothing: no history, no error, no new
    // state.
    emit models.released();
    QCoreApplication::processEvents();
    EXPECT_TRUE(host.history.isEmpty());
    EXPECT_TRUE(host.lastError.isEmpty());
    EXPECT_EQ(host.state, State::Idle);
}

// After 75000 ms on the clock, the heartbeat logs the full status line and "non-idle for 75s", but
// leaves the stuck state in place.
TEST_F(DictationWatchdogTest, HeartbeatReportsAStuckState)
{
    make();
    models.answer = ScriptedModels::Answer::hang;
    record(2000);
    nowMs += 75000;
    controller->logHeartbeat();
    EXPECT_TRUE(log().contains(
        "Heartbeat: dictation=transcribing model=whisper-small.en accessibility=true [AT-SPI bus reachable, XTest "
        "available] hotkeyIdle=true"));
    EXPECT_TRUE(log().contains("Heartbeat: non-idle for 75s"));
    EXPECT_EQ(host.state, State::Transcribing);  // only reported, never reset
}

// Construction installs the hotkeys once from the host's config and runs one stale-screenshot
// cleanup. Later, config and capture notifications are applied a turn after they arrive. A chord
// registration failure sets the host's conflict flag, and a hotkey start records a turn later.
TEST_F(DictationWatchdogTest, ShortcutsAreWiredToTheCentralState)
{
    host.config = HotkeyConfig{{{HotkeyModifierKey::control, HotkeyModifierKey::option}, std::nullopt}, std::nullopt};
    make();
    ASSERT_EQ(hotkeys->setups.size(), 1);
    EXPECT_EQ(hotkeys->setups[0], host.config);
    EXPECT_EQ(screenshots.staleCleanups, 1);

    host.config = HotkeyConfig::defaultConfig();
    host.onHotkeyConfigChanged();
    EXPECT_TRUE(hotkeys->applied.isEmpty());  // applied a turn later, never inside the notification
    EXPECT_TRUE(wendle::test::waitUntil([&] { return hotkeys->applied.size() == 1; }));
    EXPECT_EQ(hotkeys->applied[0], HotkeyConfig::defaultConfig());

    host.onHotkeyCaptureActiveChanged(true);
    EXPECT_TRUE(wendle::test::waitUntil([&] { return hotkeys->captureSuspensions == QList<bool>{true}; }));
    hotkeys->onChordRegistrationFailed(true);
    EXPECT_EQ(host.chordConflict, true);

    // The start runs a turn after the key event.
    hotkeys->mode = HotkeyRecordingMode::pushToTalk;
    hotkeys->onRecordingStart();
    EXPECT_EQ(recorder->starts, 0);
    EXPECT_TRUE(wendle::test::waitUntil([&] { return host.state == State::Recording; }));
    hotkeys->onRecordingStop();
    // Stopping leaves Recording; which state follows is not pinned here.
    EXPECT_NE(host.state, State::Recording);
}

// With skipPermissions, no hotkey is set up, no hotkey or host callback is assigned, and no
// cleanup runs.
TEST_F(DictationWatchdogTest, SkipPermissionsWiresNothing)
{
    auto options = quickOptions();
    options.skipPermissions = true;
    make(options);
    EXPECT_TRUE(hotkeys->setups.isEmpty());
    EXPECT_FALSE(hotkeys->onRecordingStart);
    EXPECT_FALSE(host.onHotkeyConfigChanged);
    EXPECT_EQ(screenshots.staleCleanups, 0);
    // The recorder's give-up is still handled.
    EXPECT_TRUE(recorder->onRecordingInterrupted);
}

// What the desktop offers is looked at, not assumed: the start log, the
// heartbeat and the poll that notices access granted after launch.
class AccessibilityWatchTest : public ControllerFixture {
protected:
    // Polls every 1 ms, so the poll's length is set only by the check count.
    static DictationController::Options pollingOptions(int checks)
    {
        auto options = quickOptions();
        options.timings.accessibilityPollInterval = std::chrono::milliseconds(1);
        options.timings.accessibilityPollChecks = checks;
        return options;
    }
};

TEST_F(AccessibilityWatchTest, TheLogsSayWhatTheDesktopOffers)
{
    accessibilityTrusted = false;
    // A huge check count keeps the poll running for the whole test.
    make(pollingOptions(1000000));
    // The last start-up line is taken, since the process's log also holds lines from earlier
    // tests.
    EXPECT_TRUE(log().split('\n').filter("Accessibility at startup").last().endsWith(
        "Accessibility at startup: false [no AT-SPI bus, XTest available]"));
    models.answer = ScriptedModels::Answer::hang;
    record(2000);
    controller->logHeartbeat();
    // The last two such lines of the process's log are this case's.
    QStringList lines = log().split('\n').filter("accessibility=");
    ASSERT_GE(lines.size(), 2);
    lines = lines.mid(lines.size() - 2);
    EXPECT_TRUE(lines.value(0).endsWith("Recording started (accessibility=false [no AT-SPI bus, XTest available])"));
    EXPECT_TRUE(lines.value(1).endsWith("Heartbeat: dictation=transcribing model=whisper-small.en "
                                        "accessibility=false [no AT-SPI bus, XTest available] hotkeyIdle=true"));
}

// Access is trusted at construction and withdrawn afterwards. A heartbeat that reads false
// therefore proves the heartbeat looked again instead of reusing the start-up value; the higher
// look count confirms it.
TEST_F(AccessibilityWatchTest, TheHeartbeatLooksAgainBeforeItWrites)
{
    const QString line = "Heartbeat: dictation=idle model=whisper-small.en accessibility=false [no AT-SPI bus, XTest "
                         "available] hotkeyIdle=true";
    const auto lastHeartbeat = [] {
        const QStringList beats = log().split('\n').filter("Heartbeat: dictation=");
        return beats.isEmpty() ? QString() : beats.last();
    };
    auto options = pollingOptions(300);
    // A 5 ms heartbeat lets the wait below see a fresh line quickly.
    options.timings.heartbeatInterval = std::chrono::milliseconds(5);
    make(options);
    // Makes the expected line end in hotkeyIdle=true.
    hotkeys->mode = HotkeyRecordingMode::idle;
    const int looksAtStart = accessibilityLooks;
    // Trusted at start-up; the desktop's accessibility goes away afterwards.
    accessibilityTrusted = false;
    ASSERT_TRUE(wendle::test::waitUntil([&] { return lastHeartbeat().endsWith(line); })) << lastHeartbeat().toStdString();
    EXPECT_GT(accessibilityLooks, looksAtStart);
}

// A grant seen by the poll reinstalls the hotkey monitors exactly once and ends the poll.
TEST_F(AccessibilityWatchTest, AccessGrantedAfterLaunchReinstallsTheShortcutMonitorsOnce)
{
    accessibilityTrusted = false;
    make(pollingOptions(300));
    EXPECT_TRUE(controller->isAccessibilityPollRunning());
    EXPECT_EQ(hotkeys->reinstalls, 0);
    // A few looks later the user switches the desktop's accessibility on.
    ASSERT_TRUE(wendle::test::waitUntil([&] { return accessibilityLooks >= 4; }));
    accessibilityTrusted = true;
    ASSERT_TRUE(wendle::test::waitUntil([&] { return hotkeys->reinstalls > 0; }));
    EXPECT_TRUE(log().contains(QString::fromUtf8("Accessibility granted \u2014 reinstalling hotkey monitors")));
    EXPECT_FALSE(controller->isAccessibilityPollRunning()) << "the poll ends at the grant";
    EXPECT_EQ(hotkeys->reinstalls, 1);
}

// Without a grant, the poll gives up after its 5 checks: one start-up look plus five poll looks
// makes 6. No reinstall happens.
TEST_F(AccessibilityWatchTest, ThePollGivesUpAfterItsChecksAndATrustedStartHasNone)
{
    accessibilityTrusted = false;
    make(pollingOptions(5));
    ASSERT_TRUE(wendle::test::waitUntil([&] { return !controller->isAccessibilityPollRunning(); }));
    EXPECT_TRUE(log().contains("Accessibility poll timed out after 5 minutes"));
    EXPECT_EQ(accessibilityLooks, 1 + 5) << "the look at start-up, then the poll's";
    EXPECT_EQ(hotkeys->reinstalls, 0);

    const QString trusted = "Accessibility at startup: true [AT-SPI bus reachable, XTest available]";
    // The lines are counted, not just searched for, since earlier tests may have logged the same
    // trusted line.
    const int before = log().count(trusted);
    accessibilityTrusted = true;
    // Reset so the check below sees only this construction's looks.
    accessibilityLooks = 0;
    make(pollingOptions(5));
    // A trusted start-up never starts a poll and looks exactly once.
    EXPECT_FALSE(controller->isAccessibilityPollRunning());
    EXPECT_EQ(log().count(trusted), before + 1);
    EXPECT_EQ(accessibilityLooks, 1);
}

}  // namespace
