// One full mirror run: token, local walk, remote root, the folder and file
// phases on an in-memory manifest, and the manifest stored on success.
#include "drive/DriveSyncService.h"

#include "app/AppState.h"
#include "base/WendleLog.h"
#include "cloud/CancellationToken.h"
#include "drive/DriveErrors.h"
#include "drive/GoogleDriveAPIClient.h"
#include "drive/LocalDriveWalk.h"

#include <QDir>
#include <QElapsedTimer>
#include <QtConcurrent>

#include <QCoro/QCoroFuture>

#include <algorithm>

namespace {

// Name of the top-level Drive folder that is looked up or created when no stored folder id still
// resolves.
const QString kRemoteRootName = QStringLiteral("Wendle");

// Runs the local walk on the global thread pool, off the calling thread; the caller awaits the
// future.
QFuture<LocalDriveScan> collectOffThread(QString root)
{
    return QtConcurrent::run(&LocalDriveWalk::collect, root);
}

QString unreadableText(const QString& relativeFolder)
{
    // An empty relative path means the output folder itself could not be read.
    if (relativeFolder.isEmpty())
        return QStringLiteral("The Wendle output folder could not be read, so nothing was synced or deleted on Google Drive.");
    return QStringLiteral("The folder \"%1\" in the Wendle output folder could not be read, so nothing was synced or "
                          "deleted on Google Drive.")
        .arg(relativeFolder);
}

// Used as the API client's refresher: each call re-reads the stored refresh token and falls back
// to the token the run started with when none is stored.
QCoro::Task<QString> refreshFromStore(QString fallbackToken, GoogleDriveOAuthCredentials credentials,
                                      DriveEndpoints endpoints, QNetworkAccessManager* network,
                                      std::shared_ptr<CancellationToken> cancel)
{
    QFuture<std::optional<QString>> reading = GoogleDriveAuthStore::loadRefreshToken();
    const std::optional<QString> stored = co_await reading;
    const QString refreshToken = stored.value_or(fallbackToken);
    const QString access =
        co_await GoogleDriveOAuthService::refreshAccessToken(refreshToken, credentials, endpoints, network, cancel);
    co_return access;
}

}  // namespace

