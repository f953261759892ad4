/*
 * Drives the meetings page through its fixture's fakes (recorder, speech recogniser, local HTTP
 * server, hotkeys, stored keys, audio device flags), then checks what the page shows and what it
 * leaves behind. Each test acts only through the page's entry points: start/stop, the consent
 * sheet, the preflight alert, rename and delete. It then reads back the stored meetings, folders
 * on disk, recorder counters, hotkey pauses, sync reasons and analytics events. Tests that loop
 * over cases call TearDown and SetUp themselves, so each case gets a fresh page and state.
 * Starting a meeting always takes three steps: press start, tick the consent box, confirm.
 */
#include "MeetingsPageFixture.h"

#include "base/WendleLog.h"
#include "views/UserFacingErrorPresenter.h"
#include "meetings/recording/MeetingRecorderError.h"
#include "support/SmallVolume.h"
#include "meetings/ui/MeetingPreflight.h"
#include "models/records/ModelSetupState.h"

#include "meetings/ui/MeetingSummaryTab.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QSignalSpy>

using namespace wendle::test;

namespace {

// Returns the whole log file as UTF-8 so tests can search it for the page's own log lines. If the
// file cannot be opened, the result is an empty string, so a contains check fails instead of
// throwing.
QString logText()
{
    QFile file(WendleLog::path());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

}  // namespace

TEST_F(MeetingsPageFixture, StartStaysDisabledUntilConsentIsTicked)
{
    // With nothing recording, pressing start opens the consent sheet rather than starting
    // anything.
    page->pressStartStop();
    EXPECT_TRUE(page->showConsentSheet());
    EXPECT_FALSE(page->consentAcknowledged());
    page->confirmConsent();
    EXPECT_TRUE(page->showConsentSheet()) << "an unticked box starts nothing";
    page->cancelConsent();
    EXPECT_FALSE(page->showConsentSheet());

    // Ticking and then cancelling must not carry the tick into the next opening of the sheet.
    page->pressStartStop();
    page->setConsentAcknowledged(true);
    page->cancelConsent();
    page->pressStartStop();
    EXPECT_FALSE(page->consentAcknowledged()) << "the box starts cleared each time";
    // Neither the unticked confirm nor the cancel may create a record or reach the recorder.
    EXPECT_TRUE(meetings().isEmpty());
    EXPECT_EQ(recorder.starts, 0);
}

TEST_F(MeetingsPageFixture, EachFailingPreflightCheckShowsItsAlertAndCreatesNothing)
{
    // expected is a function rather than a value because some errors read state that only exists
    // after arrange has run, such as the model setup state once the speech model is unloaded.
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::function<UserFacingError()> expected;
    };
    // Switches summaries to ollama and clears every key, to show that ollama needs none. It points
    // the host at the fake server, whose tag list names only llama3.2:latest. So "mistral" is
    // reported missing, while the bare "llama3.2" passes at the end of the test.
    const auto ollama = [this](const QString& model) {
        state->setSummarizationProvider("ollama");
        state->setSummarizationModel(model);
        keys.clear();
        state->setOllamaHost(server.baseUrl().toString());
        server.route("GET", "/api/tags",
                     {FakeResponse::json(200, R"({"models":[{"name":"llama3.2:latest","model":"llama3.2:latest"}]})")});
    };
    const Case cases[] = {
        {"no speech model", [this] { state->setLoadedModelId(std::nullopt); },
         [this] { return UserFacingError::noTranscriptionModel(state->modelSetupState()); }},
        {"no key", [this] { keys.clear(); }, [] { return UserFacingError::missingAPIKey(LLMProvider::openai); }},
        {"blank key", [this] { keys[LLMProvider::openai] = "  \n"; },
         [] { return UserFacingError::missingAPIKey(LLMProvider::openai); }},
        {"unknown provider counts as openai", [this] {
             // An unrecognised provider name is treated as openai, so with no keys stored the
             // error names openai.
             state->setSummarizationProvider("nonsense");
             keys.clear();
         }, [] { return UserFacingError::missingAPIKey(LLMProvider::openai); }},
        {"no summary model", [this] { state->setSummarizationModel("  "); },
         [] { return UserFacingError::modelNotAvailable("(none selected)", LLMProvider::openai); }},
        {"ollama without the model", [&] { ollama("mistral"); },
         [] { return UserFacingError::ollamaModelMissing("mistral"); }},
        {"ollama not answering", [this] {
             state->setSummarizationProvider("ollama");
             state->setSummarizationModel("llama3.2");
             // Leaves the openai key in place; the only thing wrong in this case is the host, and
             // the expected error names exactly that host.
             state->setOllamaHost("http://127.0.0.1:1");
         }, [] { return UserFacingError::ollamaNotRunning("http://127.0.0.1:1"); }},
        {"no default input", [this] { hasSource = false; }, [] { return MeetingPreflight::microphoneMissing(); }},
        {"no monitor of the output", [this] { hasMonitor = false; },
         [] { return MeetingPreflight::systemAudioMissing(); }},
    };
    // Each case starts from a baseline where every check passes, then arrange breaks exactly one
    // thing.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rebuilds the fixture per case. The key and device flags set between TearDown and SetUp
        // form the passing baseline.
        TearDown();
        keys = {{LLMProvider::openai, QStringLiteral("sk-test")}};
        hasSource = hasMonitor = true;
        SetUp();
        c.arrange();
        // Counts the meeting folders before the attempt, to prove afterwards that a failing check
        // created none.
        const int folders = QDir(AppState::meetingsDirectory()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
        page->pressStartStop();
        page->setConsentAcknowledged(true);
        page->confirmConsent();
        // The alert can appear after confirmConsent returns (the ollama cases talk to a server),
        // so wait for it rather than read it at once.
        ASSERT_TRUE(waitUntil([this] { return page->preflightAlert().alertPresented(); }));
        const UserFacingError expected = c.expected();
        // On a mismatch, prints both titles, which makes it easier to see which error was raised
        // instead.
        EXPECT_EQ(page->preflightAlert().error(), expected)
            << page->preflightAlert().alertTitle().toStdString() << " / " << expected.title.toStdString();
        EXPECT_FALSE(page->showConsentSheet());
        EXPECT_TRUE(meetings().isEmpty());
        EXPECT_EQ(QDir(AppState::meetingsDirectory()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), folders);
        // A failed check must stop before anything is started: no hotkey pause, no recorder start,
        // no analytics event.
        EXPECT_EQ(hotkeys.pauses, 0);
        EXPECT_EQ(recorder.starts, 0);
        EXPECT_TRUE(events.isEmpty());
    }
    // An ollama model that is installed passes without any key.
    TearDown();
    // Keys are not reset here; ollama() below clears them anyway, so the start succeeds with no
    // key at all.
    hasSource = hasMonitor = true;
    SetUp();
    ollama("llama3.2");
    EXPECT_TRUE(startMeeting());
}

