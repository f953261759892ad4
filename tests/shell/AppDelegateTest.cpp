/*
 * Runs whole launches of AppDelegate against a DefaultsStore in the scratch folder, which keeps
 * its flags and last version from one launch to the next. launch() builds a new delegate with a
 * ScriptedUpdater and recording services, calls applicationDidFinishLaunching and waits for
 * launchBackgroundWorkFinished. Each test therefore checks a launch that has fully finished: the
 * order and thread of each service call, the updater settings, version-change reports, the
 * observed window and the log.
 */
#include "app/AppState.h"
#include "app/DefaultsStore.h"
#include "base/WendleLog.h"
#include "shell/AppDelegate.h"
#include "support/TestSupport.h"

#include "ScriptedUpdater.h"

#include <QCoreApplication>
#include <QDir>
#include <QMutex>
#include <QThread>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>

namespace {

class AppDelegateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        store = std::make_unique<DefaultsStore>(QDir(wendle::test::scratchDir()).filePath("defaults.sqlite"));
        // Every test starts at version 1.3.0; tests that need another version set it before their
        // launch.
        QCoreApplication::setApplicationVersion(QStringLiteral("1.3.0"));
    }

    // One launch of the app: a new delegate over the same stored defaults.
    std::unique_ptr<AppDelegate> launch(bool updaterStarts = true)
    {
        // The call lists are cleared for each launch, but updates is not, so version reports add
        // up over all launches of one test.
        mainThreadCalls.clear();
        backgroundCalls.clear();
        updaterCalls.clear();
        // Each service is given a callback that files its name under the main or background list,
        // depending on the thread it runs on; the mutex is there because background calls come
        // from another thread.
        auto record = [this](const QString& name) {
            return [this, name] {
                QMutexLocker lock(&mutex);
                (QThread::currentThread() == qApp->thread() ? mainThreadCalls : backgroundCalls) << name;
            };
        };
        LaunchServices services;
        services.initializeTelemetry = record("telemetry.initialize");
        services.appLaunched = record("telemetry.appLaunched");
        services.migrateProviderKeys = record("keys.migrate");
        services.warmUpGrammar = record("grammar.warmUp");
        services.pruneDictationClips = record("clips.prune");
        services.sweepTTSTempFiles = record("tts.sweep");
        services.validateProviderKeys = record("keys.validate");
        services.dictationClipsPruned = record("clips.pruned");
        services.applyAPIServerConfig = record("api.applyConfig");
        services.updateApplied = [this](const QString& from, const QString& to) { updates << from + "->" + to; };
        auto delegate = std::make_unique<AppDelegate>(
            *store, std::make_unique<ScriptedUpdater>(&updaterCalls, updaterStarts), std::move(services));
        bool backgroundDone = false;
        // Connected before applicationDidFinishLaunching so the finished signal cannot be missed;
        // the wait below then makes sure the background calls are recorded.
        QObject::connect(delegate.get(), &AppDelegate::launchBackgroundWorkFinished, [&] { backgroundDone = true; });
        delegate->applicationDidFinishLaunching();
        EXPECT_TRUE(wendle::test::waitUntil([&] { return backgroundDone; }));
        return delegate;
    }

    // Reads the log's tail with a limit of 1 << 20 (1048576), or an empty string when tail gives
    // nothing.
    QString log() const { return WendleLog::tail(1 << 20).value_or(QString()); }

    std::unique_ptr<DefaultsStore> store;
    // Guards mainThreadCalls and backgroundCalls, which callbacks append to from both threads.
    QMutex mutex;
    QStringList mainThreadCalls;
    QStringList backgroundCalls;
    QStringList updaterCalls;
    QStringList updates;
};

TEST_F(AppDelegateTest, LaunchSequenceRunsInOrderWithItsBackgroundPart)
{
    const auto delegate = launch();
    EXPECT_EQ(mainThreadCalls, (QStringList{"telemetry.initialize", "telemetry.appLaunched", "keys.migrate",
                                            "grammar.warmUp", "api.applyConfig", "clips.pruned", "keys.validate"}))
        << "the pruned clips are told on the main thread, after the pruning";
    EXPECT_EQ(backgroundCalls, (QStringList{"clips.prune", "tts.sweep"}));
    EXPECT_EQ(AppDelegate::shared(), delegate.get());
    EXPECT_TRUE(log().contains("[App] started; running the launch tasks"));
}