// self is a QPointer and is re-checked after each co_await, since the service can be destroyed
// while the run is suspended. Apart from those early returns, every path ends in finishRun.
QCoro::Task<> DriveSyncService::syncFolder(QPointer<DriveSyncService> self, RunInputs inputs)
{
    QElapsedTimer clock;
    clock.start();
    if (!self)
        co_return;
    if (!self->m_appState) {
        self->finishRun();
        co_return;
    }
    // Missing OAuth client credentials fail the run before the keyring is read.
    const std::optional<GoogleDriveOAuthCredentials> credentials = GoogleDriveOAuthConfig::credentials();
    if (!credentials) {
        self->failSync(QStringLiteral("Google Drive OAuth client ID or secret is missing."));
        self->finishRun();
        co_return;
    }
    QFuture<GoogleDriveAuthStore::RefreshTokenRead> reading = GoogleDriveAuthStore::readRefreshToken();
    const GoogleDriveAuthStore::RefreshTokenRead read = co_await reading;
    if (!self)
        co_return;
    const std::optional<QString> refreshToken = read.token;
    // With no refresh token, the status is written only if this run is still the current sync for
    // its folder and generation, so a superseded run leaves newer state alone. answered picks
    // between the connect prompt and the keyring text.
    if (!refreshToken) {
        if (self->isCurrentSync(inputs.rootDirectory, inputs.generation)) {
            const bool answered = read.answered;
            self->changeConfig([answered](GoogleDriveSyncConfig& c) {
                c.status = GoogleDriveSyncStatus::Failed;
                c.error = answered ? QStringLiteral("Connect Google Drive to sync the Wendle folder.")
                                   : driveKeyringUnansweredText();
            });
        }
        self->finishRun();
        co_return;
    }

    const SyncContext context{self, inputs.rootDirectory, inputs.config, inputs.generation, inputs.cancel};
    const DriveEndpoints endpoints = self->m_options.endpoints;
    QNetworkAccessManager* network = &self->m_network;
    std::optional<QString> failureText;
    QString failureLog;
    std::optional<QString> goneRemotely;
    bool cancelled = false;
    try {
        // checkCurrent follows each await point, so currency is checked again before the run acts
        // on what it awaited.
        context.checkCurrent();
        const QString accessToken = co_await GoogleDriveOAuthService::refreshAccessToken(
            *refreshToken, *credentials, endpoints, network, inputs.cancel);
        context.checkCurrent();
        const DriveClientContext clientContext{endpoints, network, self->m_options.clock, inputs.cancel};
        // Copied by value into the refresher, so the client's callback does not depend on this
        // coroutine frame.
        const QString fallbackToken = *refreshToken;
        const GoogleDriveOAuthCredentials runCredentials = *credentials;
        const std::shared_ptr<CancellationToken> cancel = inputs.cancel;
        auto client = std::make_shared<GoogleDriveAPIClient>(
            clientContext, accessToken, [fallbackToken, runCredentials, endpoints, network, cancel] {
                return refreshFromStore(fallbackToken, runCredentials, endpoints, network, cancel);
            });

        const LocalDriveScan scan = co_await collectOffThread(inputs.rootDirectory);
        context.checkCurrent();
        // Any unreadable folder stops the run before the remote side is touched, and the message
        // names only the first one listed.
        if (!scan.unreadableFolders.isEmpty())
            throw DriveFileError(unreadableText(scan.unreadableFolders.first()));

        std::optional<QString> remoteRootId;
        // The stored folder id is reused only if Drive still has it. Otherwise a folder named
        // Wendle is looked up, and only if none is found is one created with no parent.
        if (inputs.config.remoteRootFolderId) {
            const bool exists = co_await client->folderExists(*inputs.config.remoteRootFolderId);
            if (exists)
                remoteRootId = inputs.config.remoteRootFolderId;
        }
        if (!remoteRootId) {
            const std::optional<GoogleDriveFile> found = co_await client->findFolderByName(kRemoteRootName);
            if (found) {
                remoteRootId = found->id;
            } else {
                const QString created = co_await client->createFolder(kRemoteRootName, std::nullopt);
                remoteRootId = created;
            }
        }
        context.checkCurrent();

        auto fileManifest = std::make_shared<FileManifest>();
        auto folderManifest = std::make_shared<FolderManifest>();
        // Different ids (none stored, or the stored folder gone) mean the stored manifest belongs
        // to another remote folder. It is cleared and the new id saved, and both phases start from
        // empty manifests.
        if (inputs.config.remoteRootFolderId != remoteRootId) {
            // The stored manifest describes another remote folder.
            self->m_appState->replaceGoogleDriveSyncManifest({}, {}, inputs.rootDirectory);
            self->changeConfig([&](GoogleDriveSyncConfig& c) { c.remoteRootFolderId = remoteRootId; });
        } else if (!inputs.manifestRoot || *inputs.manifestRoot == inputs.rootDirectory) {
            // A stored manifest with no recorded root counts as describing the current folder, so
            // its entries seed the in-memory manifests.
            for (const GoogleDriveSyncedFile& f : std::as_const(inputs.knownFiles))
                fileManifest->insert(f.relativePath, f);
            for (const GoogleDriveSyncedFolder& f : std::as_const(inputs.knownFolders))
                folderManifest->insert(f.relativePath, f);
        }
        // Otherwise the manifest describes another output folder: start empty,
        // so remote files are adopted by name and nothing is deleted.

        QSet<QString> localPaths;
        // Relative paths of all local files, passed to both phases.
        for (const LocalDriveFile& f : scan.files)
            localPaths.insert(f.relativePath);
        // Folders are reconciled before files, and both phases share the same manifest objects, so
        // the file phase sees the folder entries the first phase left.
        co_await reconcileFolders(context, client, scan.files, localPaths, *remoteRootId, fileManifest, folderManifest);
        const FileChangeSummary summary = co_await applyFileChanges(context, client, scan.files, localPaths,
                                                                    *remoteRootId, fileManifest, folderManifest);
        context.checkCurrent();

        // Sorted by relative path so the stored manifest has a stable order, independent of hash
        // iteration.
        QList<GoogleDriveSyncedFile> files = fileManifest->values();
        std::sort(files.begin(), files.end(),
                  [](const auto& a, const auto& b) { return a.relativePath < b.relativePath; });
        QList<GoogleDriveSyncedFolder> folders = folderManifest->values();
        std::sort(folders.begin(), folders.end(),
                  [](const auto& a, const auto& b) { return a.relativePath < b.relativePath; });
        // The manifest and the Synced status are written only after both phases return without
        // throwing.
        self->m_appState->replaceGoogleDriveSyncManifest(files, folders, inputs.rootDirectory);
        self->changeConfig([&](GoogleDriveSyncConfig& c) {
            c.remoteRootFolderId = remoteRootId;
            c.lastSyncCompletedAt = QDateTime::currentDateTimeUtc();
            c.status = GoogleDriveSyncStatus::Synced;
            c.error.reset();
        });
        self->m_appState->setGoogleDriveSyncProgress(std::nullopt);
        WendleLog::log(QStringLiteral("[DriveSync] Synced (%1) in %2s — %3 local, %4 uploaded, %5 deleted")
                           .arg(inputs.reason, QString::number(clock.elapsed() / 1000.0, 'f', 2))
                           .arg(scan.files.size())
                           .arg(summary.uploaded)
                           .arg(summary.deleted));
    } catch (const DriveCancelled&) {
        cancelled = true;
    } catch (const DriveRemoteItemGone& error) {
        // This handler sits ahead of the DriveError one. C++ takes the first matching handler, so
        // a more specific type must come first to reach its own branch.
        failureText = error.userText();
        failureLog = error.logText();
        goneRemotely = error.relativePath();
    } catch (const DriveError& error) {
        failureText = error.userText();
        failureLog = error.logText();
    }
    if (!self)
        co_return;
    // Only the current run writes its failure or cancellation; a stale run just finishes.
    // Cancellation returns to Pending with no error, while a failure first drops stored entries
    // under the path gone on Drive.
    if ((cancelled || failureText) && self->isCurrentSync(inputs.rootDirectory, inputs.generation)) {
        if (cancelled) {
            self->changeConfig([](GoogleDriveSyncConfig& c) {
                c.status = GoogleDriveSyncStatus::Pending;
                c.error.reset();
            });
            self->m_appState->setGoogleDriveSyncProgress(std::nullopt);
        } else {
            if (goneRemotely)
                self->forgetStoredEntriesUnder(*goneRemotely);
            self->failSync(*failureText);
            WendleLog::log(QStringLiteral("[DriveSync] Sync failed after %1s: %2")
                               .arg(QString::number(clock.elapsed() / 1000.0, 'f', 2), failureLog));
        }
    }
    self->finishRun();
}

void DriveSyncService::forgetStoredEntriesUnder(const QString& relativePath)
{
    // The trailing slash spares siblings that share a prefix: for "a/b" it removes "a/b" and
    // "a/b/c.txt" but keeps "a/bc".
    const QString below = relativePath + QLatin1Char('/');
    const auto gone = [&](const QString& path) { return path == relativePath || path.startsWith(below); };
    QList<GoogleDriveSyncedFile> files = m_appState->googleDriveSyncedFiles();
    files.removeIf([&](const GoogleDriveSyncedFile& f) { return gone(f.relativePath); });
    QList<GoogleDriveSyncedFolder> folders = m_appState->googleDriveSyncedFolders();
    folders.removeIf([&](const GoogleDriveSyncedFolder& f) { return gone(f.relativePath); });
    m_appState->replaceGoogleDriveSyncManifest(files, folders);
}