TEST_F(MeetingsPageFixture, TheAudioDeviceAlertsOpenTheDesktopsSoundSettingsWhenItHasThem)
{
    // A desktop whose sound settings program is a script saying it was started.
    const QString root = QDir(scratchDir()).filePath(QStringLiteral("sound-settings"));
    // A private bin folder holds a fake gnome-control-center. The fake is a shell script that
    // writes its arguments to started.txt, so putting bin on PATH makes the settings program look
    // installed.
    const QString bin = QDir(root).filePath(QStringLiteral("bin"));
    ASSERT_TRUE(QDir().mkpath(bin));
    const QString started = QDir(root).filePath(QStringLiteral("started.txt"));
    const QString program = QDir(bin).filePath(QStringLiteral("gnome-control-center"));
    {
        QFile script(program);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(QStringLiteral("#!/bin/sh\necho \"$@\" > '%1'\n").arg(started).toUtf8());
    }
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    const QByteArray desktop = qgetenv("XDG_CURRENT_DESKTOP");
    // A GNOME desktop value, matching the GNOME settings program this test expects the alert to
    // launch.
    qputenv("XDG_CURRENT_DESKTOP", "ubuntu:GNOME");
    // Restores PATH and the desktop variable on every exit from the test, including an ASSERT that
    // returns early.
    const auto restore = qScopeGuard([&] {
        qputenv("PATH", path);
        qputenv("XDG_CURRENT_DESKTOP", desktop);
    });

    struct Case {
        const char* name;
        // Points at the fixture flag this case turns off to make its check fail.
        bool* missing;
        const char* title;
    };
    const Case cases[] = {{"no default input", &hasSource, "Microphone access is required"},
                          {"no monitor of the output", &hasMonitor, "No monitor of the default output"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool installed : {false, true}) {
            // Without the script, PATH names a folder with no settings program in it, so the alert
            // must offer no button to open one.
            qputenv("PATH", installed ? bin.toUtf8() : QDir(root).filePath(QStringLiteral("empty")).toUtf8());
            TearDown();
            hasSource = hasMonitor = true;
            SetUp();
            *c.missing = false;
            // Removes the marker left by the previous pass, so the wait below only sees this
            // press.
            QFile::remove(started);
            page->pressStartStop();
            page->setConsentAcknowledged(true);
            page->confirmConsent();
            ASSERT_TRUE(waitUntil([this] { return page->preflightAlert().alertPresented(); }));
            UserFacingErrorPresenter& alert = page->preflightAlert();
            EXPECT_EQ(alert.alertTitle(), QLatin1String(c.title));
            QStringList labels;
            for (const QVariant& button : alert.alertButtons())
                labels.append(button.toMap().value(QStringLiteral("label")).toString());
            if (!installed) {
                EXPECT_FALSE(labels.contains(QStringLiteral("Open Sound Settings"))) << "nothing to open";
                continue;
            }
            const qsizetype open = labels.indexOf(QStringLiteral("Open Sound Settings"));
            ASSERT_GE(open, 0) << labels.join(", ").toStdString();
            alert.pressAlert(int(open));
            // The file can exist before the script has finished writing it. So wait a second time,
            // until the trimmed contents equal "sound", the argument the alert must pass.
            ASSERT_TRUE(waitUntil([&] { return QFile::exists(started); }));
            ASSERT_TRUE(waitUntil([&] {
                QFile file(started);
                return file.open(QIODevice::ReadOnly) && file.readAll().trimmed() == "sound";
            }));
            EXPECT_TRUE(meetings().isEmpty());
        }
    }
}

