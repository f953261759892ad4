/*
 * Tests the startup wiring that runs each time the main window's content is shown, by handing it
 * recorders that append a service's name to `calls` instead of doing the work. The fixture builds
 * a defaults store in the scratch folder, an app state and a delegate, then gives the recorders
 * and an appearance hook to StartupWiring. `show()` clears the record, runs the wiring, and waits
 * for one windowStyled signal and, on the first showing only, for the readiness call. The tests
 * then compare the recorded order and the state left in the app state, delegate and log.
 */
#include "app/AppState.h"
#include "app/DefaultsStore.h"
#include "base/WendleLog.h"
#include "shell/AppDelegate.h"
#include "shell/StartupWiring.h"
#include "support/SoftwareUpdater.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QSignalSpy>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>

namespace {

class StartupWiringTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        store = std::make_unique<DefaultsStore>(QDir(wendle::test::scratchDir()).filePath("defaults.sqlite"));
        AppState::Options options;
        options.store = store.get();
        // The icon redraw goes through the app state's own options, so it lands in the same list
        // as the wiring's calls and its position in the order can be checked.
        options.services.drawAppIcon = [this](ColorTheme, AppIconStyle) { calls << "drawAppIcon"; };
        appState = std::make_unique<AppState>(std::move(options));
        delegate = std::make_unique<AppDelegate>(*store, std::make_unique<UnavailableUpdater>(), LaunchServices{});

        // Makes a recorder that accepts any arguments and only appends `name`, so one helper fits
        // services of every signature.
        auto record = [this](const QString& name) { return [this, name](auto&&...) { calls << name; }; };
        WiringServices services;
        // The pointer handed out here is what the reopening test compares later to prove the
        // controller is created once.
        services.createDictationController = [this](AppState&) -> QObject* {
            calls << "dictation.create";
            return new QObject;
        };
        services.giveUpdateDriverState = record("updateDriver.appState");
        services.setUpFileTranscription = record("fileTranscription.setup");
        services.installMeetingPipeline = record("meetingPipeline.install");
        services.giveDriveSyncState = record("driveSync.appState");
        services.cleanupDriveSyncTempFiles = record("driveSync.cleanup");
        services.recoverInterruptedDriveSync = record("driveSync.recover");
        services.installMeetingDetection = record("meetingDetection.install");
        services.replaceFormattingService = record("formatting.replace");
        services.checkMediaToolUpdate = record("mediaTool.check");
        services.hydrateTTSDefaults = record("tts.hydrate");
        // The first test expects exactly these two ids in the app state's downloaded set, so the
        // wiring copies this list into it.
        services.downloadedModels = [this] {
            calls << "models.downloaded";
            return QStringList{"whisper-base", "whisper-small.en"};
        };
        services.refreshCloudProviderKeys = record("cloudKeys.refresh");
        services.ensureModelReady = record("ensureModelReady");
        // The last argument is the appearance hook: the wiring passes its change handler and gets
        // the connection back. Renaming `appearance` then counts as an appearance change.
        wiring = std::make_unique<StartupWiring>(*appState, *delegate, std::move(services),
                                                 [this](std::function<void()> onChange) {
                                                     return QObject::connect(&appearance, &QObject::objectNameChanged,
                                                                             onChange);
                                                 });
        window.setTitle(QStringLiteral("Wendle"));
    }

    // One showing of the main window's content, with the work it queues.
    QStringList show()
    {
        calls.clear();
        // Read before run: the first run sets up model loading, after which this flag would read
        // true and the wait below would be skipped wrongly.
        const bool first = !wiring->hasSetUpModelLoading();
        // A fresh spy per showing, so a count of exactly 1 means this run styled the window once.
        QSignalSpy styled(wiring.get(), &StartupWiring::windowStyled);
        wiring->run();
        EXPECT_TRUE(wendle::test::waitUntil([&] { return styled.count() == 1; }));
        // The first showing queues the readiness run after the styling.
        EXPECT_TRUE(wendle::test::waitUntil([&] { return !first || calls.contains("ensureModelReady"); }));
        return calls;
    }

    std::unique_ptr<DefaultsStore> store;
    std::unique_ptr<AppState> appState;
    std::unique_ptr<AppDelegate> delegate;
    std::unique_ptr<StartupWiring> wiring;
    QObject appearance;
    QWindow window;
    QStringList calls;
};

