// A second app process for the resume test: opens the store of a test,
// runs the drive mirror's start-up steps, optionally asks for a run, and
// exits once no run is active.
//   drive_sync_child <folder> recover|sync
#include "app/AppState.h"
#include "app/DefaultsStore.h"
#include "drive/DriveSyncService.h"
#include "drive/DriveTempFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QTimer>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3)
        return 2;
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const bool requestRun = QByteArray(argv[2]) == "sync";

    DefaultsStore store(QDir(folder).filePath(QStringLiteral("defaults.sqlite3")));
    AppState::Options options;
    options.store = &store;
    options.documentsDirectory = QDir(folder).filePath(QStringLiteral("Documents"));
    options.personalDictionaryPath = QDir(folder).filePath(QStringLiteral("dictionary.json"));
    AppState state(std::move(options));

    DriveSyncService service(DriveSyncOptions{});
    service.setAppState(&state);
    DriveTempFiles::cleanupStaleTempFiles();
    service.recoverInterruptedSyncIfNeeded();
    if (requestRun)
        service.queueFullSync(QStringLiteral("manual"));

    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        // Start-up recovery reads the sign-in first, and only then starts its run.
        const GoogleDriveSyncStatus status = state.googleDriveSync().status;
        if (!service.isSyncActive() && status != GoogleDriveSyncStatus::Pending
            && status != GoogleDriveSyncStatus::Syncing)
            app.quit();
    });
    poll.start(20);
    app.exec();
    return state.googleDriveSync().status == GoogleDriveSyncStatus::Synced ? 0 : 1;
}