TEST_F(MeetingsPageFixture, AMeetingRecordsStopsAndReachesItsSummary)
{
    // Three transcript chunks from the recogniser and one canned chat answer carrying summaryJson,
    // so the pipeline can run all the way to a completed summary.
    recogniser.script = threeChunks;
    server.route("POST", "/v1/chat/completions", {FakeResponse::json(200, chatAnswer(summaryJson))});
    // Set before the start to show that the new record copies the selected language.
    state->setSelectedLanguage("de");

    ASSERT_TRUE(startMeeting());
    ASSERT_EQ(meetings().size(), 1);
    const MeetingEntry started = meetings().first();
    EXPECT_TRUE(started.title.startsWith("Meeting - "));
    EXPECT_EQ(started.language, "de");
    EXPECT_EQ(started.audioFilePath.toLocalFile(),
              QDir(AppState::meetingsDirectory()).filePath(started.id.toString(QUuid::WithoutBraces).toUpper() + "/audio.wav"));
    EXPECT_EQ(page->selectedId(), started.id);
    EXPECT_TRUE(page->isRecording());
    EXPECT_EQ(page->selectedTab(), "summary");
    EXPECT_TRUE(hotkeys.paused);
    EXPECT_EQ(page->detail()->viewKind(), "recording");
    // The started event can be recorded after startMeeting returns, so wait for it.
    ASSERT_TRUE(waitUntil([this] { return eventNames().contains("meeting_started"); }));
    // Saved at once, not after the debounce: a crash now still finds it.
    EXPECT_TRUE(QString::fromUtf8(store->data("meetings").value_or(QByteArray())).contains(started.id.toString(QUuid::WithoutBraces).toUpper()));

    // What the page shows at the moment the recording ends.
    QString badgeAtStop;
    // Captures the first row's badge at the moment the active meeting id changes on stop. Using
    // the list as the connection context disconnects the lambda when the list goes away.
    QObject::connect(state.get(), &AppState::activeMeetingIdChanged, &page->list(), [this, &badgeAtStop] {
        badgeAtStop = page->list().data(page->list().index(0), MeetingListModel::BadgeTextRole).toString();
    });
    page->pressStartStop();
    ASSERT_TRUE(waitUntil([this] { return !page->isRecording(); }));
    // At hand-over from recording to the pipeline, the badge already reads Transcribing.
    EXPECT_EQ(badgeAtStop, "Transcribing");
    EXPECT_FALSE(hotkeys.paused);
    // The stored duration and the stop event's duration_seconds must carry the same value.
    EXPECT_EQ(meetings().first().duration, 100);
    EXPECT_EQ(event("meeting_stopped").value("duration_seconds").toDouble(), 100);
    EXPECT_EQ(recorder.activeRecordingStartTime(), std::nullopt);

    // Waits for a completed status and for the fixture's finished(), allowing up to 30 seconds for
    // transcription and summary.
    ASSERT_TRUE(waitUntil([this] { return meetings().first().status.isCompleted() && finished(); }, std::chrono::seconds(30)));
    MeetingDetail& detail = *page->detail();
    EXPECT_EQ(detail.viewKind(), "completed");
    EXPECT_EQ(detail.oneLiner(), "Ship on Friday");
    // A completed meeting offers re-summarising (hence the title), re-transcribing, copying and
    // reading aloud.
    EXPECT_TRUE(detail.showSummarize());
    EXPECT_EQ(detail.summarizeTitle(), "Re-summarize");
    EXPECT_TRUE(detail.showRetranscribe());
    EXPECT_TRUE(detail.showCopy());
    EXPECT_TRUE(detail.showReadAloud());
    // The caller owns the tab object, so it is held in a unique_ptr and deleted when the test
    // ends.
    std::unique_ptr<QObject> tabObject(detail.createSummaryTab());
    auto* tab = qobject_cast<MeetingSummaryTab*>(tabObject.get());
    ASSERT_TRUE(waitUntil([tab] { return tab->state() == "markdown"; }));
    // The markdown opens with the title as a heading, then the one-liner from the summary as a
    // quote.
    EXPECT_TRUE(tab->markdown().startsWith("# " + meetings().first().title + "\n\n> Ship on Friday"));
}

TEST_F(MeetingsPageFixture, TheDetailFollowsTheRecordThroughProcessing)
{
    recogniser.script = threeChunks;
    // The chat request never answers, so the meeting stays in its summary stage long enough to be
    // inspected.
    server.route("POST", "/v1/chat/completions", {FakeResponse::hang()});
    ASSERT_TRUE(startMeeting());
    page->pressStartStop();
    ASSERT_TRUE(waitUntil([this] { return page->detail()->viewKind() == "processing"; }));
    // Transcription must finish first; up to 20 seconds are allowed for the line to reach the
    // summary stage.
    EXPECT_TRUE(waitUntil([this] { return page->detail()->processingLine() == "Generating summary..."; },
                          std::chrono::seconds(20)));
    EXPECT_TRUE(page->detail()->progressIndeterminate());
    EXPECT_EQ(page->detail()->progressColor(), "purple");
    EXPECT_EQ(page->list().data(page->list().index(0), MeetingListModel::BadgeTextRole).toString(), "Summarizing");
    // A meeting that is still being summarised cannot be deleted.
    EXPECT_FALSE(page->list().data(page->list().index(0), MeetingListModel::CanDeleteRole).toBool());
}

