#include "../supportsvc/FakeIngest.h"

#include "app/AppState.h"
#include "app/DefaultsStore.h"
#include "base/WendleLog.h"
#include "shell/AppDelegate.h"
#include "shell/LiveFormatting.h"
#include "shell/LiveServices.h"
#include "shell/StartupWiring.h"
#include "support/SoftwareUpdater.h"
#include "support/TelemetryService.h"
#include "support/TestSupport.h"
#include "textproc/FormattingService.h"

#include <QDir>
#include <QSignalSpy>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A formatting back end that gives every text back as it came and keeps what
// it was asked.
struct EchoingFormatter : FormattingProvider {
    QStringList asked;
    QString id() const override { return QStringLiteral("echo"); }
    QString displayName() const override { return QStringLiteral("Echo"); }
    bool isAvailable() const override { return true; }
    std::optional<QSet<QString>> supportedLanguages() const override { return std::nullopt; }
    QCoro::Task<QString> format(QString text, std::optional<QString>, FormattingCancellation) override
    {
        asked.append(text);
        co_return text;
    }
};

class StartupWiringTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        store = std::make_unique<DefaultsStore>(QDir(wendle::test::scratchDir()).filePath("defaults.sqlite"));
        AppState::Options options;
        options.store = store.get();
        options.services.drawAppIcon = [this](ColorTheme, AppIconStyle) { calls << "drawAppIcon"; };
        appState = std::make_unique<AppState>(std::move(options));
        delegate = std::make_unique<AppDelegate>(*store, std::make_unique<UnavailableUpdater>(), LaunchServices{});

        auto record = [this](const QString& name) { return [this, name](auto&&...) { calls << name; }; };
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
        services.downloadedModels = [this] {
            calls << "models.downloaded";
            return QStringList{"whisper-base", "whisper-small.en"};
        };
        services.refreshCloudProviderKeys = record("cloudKeys.refresh");
        services.ensureModelReady = record("ensureModelReady");
        makeWiring();
        window.setTitle(QStringLiteral("Wendle"));
    }

    void TearDown() override { FormattingService::setShared(nullptr); }

    // A wiring over `services` as they are now.
    void makeWiring()
    {
        wiring = std::make_unique<StartupWiring>(*appState, *delegate, services, [this](std::function<void()> onChange) {
            return QObject::connect(&appearance, &QObject::objectNameChanged, onChange);
        });
    }

    // One showing of the main window's content, with the work it queues.
    QStringList show()
    {
        calls.clear();
        const bool first = !wiring->hasSetUpModelLoading();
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
    WiringServices services;
    std::unique_ptr<StartupWiring> wiring;
    QObject appearance;
    QWindow window;
    QStringList calls;
};

TEST_F(StartupWiringTest, FirstShowingWiresEverythingInOrder)
{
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
    const QString logBefore = WendleLog::tail(1 << 20).value_or(QString());
    for (int reopening = 0; reopening < 3; ++reopening) {
        const QStringList again = show();
        EXPECT_EQ(again, (QStringList{"driveSync.recover", "models.downloaded", "drawAppIcon", "mediaTool.check"}))
            << "the pipeline, detection, file queue and speech defaults are installed once, the keys read once, "
               "and the Drive temp folder swept once";
    }
    EXPECT_EQ(delegate->dictationController(), controller);
    const QString log = WendleLog::tail(1 << 20).value_or(QString());
    EXPECT_EQ(log.count("[App] main window shown") - logBefore.count("[App] main window shown"), 3);
    EXPECT_EQ(log.count("Setting up DictationController"), logBefore.count("Setting up DictationController"));
    EXPECT_EQ(log.count("Installing the shared services"), logBefore.count("Installing the shared services"));
    EXPECT_GT(log.count("[App] bringing the main window forward"),
              logBefore.count("[App] bringing the main window forward"));
}

