#pragma once

#include "drive/DriveEndpoints.h"
#include "drive/GoogleDriveOAuth.h"
#include "drive/records/DriveSyncRecords.h"

#include <QHash>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class AppState;
class CancellationToken;
class CloudClock;
class GoogleDriveAPIClient;

// The three usage events of the mirror; empty functions send nothing.
struct DriveTelemetry {
    std::function<void()> connected;
    std::function<void(const QString& reason)> connectFailed;
    std::function<void()> disconnected;
};

struct DriveSyncOptions {
    DriveEndpoints endpoints = DriveEndpoints::fromEnvironment();
    // Opens the sign-in page in the user's browser; false when it could not.
    std::function<bool(const QUrl&)> openBrowser;
    std::chrono::milliseconds signInTimeout{std::chrono::seconds(180)};
    // Waits between Drive retries; the system clock when none.
    std::shared_ptr<CloudClock> clock;
    DriveTelemetry telemetry;
};

// The one-way mirror of the output folder's "Meetings", "Transcriptions" and
// "Notes" to a folder "Wendle" on Google Drive. One run at a time; requests
// during a run fold into one follow-up run with the latest reason. Lives on
// the main thread; runs and sign-ins are coroutines there.
class DriveSyncService : public QObject {
    Q_OBJECT
public:
    explicit DriveSyncService(DriveSyncOptions options, QObject* parent = nullptr);
    ~DriveSyncService() override;

    // The app's instance: Google's hosts (or the environment's), the desktop
    // browser, the system clock.
    static DriveSyncService& shared();
    static void setSharedTelemetry(DriveTelemetry telemetry);

    void setAppState(AppState* state);
    void queueFullSync(const QString& reason);
    void connectGoogleDrive();
    void disconnectGoogleDrive();
    void recoverInterruptedSyncIfNeeded();

    bool isSyncActive() const { return m_syncActive; }
    bool isSignInActive() const { return m_authCancel != nullptr; }

    // What the phases of one run share.
    struct SyncContext {
        QPointer<DriveSyncService> service;
        QString rootDirectory;
        GoogleDriveSyncConfig config;
        qint64 generation = 0;
        std::shared_ptr<CancellationToken> cancel;

        // Throws DriveCancelled when the run was cancelled or is no longer current.
        void checkCurrent() const;
    };
    struct FileChangeSummary {
        qint64 uploaded = 0;
        qint64 deleted = 0;
    };
    using FileManifest = QHash<QString, GoogleDriveSyncedFile>;
    using FolderManifest = QHash<QString, GoogleDriveSyncedFolder>;

    static QCoro::Task<> reconcileFolders(SyncContext context, std::shared_ptr<GoogleDriveAPIClient> client,
                                          QList<LocalDriveFile> localFiles, QSet<QString> localPaths,
                                          QString remoteRootId, std::shared_ptr<FileManifest> fileManifest,
                                          std::shared_ptr<FolderManifest> folderManifest);
    static void rekeyManifestUnderRename(const QString& oldPrefix, const QString& newPrefix,
                                         const QString& renamedFolderId, FileManifest& fileManifest,
                                         FolderManifest& folderManifest);
    static QCoro::Task<FileChangeSummary> applyFileChanges(SyncContext context,
                                                           std::shared_ptr<GoogleDriveAPIClient> client,
                                                           QList<LocalDriveFile> localFiles, QSet<QString> localPaths,
                                                           QString remoteRootId,
                                                           std::shared_ptr<FileManifest> fileManifest,
                                                           std::shared_ptr<FolderManifest> folderManifest);

signals:
    // A run reached its final step (whatever its outcome).
    void syncEnded();

private:
    struct RunInputs {
        QString rootDirectory;
        GoogleDriveSyncConfig config;
        QList<GoogleDriveSyncedFile> knownFiles;
        QList<GoogleDriveSyncedFolder> knownFolders;
        std::optional<QString> manifestRoot;
        qint64 generation = 0;
        QString reason;
        std::shared_ptr<CancellationToken> cancel;
    };

    static QCoro::Task<> syncFolder(QPointer<DriveSyncService> self, RunInputs inputs);
    static QCoro::Task<> recoverInterruptedSync(QPointer<DriveSyncService> self);
    // Whether the mirror is on and a run was left pending or unfinished, with none active now.
    bool hasInterruptedSync() const;
    static QCoro::Task<> signIn(QPointer<DriveSyncService> self, GoogleDriveOAuthCredentials credentials,
                                qint64 generation, std::shared_ptr<CancellationToken> cancel);
    void startRun(const QString& reason);
    void finishRun();
    void failSync(const QString& message);
    // Drops the stored manifest entries at and below a path whose remote item is gone.
    void forgetStoredEntriesUnder(const QString& relativePath);
    bool isCurrentSync(const QString& rootDirectory, qint64 generation) const;
    void changeConfig(const std::function<void(GoogleDriveSyncConfig&)>& change);
    void revokeQuietly(const QString& token, bool logFailure);
    // Says on the card, after each run, when the sign-in Google renewed is
    // kept only until the app quits; takes the line away once it is stored.
    void showUnsavedSignIn();

    DriveSyncOptions m_options;
    QNetworkAccessManager m_network;
    QPointer<AppState> m_appState;
    bool m_syncActive = false;
    std::shared_ptr<CancellationToken> m_syncCancel;
    std::shared_ptr<CancellationToken> m_authCancel;
    qint64 m_authGeneration = 0;
    qint64 m_syncGeneration = 0;
    std::optional<QString> m_pendingResyncReason;
    // The line showUnsavedSignIn put on the card, while it is there.
    std::optional<QString> m_unsavedSignInHint;
};