TEST_F(MeetingsPageFixture, ARecorderThatCannotStartLeavesTheMeetingFailed)
{
    // A microphone that vanished between the checks and the start; too
    // little disk space leaves no meeting (see below).
    recorder.failStart = "No microphone available.";
    ASSERT_TRUE(waitUntil([this] {
        page->pressStartStop();
        page->setConsentAcknowledged(true);
        page->confirmConsent();
        return true;
    }));
    // Unlike the disk-space case, the record is created before the recorder fails, and then kept
    // with a failed status.
    ASSERT_TRUE(waitUntil([this] { return !meetings().isEmpty() && meetings().first().status.isFailed(); }));
    EXPECT_FALSE(page->isRecording());
    EXPECT_EQ(page->selectedId(), meetings().first().id);
    EXPECT_EQ(page->detail()->viewKind(), "errorPanel");
    EXPECT_EQ(page->detail()->failure().title(), "Recording failed");
    EXPECT_FALSE(page->detail()->failure().panelButtons().isEmpty()) << "the panel offers its retry";
    // The hotkeys were paused once for the attempt and resumed once after the failure, leaving
    // them balanced.
    EXPECT_EQ(hotkeys.pauses, 1);
    EXPECT_EQ(hotkeys.resumes, 1);
    EXPECT_FALSE(eventNames().contains("meeting_started"));
    EXPECT_TRUE(logText().contains("[MeetingsView] Failed to start recording: No microphone available."));
}

// The meetings folder on a volume of its own, a little over the room a
// recording needs, filled to below it either before the start or while the
// recorder sets up (after the checks passed). Either way the alert names the
// disk and no meeting is left behind; once there is room again, the next
// start records and the alert is gone.
TEST_F(MeetingsPageFixture, TooLittleDiskSpaceIsNamedAndLeavesNoMeetingUntilThereIsRoom)
{
    struct Case {
        const char* name;
        bool fullBeforeTheChecks;
    };
    // noRoomToRecord returns an optional. It is dereferenced here because the
    // insufficient-disk-space kind must map to the alert.
    const UserFacingError noRoom = *MeetingPreflight::noRoomToRecord(
        MeetingRecorderError(MeetingRecorderError::Kind::insufficientDiskSpace));
    EXPECT_EQ(noRoom.title, "Not enough disk space");
    EXPECT_EQ(noRoom.message, "Not enough disk space. At least 200MB required.");
    // Only the disk's refusals drop the meeting; every other failure keeps it.
    const std::optional<UserFacingError> unknown =
        MeetingPreflight::noRoomToRecord(RecordingRoom::Unknown("Couldn't read the free disk space of /x"));
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->title, "Couldn't check the free disk space");
    EXPECT_EQ(unknown->message, "Couldn't read the free disk space of /x");
    EXPECT_EQ(MeetingPreflight::noRoomToRecord(MeetingRecorderError(MeetingRecorderError::Kind::noMicrophone)),
              std::nullopt);
    // A plain runtime_error with the same wording maps to nothing, so matching is by error kind,
    // not by message text.
    EXPECT_EQ(MeetingPreflight::noRoomToRecord(std::runtime_error("Not enough disk space")), std::nullopt);
    for (const Case& c : {Case{"full before the checks", true}, Case{"filled while the recorder sets up", false}}) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        const QString folder = AppState::meetingsDirectory();
        // The meetings folder is backed by a small volume of this size. An empty error() means it
        // was set up.
        SmallVolume volume(folder, 210'000'000);
        ASSERT_TRUE(volume.error().isEmpty()) << volume.error().toStdString();
        // Makes the fake recorder check the room itself, so a volume filled after the preflight
        // still fails inside the recorder.
        recorder.checksRoom = true;
        // Meetings already stored before the attempt; whichever path fails, the list must come
        // back equal to this.
        const QList<MeetingEntry> earlier = meetings();
        if (c.fullBeforeTheChecks)
            ASSERT_TRUE(volume.fill());
        else
            recorder.holdStart = true;
        page->pressStartStop();
        page->setConsentAcknowledged(true);
        page->confirmConsent();
        if (!c.fullBeforeTheChecks) {
            // Once the held start is reached, fill the volume and only then let the start
            // continue.
            ASSERT_TRUE(waitUntil([this] { return recorder.starts == 1; }));
            ASSERT_TRUE(volume.fill());
            recorder.releaseStart();
        }
        ASSERT_TRUE(waitUntil([this] { return page->preflightAlert().alertPresented(); }));
        EXPECT_EQ(page->preflightAlert().error(), noRoom);
        // Whichever path failed, nothing may stay behind: no record, no folder, no selection or
        // detail, and hotkeys balanced and unpaused.
        ASSERT_TRUE(waitUntil([this] { return !page->isRecording(); }));
        EXPECT_EQ(meetings(), earlier);
        EXPECT_TRUE(QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty()) << "no meeting folder stays";
        EXPECT_EQ(page->selectedId(), std::nullopt);
        EXPECT_EQ(page->detail(), nullptr);
        EXPECT_EQ(hotkeys.pauses, hotkeys.resumes);
        EXPECT_FALSE(hotkeys.paused);
        EXPECT_FALSE(eventNames().contains("meeting_started"));

        // The user closes the alert, frees some space and starts again.
        page->preflightAlert().setAlertPresented(false);
        // Frees room on the volume so the next start passes both the preflight and the recorder's
        // own check.
        volume.makeRoom();
        ASSERT_TRUE(startMeeting());
        EXPECT_FALSE(page->preflightAlert().alertPresented());
        ASSERT_EQ(meetings().size(), earlier.size() + 1);
        EXPECT_TRUE(meetings().last().status.isRecording());
        EXPECT_EQ(page->selectedId(), meetings().last().id);
        page->pressStartStop();
        ASSERT_TRUE(waitUntil([this] { return !page->isRecording(); }));
        // Nothing may hold the volume's files once it goes.
        ASSERT_TRUE(waitUntil([this] { return finished(); }, std::chrono::seconds(30)));
    }
}