TEST_F(AppDelegateTest, AutomaticDownloadsAreSwitchedOnOnceAndChecksEveryLaunch)
{
    launch();
    // The first launch turns checks and downloads on and stores didApplyAutoUpdateDefault; with
    // that flag stored, the second launch sets only checks.
    EXPECT_EQ(updaterCalls, (QStringList{"start", "checks=1", "downloads=1"}));
    EXPECT_EQ(store->storedBool("didApplyAutoUpdateDefault"), true);
    EXPECT_TRUE(log().contains("Auto-update default applied: automaticallyDownloadsUpdates=true"));

    launch();
    EXPECT_EQ(updaterCalls, (QStringList{"start", "checks=1"})) << "the user's own choice stands";
}

TEST_F(AppDelegateTest, UpdaterThatFailsToStartIsLoggedAndTheLaunchGoesOn)
{
    // With updaterStarts false, the updater records only "start", the flag stays unstored and the
    // remaining launch tasks still run.
    launch(false);
    EXPECT_EQ(updaterCalls, QStringList{"start"});
    EXPECT_FALSE(store->contains("didApplyAutoUpdateDefault"));
    EXPECT_TRUE(log().contains("failed to start: feed unreachable"));
    EXPECT_TRUE(mainThreadCalls.contains("api.applyConfig"));
}

TEST_F(AppDelegateTest, AppliedUpdateIsReportedOncePerVersionChange)
{
    struct Step {
        QString version;
        QStringList expectedUpdates;
    };
    // Trace: launch one stores 1.2.0 with nothing stored before, so no report; launch two matches
    // it; launch three finds 1.2.0 stored against 1.3.0 and reports once; launch four matches
    // again, and the list keeps its single entry.
    const Step steps[] = {
        {"1.2.0", {}},                       // first launch only stores its version
        {"1.2.0", {}},                       // same version: nothing
        {"1.3.0", {"1.2.0->1.3.0"}},         // after an update
        {"1.3.0", {"1.2.0->1.3.0"}},         // and only once
    };
    for (const Step& step : steps) {
        QCoreApplication::setApplicationVersion(step.version);
        launch();
        EXPECT_EQ(updates, step.expectedUpdates) << step.version.toStdString();
        EXPECT_EQ(store->string("lastLaunchedAppVersion"), step.version);
    }
}

TEST_F(AppDelegateTest, EmptyStoredVersionSendsNoReport)
{
    // An empty version is stored as empty, so the 2.0.0 launch after it has no earlier version to
    // report from.
    QCoreApplication::setApplicationVersion(QString());
    launch();
    EXPECT_EQ(store->string("lastLaunchedAppVersion"), QString());
    QCoreApplication::setApplicationVersion(QStringLiteral("2.0.0"));
    launch();
    EXPECT_TRUE(updates.isEmpty());
}

TEST_F(AppDelegateTest, ClosingTheObservedWindowMovesTheAppToTheTray)
{
    const auto delegate = launch();
    QWindow first;
    first.setTitle(QStringLiteral("Wendle"));
    QWindow second;
    first.show();
    second.show();
    delegate->observeWindowClose(&first);
    // Only the first window is observed, so hiding the second leaves the policy regular.
    delegate->observeWindowClose(&second);  // only the first window given is observed

    second.hide();
    EXPECT_EQ(delegate->activationPolicy(), AppDelegate::ActivationPolicy::regular);
    first.close();
    EXPECT_EQ(delegate->activationPolicy(), AppDelegate::ActivationPolicy::accessory);
    EXPECT_TRUE(log().contains("[App] running in the background (main window hidden)"));

    // A later launch while nothing is visible shows the window again.
    delegate->applicationShouldHandleReopen(false);
    EXPECT_EQ(delegate->activationPolicy(), AppDelegate::ActivationPolicy::regular);
    EXPECT_TRUE(first.isVisible());
}

TEST_F(AppDelegateTest, CheckForUpdatesLogsAndAsksTheUpdater)
{
    const auto delegate = launch();
    // Cleared so that only the manual check is recorded.
    updaterCalls.clear();
    delegate->checkForUpdates();
    EXPECT_EQ(updaterCalls, QStringList{"check"});
    EXPECT_TRUE(log().contains("Check for Updates: canCheck=true"));
}

}  // namespace
