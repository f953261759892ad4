// The Drive mirror while the main window is shown again: a run waiting to
// retry an upload keeps its upload body, against the fake Drive on loopback.
#include "DriveTestSupport.h"

#include "app/DefaultsStore.h"
#include "drive/DriveTempFiles.h"
#include "shell/AppDelegate.h"
#include "shell/StartupWiring.h"
#include "support/SoftwareUpdater.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>

using namespace wendle::test;

namespace {

QStringList uploadBodies()
{
    return QDir(QDir::tempPath())
        .entryList({DriveTempFiles::kUploadPrefix + QStringLiteral("*.") + DriveTempFiles::kUploadExtension},
                   QDir::Files);
}

class DriveAcrossShowings : public DriveFixture {
protected:
    void SetUp() override
    {
        DriveFixture::SetUp();
        shellStore = std::make_unique<DefaultsStore>(QDir(scratchDir()).filePath(QStringLiteral("shell.sqlite3")));
        delegate = std::make_unique<AppDelegate>(*shellStore, std::make_unique<UnavailableUpdater>(), LaunchServices{});
        // The Drive services as the app wires them.
        WiringServices services;
        services.giveDriveSyncState = [this](AppState& state) { service().setAppState(&state); };
        services.cleanupDriveSyncTempFiles = [] { DriveTempFiles::cleanupStaleTempFiles(); };
        services.recoverInterruptedDriveSync = [this] { service().recoverInterruptedSyncIfNeeded(); };
        wiring = std::make_unique<StartupWiring>(state(), *delegate, std::move(services), nullptr);
    }
    void TearDown() override
    {
        DriveFixture::TearDown();
        wiring.reset();
        delegate.reset();
    }

    std::unique_ptr<DefaultsStore> shellStore;
    std::unique_ptr<AppDelegate> delegate;
    std::unique_ptr<StartupWiring> wiring;
};

TEST_F(DriveAcrossShowings, ShowingTheWindowDuringAnUploadRetryWaitLeavesTheRunItsBody)
{
    // A body an earlier process left behind goes at start-up.
    writeFile(QDir(QDir::tempPath()).filePath(DriveTempFiles::kUploadPrefix + QStringLiteral("LEFTOVER.")
                                              + DriveTempFiles::kUploadExtension),
              "stale");
    put(QStringLiteral("Notes/default/A1.json"), R"({"id":"A1"})");
    signInDirectly();
    drive.script(FakeDriveServer::uploads(), {FakeResponse::json(503, "busy")});
    int showingsDuringWaits = 0;
    QStringList bodiesDuringWait;
    clock->duringWait = [&] {
        bodiesDuringWait = uploadBodies();
        // The user opens the window from the tray while the run waits.
        wiring->run();
        ++showingsDuringWaits;
    };

    // The first showing sweeps, then takes up the interrupted run.
    wiring->run();
    EXPECT_TRUE(waitUntil([&] { return service().isSyncActive(); })) << "start-up recovery queued a run";
    waitIdle();

    EXPECT_EQ(showingsDuringWaits, 1);
    EXPECT_EQ(bodiesDuringWait.size(), 1) << "the run's own body, and not the leftover";
    EXPECT_EQ(clock->waits, (QList<std::chrono::milliseconds>{std::chrono::seconds(2)}));
    EXPECT_EQ(state().googleDriveSync().status, GoogleDriveSyncStatus::Synced) << state().googleDriveSync().error.value_or(QString()).toStdString();
    EXPECT_EQ(mirrored().value(QStringLiteral("Notes/default/A1.json")), R"({"id":"A1"})");
    EXPECT_TRUE(uploadBodies().isEmpty()) << "the finished upload removed its body";
}

}  // namespace