TEST_F(MeetingsPageFixture, AWriteErrorFailsTheMeetingAndKeepsItsDuration)
{
    ASSERT_TRUE(startMeeting());
    // Copies the callbacks the page gave the recorder, so they can be called directly.
    const MeetingRecorder::Callbacks callbacks = recorder.callbacks();
    ASSERT_TRUE(callbacks.onWriteError);
    // Raised from another thread, so the page's handling is tested off the UI thread. The status
    // is therefore awaited rather than read at once.
    std::thread writer([&callbacks] { callbacks.onWriteError("disk full"); });
    writer.join();
    ASSERT_TRUE(waitUntil([this] { return meetings().first().status.isFailed(); }));
    // A failed recording keeps the duration it reached.
    EXPECT_EQ(meetings().first().duration, 100);
    EXPECT_FALSE(page->isRecording());
    EXPECT_FALSE(hotkeys.paused);
    EXPECT_FALSE(recorder.isRecording());
    // The stage stays Recording and no pipeline runs, so a meeting that failed while writing is
    // never processed.
    EXPECT_EQ(meetings().first().stage, MeetingStage::Recording) << "the meeting is not processed";
    EXPECT_FALSE(service->isPipelineRunning());
    EXPECT_TRUE(logText().contains("[MeetingsView] Recording write error: disk full"));
}

TEST_F(MeetingsPageFixture, SilenceShowsTheWarningUntilTheMeetingStops)
{
    ASSERT_TRUE(startMeeting());
    // The callbacks are copied into the lambda, so the thread does not depend on the recorder's
    // copy.
    std::thread writer([callbacks = recorder.callbacks()] { callbacks.onSilenceDetected(); });
    writer.join();
    ASSERT_TRUE(waitUntil([this] { return page->detail()->showSilenceWarning(); }));
    page->pressStartStop();
    ASSERT_TRUE(waitUntil([this] { return !page->isRecording(); }));
    // Stopping clears the silence warning held by the session, not just the one in the detail
    // view.
    EXPECT_FALSE(views->session().silenceWarning());
}

TEST_F(MeetingsPageFixture, AStopDuringTheStartCancelsItBeforeThePipelineRuns)
{
    recorder.holdStart = true;
    page->pressStartStop();
    page->setConsentAcknowledged(true);
    page->confirmConsent();
    // The page already shows recording while the recorder's start is still held.
    ASSERT_TRUE(waitUntil([this] { return page->isRecording() && recorder.starts == 1; }));
    // The record as the recording ends, before the pipeline takes it on.
    std::optional<MeetingStatus> statusAtStop;
    // Captures the record's status at the moment the recording hands over to the pipeline.
    QObject::connect(state.get(), &AppState::activeMeetingIdChanged, &page->list(), [this, &statusAtStop] {
        statusAtStop = meetings().first().status;
    });
    page->pressStartStop();
    ASSERT_TRUE(waitUntil([this] { return !page->isRecording(); }));
    EXPECT_FALSE(recorder.isRecording()) << "the start gave up and nothing records";
    ASSERT_EQ(meetings().size(), 1);
    ASSERT_TRUE(statusAtStop);
    EXPECT_TRUE(statusAtStop->isProcessing()) << "a cancelled start is no failure: the meeting goes to the pipeline";
    EXPECT_FALSE(hotkeys.paused);
}

TEST_F(MeetingsPageFixture, AStartThatEndsAfterTheStopIsStoppedToo)
{
    recorder.holdStart = true;
    // Lets stop return without waiting for the held start, so the start finishes only after the
    // stop.
    recorder.stopWaitsForStart = false;
    page->pressStartStop();
    page->setConsentAcknowledged(true);
    page->confirmConsent();
    ASSERT_TRUE(waitUntil([this] { return page->isRecording() && recorder.starts == 1; }));
    page->pressStartStop();
    // The first stop ends without the start having finished, so the page keeps recording until the
    // start completes.
    ASSERT_TRUE(waitUntil([this] { return recorder.stops == 1; }));
    EXPECT_TRUE(page->isRecording()) << "the meeting waits for its start";
    std::optional<bool> recordingAtHandOver;
    QObject::connect(state.get(), &AppState::activeMeetingIdChanged, &page->list(), [this, &recordingAtHandOver] {
        recordingAtHandOver = recorder.isRecording();
    });
    // Releasing the start must make the page stop the late recording before handing the meeting
    // over, which makes a second stop.
    recorder.releaseStart();
    ASSERT_TRUE(waitUntil([this] { return !page->isRecording(); }));
    EXPECT_EQ(recordingAtHandOver, false) << "the late start was stopped before the pipeline took the meeting";
    EXPECT_EQ(recorder.stops, 2);
    EXPECT_EQ(meetings().first().duration, 100);
}