TEST_F(StartupWiringTest, RetryRequestsRunReadinessOnceTheFirstRunStarted)
{
    wiring->retryModelSetup();
    EXPECT_TRUE(calls.isEmpty()) << "nobody listens before the window first appeared";
    show();
    calls.clear();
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
    appearance.setObjectName("dark");
    ASSERT_TRUE(wendle::test::waitUntil([&] { return appState->appIconRevision() == revision + 1; }));
    EXPECT_EQ(calls, QStringList{"drawAppIcon"}) << "one observation, however often the window showed";
}

TEST_F(StartupWiringTest, StyledWindowIsHandedToTheDelegate)
{
    window.show();
    show();
    window.close();
    EXPECT_EQ(delegate->activationPolicy(), AppDelegate::ActivationPolicy::accessory);
}

TEST_F(StartupWiringTest, TheFirstShowingPutsInPlaceAFormattingStageThatReportsWhileAutoFormatIsOn)
{
    FakeIngest ingest;
    ingest.install(ingest.config());
    TelemetryService::applyChoice(true);
    services.replaceFormattingService = liveWiringServices(nullptr).replaceFormattingService;
    makeWiring();

    show();
    const FormattingService::Options installed = FormattingService::shared().options();
    EXPECT_FALSE(installed.provider) << "no formatting back end ships";
    ASSERT_TRUE(installed.telemetry) << "the shared service was not replaced";

    // The installed switch and sink, with a back end plugged in.
    auto formatter = std::make_shared<EchoingFormatter>();
    FormattingService::Options withBackEnd = installed;
    withBackEnd.provider = formatter;
    FormattingService stage(withBackEnd);
    const QString text = QStringLiteral("we meet at noon");
    EXPECT_EQ(QCoro::waitFor(stage.format(text, QStringLiteral("en"), FormattingKind::live)), text);
    EXPECT_TRUE(formatter->asked.isEmpty()) << "auto-format is off";

    appState->setIsAutoFormatEnabled(true);
    EXPECT_EQ(QCoro::waitFor(stage.format(text, QStringLiteral("en"), FormattingKind::live)), text);
    EXPECT_EQ(formatter->asked, QStringList{text});
    EXPECT_TRUE(wendle::test::waitUntil([&] {
        const QStringList names = ingest.eventNames();
        return names.contains("formatting_invoked") && names.contains("formatting_completed");
    })) << ingest.eventNames().join(", ").toStdString();
    TelemetryService::installClient(nullptr);
}

TEST(LiveFormatting, TheSwitchIsOffOnceTheStateIsGone)
{
    DefaultsStore store(QDir(wendle::test::scratchDir()).filePath("gone.sqlite"));
    AppState::Options options;
    options.store = &store;
    auto state = std::make_unique<AppState>(std::move(options));
    state->setIsAutoFormatEnabled(true);
    const FormattingService::Options formatting = startupFormattingOptions(*state);
    EXPECT_TRUE(formatting.isEnabled());
    state.reset();
    EXPECT_FALSE(formatting.isEnabled());
}

// The app's own state services: switching auto-format on warms up whichever
// formatting service is shared at that moment.
TEST(LiveFormatting, SwitchingAutoFormatOnWarmsUpTheSharedService)
{
    auto formatter = std::make_shared<EchoingFormatter>();
    FormattingService::Options withBackEnd;
    withBackEnd.provider = formatter;
    FormattingService::setShared(std::make_unique<FormattingService>(withBackEnd));

    DefaultsStore store(QDir(wendle::test::scratchDir()).filePath("warm.sqlite"));
    AppState::Options options;
    options.store = &store;
    installLiveAppStateServices(store, options.services);
    AppState state(std::move(options));
    state.setIsAutoFormatEnabled(true);
    EXPECT_TRUE(wendle::test::waitUntil([&] { return !formatter->asked.isEmpty(); }));
    EXPECT_EQ(formatter->asked, QStringList{QStringLiteral("Warm up.")});
    FormattingService::setShared(nullptr);
}

}  // namespace
