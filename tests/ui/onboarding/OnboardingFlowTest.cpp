/*
 * Drives OnboardingFlowModel and its model step against scripted permission checks and a scripted
 * model manager, and records every analytics event the flow reports. Each test gets a fresh
 * AppState over a DefaultsStore in a scratch folder, then builds flows through makeFlow, which
 * shortens the flow's timers so timed moves finish inside the tests' waits. The flow tests press
 * next, back, finish, shown and hidden and compare the events, their order and properties; the
 * model step tests script downloads, failures, progress and loads and check the step's state
 * strings and texts and AppState's model setup state.
 */
#include "../../app/ScriptedModelManager.h"
#include "ScriptedPermissionChecks.h"
#include "app/AppState.h"
#include "app/DefaultsStore.h"
#include "models/records/ModelSetupState.h"
#include "support/TestSupport.h"
#include "ui/onboarding/OnboardingFlowModel.h"

#include <QDir>

#include <gtest/gtest.h>

using wendle::test::Gate;
using wendle::test::ScriptedModelManager;
using wendle::test::waitUntil;

namespace {

// One reported event: the name and the property map the flow passed to the callback.
struct Event {
    QString name;
    QVariantMap properties;
};

class OnboardingFlowTest : public testing::Test {
protected:
    // The store is declared before the state, so members are destroyed with the state first; the
    // state holds the raw store.get() pointer and must never outlive it.
    void SetUp() override
    {
        const QString root = wendle::test::scratchDir();
        store = std::make_unique<DefaultsStore>(QDir(root).filePath("defaults.sqlite"));
        AppState::Options options;
        options.store = store.get();
        options.documentsDirectory = QDir(root).filePath("Documents");
        state = std::make_unique<AppState>(std::move(options));
    }

    std::unique_ptr<OnboardingFlowModel> makeFlow()
    {
        // The callback appends to the fixture's events for as long as the fixture lives, so events
        // sent while a flow is being destroyed are still recorded, which the finish test relies
        // on.
        auto flow = std::make_unique<OnboardingFlowModel>(*state, sharedPermissions, models, [this](const QString& e,
                                                                                           const QVariantMap& p) {
            events.append({e, p});
        });
        // Two short durations so the flow's timer-driven moves and polls finish well inside the
        // waits below; the 200 ms pauses in the tests outlast both.
        flow->setTiming(std::chrono::milliseconds(20), std::chrono::milliseconds(80));
        // finish() stores this as the last seen what's-new version, as the first test checks.
        flow->setRunningVersion("1.4.0");
        return flow;
    }

    // Names only, in order and with duplicates kept, so count() can tell how often an event was
    // sent.
    QStringList eventNames() const
    {
        QStringList names;
        for (const Event& e : events)
            names << e.name;
        return names;
    }

    // The name, then " key=value" for each property; QVariantMap iterates in key order, so a step
    // view reads "onboarding_step_viewed step=0 step_name=microphone" because "step" sorts before
    // "step_name".
    QStringList eventsDescribed() const
    {
        QStringList described;
        for (const Event& e : events) {
            QString line = e.name;
            for (auto it = e.properties.cbegin(); it != e.properties.cend(); ++it)
                line += " " + it.key() + "=" + it.value().toString();
            described << line;
        }
        return described;
    }