TEST_F(MeetingsPageFixture, ANotificationConsentRequestOpensTheDialogOnlyWhileNothingRecords)
{
    // While the page is shown and idle, a consent request opens the sheet at once and is consumed.
    page->pageShown();
    state->setShouldShowMeetingConsent(true);
    EXPECT_TRUE(page->showConsentSheet());
    EXPECT_FALSE(state->shouldShowMeetingConsent());
    page->cancelConsent();

    ASSERT_TRUE(startMeeting());
    // While a meeting records, the request is neither shown nor cleared, so it survives for later.
    state->setShouldShowMeetingConsent(true);
    EXPECT_FALSE(page->showConsentSheet());
    EXPECT_TRUE(state->shouldShowMeetingConsent()) << "kept for later";
    page->pressStartStop();
    ASSERT_TRUE(waitUntil([this] { return !page->isRecording(); }));

    // A fresh page shown after the stop picks up the kept request.
    page = makePage();
    page->pageShown();
    EXPECT_TRUE(page->showConsentSheet());
    EXPECT_FALSE(state->shouldShowMeetingConsent());
}

TEST_F(MeetingsPageFixture, FocusRequestsSelectAKnownMeetingAndAreAlwaysCleared)
{
    const QUuid id = addMeeting(1);
    // A request for an unknown id selects nothing but is still cleared.
    state->setPendingMeetingFocus(QUuid::createUuid());
    page->pageShown();
    EXPECT_EQ(page->selectedId(), std::nullopt);
    EXPECT_EQ(state->pendingMeetingFocus(), std::nullopt);
    // While the page is shown, a new request acts at once.
    state->setPendingMeetingFocus(id);
    EXPECT_EQ(page->selectedId(), id);
    EXPECT_EQ(state->pendingMeetingFocus(), std::nullopt);
    EXPECT_EQ(makePage()->selectedId(), std::nullopt) << "a new page starts without a selection";
}

TEST_F(MeetingsPageFixture, AutoDetectSwitchAndItsNoticesFollowTheSetting)
{
    // Unreadable window titles make turning detection on show the banner and start polling.
    titlesReadable = false;
    page->pageShown();
    page->setAutoDetect(true);
    EXPECT_EQ(detectionStarts, 1);
    EXPECT_TRUE(state->isMeetingDetectionEnabled());
    EXPECT_TRUE(page->showWindowTitleBanner());
    EXPECT_TRUE(page->isPollingWindowTitles());
    titlesReadable = true;
    // Once titles become readable, polling notices, hides the banner and stops.
    ASSERT_TRUE(waitUntil([this] { return !page->showWindowTitleBanner(); }));
    EXPECT_FALSE(page->isPollingWindowTitles());

    titlesReadable = false;
    // Hiding and then showing the page, even twice, resumes polling while titles are unreadable
    // again.
    page->pageHidden();
    page->pageShown();
    page->pageShown();
    EXPECT_TRUE(page->isPollingWindowTitles());
    // Turning detection off stops the service once and clears both the banner and the polling.
    page->setAutoDetect(false);
    EXPECT_EQ(detectionStops, 1);
    EXPECT_FALSE(page->showWindowTitleBanner());
    EXPECT_FALSE(page->isPollingWindowTitles());

    // The detection service refusing: the switch flips back and the alert shows.
    state->setShowNotificationPermissionAlert(true);
    EXPECT_TRUE(page->showNotificationAlert());
    EXPECT_TRUE(MeetingsPage::notificationAlertMessage().contains("no notification service answered"));
    page->closeNotificationAlert();
    EXPECT_FALSE(state->showNotificationPermissionAlert());
}

TEST_F(MeetingsPageFixture, ListIsNewestFirstAndKeepsStoredOrderForEqualDates)
{
    const QDateTime monday(QDate(2025, 3, 3), QTime(9, 0));
    const auto add = [this](const QString& title, const QDateTime& date) {
        MeetingEntry m;
        m.id = QUuid::createUuid();
        m.title = title;
        m.date = date;
        m.status.value = MeetingStatus::Completed{};
        state->modifyMeetings([&m](QList<MeetingEntry>& list) { list.append(m); });
        return m.id;
    };
    add("Monday", monday);
    add("Wednesday", monday.addDays(2));
    // "Tuesday" and "Tuesday too" share a date and are stored in that order. The list sorts newest
    // first and keeps stored order for ties.
    const QUuid tuesday = add("Tuesday", monday.addDays(1));
    add("Tuesday too", monday.addDays(1));
    QStringList titles;
    for (int i = 0; i < page->list().rowCount(); ++i)
        titles << page->list().data(page->list().index(i), MeetingListModel::TitleRole).toString();
    EXPECT_EQ(titles, (QStringList{"Wednesday", "Tuesday", "Tuesday too", "Monday"}));

    // Spies on resets and row changes, to prove an edit updates its row in place.
    QSignalSpy resets(&page->list(), &QAbstractItemModel::modelReset);
    QSignalSpy changes(&page->list(), &QAbstractItemModel::dataChanged);
    state->modifyMeetings([&tuesday](QList<MeetingEntry>& list) {
        for (MeetingEntry& m : list)
            if (m.id == tuesday)
                m.oneLiner = "Budget";
    });
    EXPECT_EQ(resets.count(), 0) << "a changed record redraws its row only";
    ASSERT_EQ(changes.count(), 1);
    // The edited meeting is "Tuesday", which sits at row 1 in the sorted list.
    EXPECT_EQ(changes.first().at(0).toModelIndex().row(), 1);
    EXPECT_EQ(page->list().data(page->list().index(1), MeetingListModel::OneLinerRole).toString(), "Budget");
}