TEST_F(StartupWiringTest, FirstShowingWiresEverythingInOrder)
{
    // Read before the first showing, which must raise the revision by exactly one through the
    // single drawAppIcon call.
    const qint64 revision = appState->appIconRevision();
    const QStringList first = show();
    EXPECT_EQ(first, (QStringList{"updateDriver.appState", "dictation.create", "fileTranscription.setup",
                                  "meetingPipeline.install", "driveSync.appState", "driveSync.cleanup",
                                  "driveSync.recover", "meetingDetection.install", "formatting.replace",
                                  "cloudKeys.refresh", "models.downloaded", "drawAppIcon", "tts.hydrate", "mediaTool.check",
                                  "ensureModelReady"}));
    EXPECT_EQ(appState->downloadedModelIds(), (QSet<QString>{"whisper-base", "whisper-small.en"}));
    EXPECT_EQ(appState->appIconRevision(), revision + 1);
    EXPECT_EQ(delegate->appState(), appState.get());
    EXPECT_NE(delegate->dictationController(), nullptr);
    EXPECT_TRUE(wiring->hasInstalledServices());
    EXPECT_TRUE(wiring->hasSetUpFormatting());
    EXPECT_TRUE(wiring->hasSetUpModelLoading());
}

TEST_F(StartupWiringTest, ReopeningOnlyRefreshesAndInstallsNothingAgain)
{
    show();
    QObject* controller = delegate->dictationController();
    // Keeps up to 1 << 20 = 1048576 characters of the log's end. Counts are compared as
    // differences from this snapshot because the log may already hold lines from earlier tests.
    const QString logBefore = WendleLog::tail(1 << 20).value_or(QString());
    for (int reopening = 0; reopening < 3; ++reopening) {
        const QStringList again = show();
        EXPECT_EQ(again, (QStringList{"driveSync.recover", "models.downloaded", "drawAppIcon", "mediaTool.check"}))
            << "the pipeline, detection, file queue and speech defaults are installed once, the keys read once, "
               "and the Drive temp folder swept once";
    }
    EXPECT_EQ(delegate->dictationController(), controller);
    const QString log = WendleLog::tail(1 << 20).value_or(QString());
    // Three reopenings give exactly three appear lines, while the controller and services lines
    // must not grow at all.
    EXPECT_EQ(log.count("MainWindowView onAppear") - logBefore.count("MainWindowView onAppear"), 3);
    EXPECT_EQ(log.count("Setting up DictationController"), logBefore.count("Setting up DictationController"));
    EXPECT_EQ(log.count("Installing the shared services"), logBefore.count("Installing the shared services"));
    EXPECT_GT(log.count("Activation policy \u2192 regular (Dock icon visible)"),
              logBefore.count("Activation policy \u2192 regular (Dock icon visible)"));
}

TEST_F(StartupWiringTest, RetryRequestsRunReadinessOnceTheFirstRunStarted)
{
    // Before any run, a retry must do nothing.
    wiring->retryModelSetup();
    EXPECT_TRUE(calls.isEmpty()) << "nobody listens before the window first appeared";
    show();
    calls.clear();
    // No wait is needed here: after the first showing, each retry records its readiness call
    // before it returns, so two retries give two entries.
    wiring->retryModelSetup();
    wiring->retryModelSetup();
    EXPECT_EQ(calls, (QStringList{"ensureModelReady", "ensureModelReady"}));
}

TEST_F(StartupWiringTest, AppearanceChangesRedrawTheAppIconThroughOneObservation)
{
    show();
    show();
    const qint64 revision = appState->appIconRevision();
    calls.clear();
    // Emits objectNameChanged, which the hook at construction connected. After two showings only
    // one drawAppIcon may follow, so the wiring observes once.
    appearance.setObjectName("dark");
    ASSERT_TRUE(wendle::test::waitUntil([&] { return appState->appIconRevision() == revision + 1; }));
    EXPECT_EQ(calls, QStringList{"drawAppIcon"}) << "one observation, however often the window showed";
}

TEST_F(StartupWiringTest, StyledWindowIsHandedToTheDelegate)
{
    // The window is shown before the wiring runs and closed afterwards; the delegate must then
    // have switched to the accessory policy.
    window.show();
    show();
    window.close();
    EXPECT_EQ(delegate->activationPolicy(), AppDelegate::ActivationPolicy::accessory);
}

}  // namespace