    std::unique_ptr<DefaultsStore> store;
    std::unique_ptr<AppState> state;
    std::shared_ptr<ScriptedPermissionChecks> sharedPermissions = std::make_shared<ScriptedPermissionChecks>();
    // A reference into the same object the flows share, so a test that flips mic or accessibility
    // changes what the flow's checks see.
    ScriptedPermissionChecks& permissions = *sharedPermissions;
    ScriptedModelManager models;
    QList<Event> events;
};

// Trace: shown sends started and the view of step 0; each next sends the new step's view and then
// a skip for the permission left ungranted; back sends nothing; leaving step 1 again repeats the
// accessibility skip; leaving the model step sends no skip; finish sends completed.
TEST_F(OnboardingFlowTest, WalkingThroughWithoutPermissionsReportsEachSkip)
{
    auto flow = makeFlow();
    flow->shown();
    flow->next();
    flow->next();
    flow->back();
    flow->next();
    flow->next();
    flow->finish();
    EXPECT_EQ(eventsDescribed(), (QStringList{
                                     "onboarding_started",
                                     "onboarding_step_viewed step=0 step_name=microphone",
                                     "onboarding_step_viewed step=1 step_name=accessibility",
                                     "onboarding_permission_skipped permission_type=microphone",
                                     "onboarding_step_viewed step=2 step_name=model_download",
                                     "onboarding_permission_skipped permission_type=accessibility",
                                     "onboarding_step_viewed step=2 step_name=model_download",
                                     "onboarding_permission_skipped permission_type=accessibility",
                                     "onboarding_step_viewed step=3 step_name=ready",
                                     "onboarding_completed",
                                 }));
    // Finishing marks onboarding done in AppState and also writes it through to the store under
    // "hasCompletedOnboarding".
    EXPECT_TRUE(state->hasCompletedOnboarding());
    EXPECT_EQ(state->lastSeenWhatsNewVersion(), QString("1.4.0"));
    EXPECT_TRUE(store->storedBool("hasCompletedOnboarding").value_or(false));
    // Destroying the flow after finish must not count as leaving early.
    flow.reset();
    EXPECT_FALSE(eventNames().contains("onboarding_abandoned")) << "finishing is no abandonment";
}

// Granting the microphone while on step 0 moves the flow to step 1 only after the flow's delay,
// and reports one granted event and no skip.
TEST_F(OnboardingFlowTest, AGrantedPermissionMovesOnAfterItsDelayOnlyFromItsStep)
{
    auto flow = makeFlow();
    flow->shown();
    // The first permission reading comes from a worker, so granting before it arrives would look
    // like an already granted permission.
    ASSERT_TRUE(waitUntil([&] { return flow->permissionsKnown(); }));
    permissions.mic = true;
    ASSERT_TRUE(waitUntil([&] { return flow->micGranted(); }));
    // micGranted turned true but the move waits for the delay, so the step is still 0 here.
    EXPECT_EQ(flow->currentStep(), 0) << "the confirmation shows before the move";
    ASSERT_TRUE(waitUntil([&] { return flow->currentStep() == 1; }));
    EXPECT_TRUE(eventNames().contains("onboarding_permission_granted"));
    EXPECT_FALSE(eventNames().contains("onboarding_permission_skipped"));

    // The user presses Next before the accessibility delay runs out: the late
    // call does nothing.
    permissions.accessibility = true;
    ASSERT_TRUE(waitUntil([&] { return flow->accessibilityGranted(); }));
    flow->next();
    flow->next();
    // A predicate that is never true turns waitUntil into a plain 200 ms pause that keeps the
    // event loop running, long enough for the pending delayed move to fire.
    waitUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(flow->currentStep(), 3);
    // Step stays 3 and only the microphone grant was reported: the delayed move for accessibility
    // fired after the user had left its step and did nothing.
    EXPECT_EQ(eventNames().count("onboarding_permission_granted"), 1);
}

// Permissions granted before the flow starts are shown as granted but never reported or used to
// move the flow.
TEST_F(OnboardingFlowTest, AlreadyGrantedPermissionsDoNotMoveTheFlow)
{
    permissions.mic = true;
    permissions.accessibility = true;
    auto flow = makeFlow();
    EXPECT_FALSE(flow->permissionsKnown()) << "the first reading comes back from a worker";
    EXPECT_FALSE(flow->micGranted());
    flow->shown();
    ASSERT_TRUE(waitUntil([&] { return flow->permissionsKnown(); }));
    EXPECT_TRUE(flow->micGranted());
    EXPECT_TRUE(flow->accessibilityGranted());
    waitUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(flow->currentStep(), 0);
    EXPECT_FALSE(eventNames().contains("onboarding_permission_granted"));
    // Within the 200 ms pause the poll has run at least three times, and none of its checks ran on
    // the GUI thread.
    EXPECT_GE(permissions.checks, 3) << "the poll keeps asking";
    EXPECT_FALSE(permissions.checkedOnGuiThread);
}

// Every press reaches the permission checks, but each permission sends its requested event once:
// two presses each for microphone and accessibility give two events, and revealing the application
// sends none.
TEST_F(OnboardingFlowTest, RequestsAreReportedOnceAndTheAnswerIsShown)
{
    auto flow = makeFlow();
    flow->shown();
    flow->requestMicrophone();
    flow->requestMicrophone();
    ASSERT_TRUE(waitUntil([&] { return flow->micGranted(); }));
    flow->requestAccessibility();
    flow->requestAccessibility();
    flow->revealApplication();
    EXPECT_EQ(eventNames().count("onboarding_permission_requested"), 2);
    EXPECT_EQ(permissions.calls, (QStringList{"requestMicrophone", "requestMicrophone", "promptAccessibility",
                                              "promptAccessibility", "revealApplication"}));
}

// A request that finds no device says so on the card; one refused for another
// reason shows no such note.
TEST_F(OnboardingFlowTest, AMicrophoneRequestWithoutADeviceSaysNoneIsConnected)
{
    auto flow = makeFlow();
    flow->shown();
    permissions.micRequestAnswer = false;
    permissions.micConnected = false;
    // A refused request with no device connected sets the note; the later request, refused with a
    // device present, clears it again.
    flow->requestMicrophone();
    ASSERT_TRUE(waitUntil([&] { return !flow->microphoneNote().isEmpty(); }));
    EXPECT_TRUE(flow->microphoneNote().startsWith("No microphone is connected.")) << flow->microphoneNote().toStdString();
    EXPECT_FALSE(flow->micGranted());

    permissions.micConnected = true;
    flow->requestMicrophone();
    ASSERT_TRUE(waitUntil([&] { return flow->microphoneNote().isEmpty(); }));
    EXPECT_FALSE(flow->micGranted());
}

// The flow reaches step 3, goes back to step 1 and is hidden: the abandoned event names the
// furthest step, 3 "ready", not the current one, and the second hide sends nothing more.
TEST_F(OnboardingFlowTest, LeavingEarlyReportsTheFurthestStepOnce)
{
    auto flow = makeFlow();
    flow->shown();
    flow->next();
    flow->next();
    flow->next();
    flow->back();
    flow->back();
    flow->hidden();
    flow->shown();
    flow->hidden();
    QStringList abandoned;
    for (const Event& e : events) {
        if (e.name == "onboarding_abandoned")
            abandoned << e.properties.value("last_step").toString() + ":" + e.properties.value("last_step_name").toString();
    }
    EXPECT_EQ(abandoned, QStringList{"3:ready"});

    // Cleared so that the first event seen belongs to the second flow, which starts over at step
    // 0.
    events.clear();
    auto second = makeFlow();
    second->shown();
    EXPECT_EQ(second->currentStep(), 0);
    EXPECT_EQ(eventNames().first(), "onboarding_started") << "a new flow starts again";
}

TEST_F(OnboardingFlowTest, TheReadyStepShowsTheShortcuts)
{
    auto flow = makeFlow();
    const QVariantList badges = flow->hotkeys();
    ASSERT_EQ(badges.size(), 1) << "no hands-free shortcut by default";
    EXPECT_EQ(badges.first().toMap().value("caption"), "Hold to talk");
    EXPECT_FALSE(badges.first().toMap().value("keys").toString().isEmpty());
}

// The notes are read on each call, so flags set after the flow was made still count; with both
// flags set the pure Wayland text replaces the X11 one.
TEST_F(OnboardingFlowTest, WaylandAndXWaylandSayWhatDoesNotWork)
{
    auto flow = makeFlow();
    EXPECT_TRUE(flow->accessibilityNote().isEmpty());
    permissions.xwayland = true;
    EXPECT_TRUE(flow->accessibilityNote().contains("X11 apps only"));
    EXPECT_TRUE(flow->accessibilityInstructions().join(' ').contains("X11 session"));
    permissions.pureWayland = true;
    EXPECT_TRUE(flow->accessibilityNote().contains("wendle --toggle-dictation"));
    EXPECT_TRUE(flow->accessibilityInstructions().join(' ').contains("remote keyboard control"));
    EXPECT_FALSE(flow->accessibilityInstructions().join(' ').contains("X11"));
}

// The same fixture, grouped apart for the model step tests.
class OnboardingModelStepTest : public OnboardingFlowTest {};

// Before any download the step offers the recommended model; a successful download then loads and
// selects it, runs one vocabulary setup, drops its progress entry and reports started and
// completed with the model's display name.
TEST_F(OnboardingModelStepTest, DownloadsLoadsAndSelectsTheOfferedModel)
{
    auto flow = makeFlow();
    OnboardingModelStep& step = *flow->modelStep();
    EXPECT_EQ(step.state(), "offer");
    EXPECT_EQ(step.downloadTitle(), "Download Whisper Small (English)");
    EXPECT_EQ(step.sizeText(), "466 MB");
    EXPECT_TRUE(step.recommendation().startsWith("We recommend Whisper Small (English)"));

    step.startDownload();
    ASSERT_TRUE(waitUntil([&] { return state->modelSetupState() == ModelSetupState::ready(); }));
    EXPECT_EQ(state->selectedModelId(), "whisper-small.en");
    EXPECT_EQ(state->loadedModelId(), QString("whisper-small.en"));
    EXPECT_EQ(models.vocabularySetups, 1);
    EXPECT_FALSE(state->modelDownloadProgress().contains("whisper-small.en"));
    EXPECT_EQ(step.state(), "downloaded");
    EXPECT_EQ(eventNames(), (QStringList{"onboarding_model_download_started", "onboarding_model_download_completed"}));
    EXPECT_EQ(events.first().properties.value("model"), "Whisper Small (English)");
}

// A failure after a 0.3 progress report ends in failed; a report arriving later must not put a
// progress entry back or change the outcome, and the retry after it reaches ready without a second
// started event.
TEST_F(OnboardingModelStepTest, LateProgressNeverOverwritesTheOutcome)
{
    auto flow = makeFlow();
    models.downloadFailures.insert("whisper-small.en", "The network went away");
    models.downloadReports = {0.3};
    flow->modelStep()->startDownload();
    ASSERT_TRUE(waitUntil([&] { return (state->modelSetupState().kind() == ModelSetupState::Kind::failed); }));
    models.lastProgress(0.9);  // a report that arrives after the end
    waitUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_TRUE((state->modelSetupState().kind() == ModelSetupState::Kind::failed));
    EXPECT_FALSE(state->modelDownloadProgress().contains("whisper-small.en"));
    EXPECT_EQ(events.last().name, "onboarding_model_download_failed");
    EXPECT_EQ(events.last().properties.value("error"), "The network went away");

    events.clear();
    models.downloadFailures.clear();
    flow->modelStep()->startDownload();
    ASSERT_TRUE(waitUntil([&] { return state->modelSetupState() == ModelSetupState::ready(); }));
    EXPECT_FALSE(eventNames().contains("onboarding_model_download_started")) << "a retry is not a new start";
}

// After a failed set-up the last step says no model is ready and how to get
// one, without guessing the cause (a file found in place is not mended by
// going online); once one is ready it is the plain "all set".
TEST_F(OnboardingModelStepTest, TheReadyStepSaysWhenNoSpeechModelIsReady)
{
    auto flow = makeFlow();
    OnboardingModelStep& step = *flow->modelStep();
    // The failure text describes a file found in place, and the ready step must not tell the user
    // to go online for it.
    models.downloadFailures.insert("whisper-small.en", "A file is already at /tmp/ggml-small.en.bin (8 MB), but "
                                                       "Whisper Small (English) is about 466 MB: it is not that model.");
    step.startDownload();
    ASSERT_TRUE(waitUntil([&] { return (state->modelSetupState().kind() == ModelSetupState::Kind::failed); }));
    EXPECT_EQ(step.readyTitle(), "No Speech Model Yet");
    EXPECT_TRUE(step.readyNote().contains("Settings \u2192 Speech")) << step.readyNote().toStdString();
    EXPECT_TRUE(step.readyNote().contains("did not succeed")) << step.readyNote().toStdString();
    EXPECT_FALSE(step.readyNote().contains("online")) << step.readyNote().toStdString();

    models.downloadFailures.clear();
    // The gate holds the scripted download until released, so the state stays downloading long
    // enough to read the ready step's texts mid-download.
    models.downloadGate = std::make_shared<Gate>();
    step.startDownload();
    ASSERT_TRUE(waitUntil([&] { return (state->modelSetupState().kind() == ModelSetupState::Kind::downloading); }));
    EXPECT_EQ(step.readyTitle(), "You're All Set!");
    EXPECT_TRUE(step.readyNote().contains("still being set up")) << step.readyNote().toStdString();
    models.downloadGate->release();
    ASSERT_TRUE(waitUntil([&] { return state->modelSetupState() == ModelSetupState::ready(); }));
    EXPECT_EQ(step.readyTitle(), "You're All Set!");
    EXPECT_TRUE(step.readyNote().isEmpty()) << step.readyNote().toStdString();
}

// The download succeeds but loading fails: completed is followed by failed, and the previously
// selected model stays selected.
TEST_F(OnboardingModelStepTest, ALoadFailureKeepsTheSelection)
{
    const QString before = state->selectedModelId();
    models.loadFailures.insert("whisper-small.en", "Could not load");
    auto flow = makeFlow();
    flow->modelStep()->startDownload();
    ASSERT_TRUE(waitUntil([&] { return (state->modelSetupState().kind() == ModelSetupState::Kind::failed); }));
    EXPECT_EQ(state->selectedModelId(), before);
    EXPECT_EQ(eventNames(), (QStringList{"onboarding_model_download_started", "onboarding_model_download_completed",
                                         "onboarding_model_download_failed"}));
}

TEST_F(OnboardingModelStepTest, ASecondStartJoinsTheRunningDownload)
{
    // A download already running before the flow exists puts the step in "preparing" from the
    // start.
    models.runningDownloads.insert("whisper-small.en");
    auto flow = makeFlow();
    OnboardingModelStep& step = *flow->modelStep();
    EXPECT_EQ(step.state(), "preparing");
    step.startDownload();
    waitUntil([] { return false; }, std::chrono::milliseconds(150));
    EXPECT_FALSE((state->modelSetupState().kind() == ModelSetupState::Kind::failed));
    EXPECT_TRUE(models.downloadCalls.isEmpty()) << "no second download beside the running one";

    // The launch's download finishes.
    models.runningDownloads.clear();
    // Once the running download ends with the model on disk, the step reaches ready and selects it
    // without starting a download of its own.
    models.localModelsOnDisk.insert("whisper-small.en");
    ASSERT_TRUE(waitUntil([&] { return state->modelSetupState() == ModelSetupState::ready(); }));
    EXPECT_EQ(state->selectedModelId(), "whisper-small.en");
    EXPECT_FALSE(eventNames().contains("onboarding_model_download_failed"));
}

// The step's state and texts are derived on each read from the manager and AppState's progress
// map, so changes show without any signal from the test.
TEST_F(OnboardingModelStepTest, StatesFollowTheManagerAndTheProgressMap)
{
    auto flow = makeFlow();
    OnboardingModelStep& step = *flow->modelStep();
    state->setModelDownloadProgress({{"whisper-small.en", 0.0}});
    models.runningDownloads.insert("whisper-small.en");
    EXPECT_EQ(step.state(), "preparing") << "a progress of exactly 0 is no progress";
    state->setModelDownloadProgress({{"whisper-small.en", 0.426}});
    // 0.426 shows as 42%, cut down rather than rounded; the byte counts are rounded to whole MB,
    // 207,700,000 to 208 and 487,600,000 to 488, and an unknown total of -1 drops "of ... MB".
    EXPECT_EQ(step.state(), "progress");
    // The percentage, and the bytes the manager has received once it tells them.
    EXPECT_EQ(step.progressText(), "Downloading Whisper Small (English)...  42%");
    models.receivedBytes.insert("whisper-small.en", DownloadedBytes{207'700'000, 487'600'000});
    EXPECT_EQ(step.progressText(), "Downloading Whisper Small (English)...  42%  (208 MB of 488 MB)");
    models.receivedBytes.insert("whisper-small.en", DownloadedBytes{207'700'000, -1});
    EXPECT_EQ(step.progressText(), "Downloading Whisper Small (English)...  42%  (208 MB)");
    models.receivedBytes.clear();
    state->setModelDownloadProgress({});
    models.runningDownloads.clear();
    models.downloadErrorTexts.insert("whisper-small.en", "Disk full");
    // With no progress entry, no running download and an error text from the manager, the step is
    // failed and shows that text.
    EXPECT_EQ(step.state(), "failed");
    EXPECT_EQ(step.errorText(), "Disk full");
    models.localModelsOnDisk.insert("whisper-small.en");
    // A model on disk wins over the stored error text.
    EXPECT_EQ(step.state(), "downloaded");
}

}  // namespace