TEST_F(MeetingsPageFixture, DeletingAsksFirstAndRemovesFoldersRecordAndMirror)
{
    const QUuid id = addMeeting(1);
    const QString output = outputFolder();
    const QString exportFolder = QDir(output).filePath("Meetings/weekly-sync-2025-03-04");
    // An export folder for the meeting, plus an unrelated file in the output folder that deleting
    // must leave alone.
    writeFile(QDir(exportFolder).filePath("summary.md"), "# Weekly sync\n");
    writeFile(QDir(output).filePath("keep.md"), "other");
    state->modifyMeetings([&](QList<MeetingEntry>& list) {
        list.first().status.value = MeetingStatus::Completed{};
        list.first().exportFolderName = "weekly-sync-2025-03-04";
        list.first().summaryFilePath = "Meetings/weekly-sync-2025-03-04/summary.md";
    });
    page->selectMeeting(id.toString());

    page->requestDelete(id.toString());
    ASSERT_TRUE(page->confirmingDelete());
    // The confirmation question names the export folder that will be removed.
    EXPECT_TRUE(page->deleteQuestion().contains("weekly-sync-2025-03-04"));
    // Cancelling keeps the record and its files and triggers no mirror sync.
    page->cancelDelete();
    EXPECT_EQ(meetings().size(), 1);
    EXPECT_TRUE(QFileInfo::exists(exportFolder));
    EXPECT_TRUE(syncReasons.isEmpty());

    page->requestDelete(id.toString());
    page->confirmDelete();
    // The selection clears at once; removing the record and its folders happens afterwards, hence
    // the wait.
    EXPECT_EQ(page->selectedId(), std::nullopt);
    ASSERT_TRUE(waitUntil([this] { return meetings().isEmpty(); }));
    EXPECT_FALSE(QFileInfo::exists(exportFolder));
    // The working folder (upper-case id without braces) goes along with the export folder.
    EXPECT_FALSE(QFileInfo::exists(QDir(AppState::meetingsDirectory()).filePath(id.toString(QUuid::WithoutBraces).toUpper())));
    EXPECT_TRUE(QFileInfo::exists(QDir(output).filePath("keep.md")));
    EXPECT_EQ(syncReasons, QStringList{"meeting_deleted"});
}

TEST_F(MeetingsPageFixture, DeletingNeverReachesOutsideTheOutputFolder)
{
    // Files above and beside the output folder that a path with ".." could otherwise reach.
    const QString outside = QDir(root).filePath("precious.md");
    writeFile(outside, "keep me");
    const QString sibling = QDir(root).filePath("Documents/Wendle2/also.md");
    writeFile(sibling, "keep me too");
    const QString legacy = QDir(outputFolder()).filePath("old-notes.md");
    writeFile(legacy, "# Old\n");
    // Each summary path, paired with whether deleting may remove it; only the file named inside
    // the output folder may go.
    const std::pair<QString, bool> paths[] = {
        {outside, false}, {"../precious.md", false}, {"../Wendle2/also.md", false}, {"old-notes.md", true},
    };
    for (const auto& [path, removed] : paths) {
        SCOPED_TRACE(path.toStdString());
        const QUuid id = addMeeting(1);
        state->modifyMeetings([&](QList<MeetingEntry>& list) {
            list.last().status.value = MeetingStatus::Completed{};
            list.last().summaryFilePath = path;
            // Every case also sets the export folder name to "..", so the folder removal must
            // refuse it too.
            list.last().exportFolderName = "..";
        });
        page->requestDelete(id.toString());
        page->confirmDelete();
        ASSERT_TRUE(waitUntil([&] { return !state->meeting(id); }));
        if (removed) {
            EXPECT_FALSE(QFileInfo::exists(legacy));
        }
    }
    // After all four deletes, the outside files and the output folder itself still exist.
    EXPECT_TRUE(QFileInfo::exists(outside));
    EXPECT_TRUE(QFileInfo::exists(sibling));
    EXPECT_TRUE(QFileInfo::exists(outputFolder()));
}

TEST_F(MeetingsPageFixture, RenamingMovesTheExportFolderAndRewritesTheHeading)
{
    const QUuid id = addMeeting(1);
    const QString meetingsRoot = QDir(outputFolder()).filePath("Meetings");
    // The target folder for the new title already exists, so the rename must pick a free name
    // instead.
    writeFile(QDir(meetingsRoot).filePath("weekly-sync-2025-03-04/summary.md"), "# Weekly sync\n\n> Gist\n");
    QDir().mkpath(QDir(meetingsRoot).filePath("budget-review-2025-03-04"));
    writeFile(workingFile(id, "transcript.txt"), "hello");
    state->modifyMeetings([&](QList<MeetingEntry>& list) {
        MeetingEntry& m = list.first();
        m.title = "Weekly sync";
        m.date = QDateTime(QDate(2025, 3, 4), QTime(10, 0));
        m.status.value = MeetingStatus::Completed{};
        m.exportFolderName = "weekly-sync-2025-03-04";
        m.summaryFilePath = "Meetings/weekly-sync-2025-03-04/summary.md";
        m.transcriptFilePath = QUrl::fromLocalFile(workingFile(id, "transcript.txt"));
    });

    page->beginRename(id.toString());
    EXPECT_EQ(page->renamingText(), "Weekly sync");
    // Surrounding spaces and the newline are trimmed from the new title.
    page->setRenamingText("  Budget review \n");
    page->commitRename();
    // Commit ends the editing at once; the files are moved afterwards, and renameFinished signals
    // when that is done.
    EXPECT_EQ(page->renamingMeetingId(), "");
    QSignalSpy done(&views->files(), &MeetingFileActions::renameFinished);
    ASSERT_TRUE(waitUntil([&] { return done.count() == 1; }));

    const MeetingEntry renamed = meeting(id);
    EXPECT_EQ(renamed.title, "Budget review");
    // "Budget review" dated 2025-03-04 becomes budget-review-2025-03-04. That folder is taken, so
    // "-2" is appended.
    EXPECT_EQ(renamed.exportFolderName, "budget-review-2025-03-04-2");
    EXPECT_EQ(renamed.summaryFilePath, "Meetings/budget-review-2025-03-04-2/summary.md");
    EXPECT_FALSE(QFileInfo::exists(QDir(meetingsRoot).filePath("weekly-sync-2025-03-04")));
    // Only the heading is rewritten; the rest of the summary is kept byte for byte.
    EXPECT_EQ(read(QDir(meetingsRoot).filePath("budget-review-2025-03-04-2/summary.md")), "# Budget review\n\n> Gist\n");
    EXPECT_TRUE(QString::fromUtf8(read(QDir(meetingsRoot).filePath("budget-review-2025-03-04-2/metadata.json")))
                    .contains("Budget review"))
        << "re-exported with the new title";
    EXPECT_TRUE(syncReasons.contains("meeting_renamed"));
    // The old folder is moved rather than copied, so only the pre-existing folder and the new one
    // remain.
    EXPECT_EQ(QDir(meetingsRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
              (QStringList{"budget-review-2025-03-04", "budget-review-2025-03-04-2"}))
        << "no empty folder is left behind";
}

TEST_F(MeetingsPageFixture, RenamingTheOlderSingleFileLayoutRenamesItsMarkdown)
{
    const QUuid id = addMeeting(1);
    writeFile(QDir(outputFolder()).filePath("weekly-sync.md"), "# Weekly sync\nbody\n");
    // The plain target name is taken, so the single file becomes budget-review-2.md, and the file
    // already there is left unchanged.
    writeFile(QDir(outputFolder()).filePath("budget-review.md"), "taken");
    state->modifyMeetings([&](QList<MeetingEntry>& list) {
        list.first().title = "Weekly sync";
        list.first().summaryFilePath = "weekly-sync.md";
    });
    QSignalSpy done(&views->files(), &MeetingFileActions::renameFinished);
    page->beginRename(id.toString());
    page->setRenamingText("Budget review");
    page->commitRename();
    ASSERT_TRUE(waitUntil([&] { return done.count() == 1; }));
    EXPECT_EQ(meeting(id).summaryFilePath, "budget-review-2.md");
    EXPECT_EQ(read(QDir(outputFolder()).filePath("budget-review-2.md")), "# Budget review\nbody\n");
    EXPECT_FALSE(QFileInfo::exists(QDir(outputFolder()).filePath("weekly-sync.md")));
    EXPECT_EQ(read(QDir(outputFolder()).filePath("budget-review.md")), "taken");
}

TEST_F(MeetingsPageFixture, BlankOrCancelledRenamesChangeNothing)
{
    const QUuid id = addMeeting(1);
    page->beginRename(id.toString());
    // A blank title is ignored and the fixture's title stays.
    page->setRenamingText(" \n ");
    page->commitRename();
    EXPECT_EQ(meeting(id).title, "Weekly sync/planning");
    page->beginRename(id.toString());
    page->setRenamingText("Other");
    page->cancelRename();
    EXPECT_EQ(meeting(id).title, "Weekly sync/planning");
    EXPECT_TRUE(syncReasons.isEmpty());

    // Nothing exported yet: the title changes at once and the mirror is asked.
    page->beginRename(id.toString());
    page->setRenamingText("Standup");
    page->commitRename();
    EXPECT_EQ(meeting(id).title, "Standup");
    // A rename is reported to the mirror only once a title actually changes.
    EXPECT_EQ(syncReasons, QStringList{"meeting_renamed"});
}
