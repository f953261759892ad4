// First phase of a run: the remote folder tree follows the local folders that
// hold files. A vanished folder beside a new one is renamed rather than
// deleted and re-uploaded.
#include "drive/DrivePaths.h"
#include "drive/DriveSyncService.h"
#include "drive/DriveWireTypes.h"
#include "drive/GoogleDriveAPIClient.h"

#include <algorithm>

namespace {

// Lists the manifest folders for which DrivePaths::folderHoldsFile is false against the current
// local paths.
QStringList staleFolders(const QList<QString>& keys, const QSet<QString>& localPaths)
{
    QStringList stale;
    for (const QString& key : keys) {
        if (!DrivePaths::folderHoldsFile(key, localPaths))
            stale.append(key);
    }
    return stale;
}

}  // namespace

// Creates, finds or renames a remote folder for each needed folder, then deletes the stored
// folders left without local files. Both manifests are changed in place, so applyFileChanges sees
// the new ids and paths.
QCoro::Task<> DriveSyncService::reconcileFolders(SyncContext context, std::shared_ptr<GoogleDriveAPIClient> client,
                                                 QList<LocalDriveFile> localFiles, QSet<QString> localPaths,
                                                 QString remoteRootId, std::shared_ptr<FileManifest> fileManifest,
                                                 std::shared_ptr<FolderManifest> folderManifest)
{
    const QSet<QString> neededSet = DrivePaths::computeNeededParentPaths(localFiles);
    // Rename sources are taken from the stale folders before any change, sorted so the choice does
    // not depend on hash order.
    QStringList candidates = staleFolders(folderManifest->keys(), localPaths);
    std::sort(candidates.begin(), candidates.end());
    // Each stale folder can be the source of at most one rename.
    QSet<QString> claimed;

    QStringList needed(neededSet.begin(), neededSet.end());
    // Shortest first, so a parent is in the manifest before its children look up its id: Notes (5)
    // before Notes/2024 (10).
    std::sort(needed.begin(), needed.end(), [](const QString& a, const QString& b) {
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    for (const QString& folder : std::as_const(needed)) {
        context.checkCurrent();
        // Folders already stored are skipped, including those moved there when a parent was
        // renamed.
        if (folderManifest->contains(folder))
            continue;
        const QString parent = DrivePaths::parentPath(folder);
        const QString name = DrivePaths::lastComponent(folder);

        QString renameSource;
        // Takes the first unclaimed stale sibling. If Notes/Old is gone and Notes/New is needed,
        // Notes/Old is renamed and its files keep their ids under Notes/New, so unchanged files
        // are not uploaded again.
        for (const QString& candidate : std::as_const(candidates)) {
            if (!claimed.contains(candidate) && DrivePaths::parentPath(candidate) == parent) {
                renameSource = candidate;
                break;
            }
        }
        if (!renameSource.isEmpty()) {
            const QString id = folderManifest->value(renameSource).driveFolderId;
            co_await client->renameFolder(id, name);
            rekeyManifestUnderRename(renameSource, folder, id, *fileManifest, *folderManifest);
            claimed.insert(renameSource);
            continue;
        }

        const auto parentEntry = folderManifest->constFind(parent);
        // Top-level folders and folders whose parent is unknown go under the remote root.
        const QString parentId = parent.isEmpty() || parentEntry == folderManifest->constEnd()
                                     ? remoteRootId
                                     : parentEntry->driveFolderId;
        // A same-named, untrashed folder already under the parent is reused instead of creating a
        // duplicate.
        const std::optional<GoogleDriveFile> existing =
            co_await client->findChild(name, parentId, kDriveFolderMimeType, false);
        QString id;
        if (existing) {
            id = existing->id;
        } else {
            const QString created = co_await client->createFolder(name, parentId);
            id = created;
        }
        folderManifest->insert(folder, GoogleDriveSyncedFolder{folder, id});
    }

    // Recomputed after the renames, so the renamed sources, now under new keys, are not deleted.
    QStringList doomed = staleFolders(folderManifest->keys(), localPaths);
    // Longest first, so children are deleted before their parents.
    std::sort(doomed.begin(), doomed.end(), [](const QString& a, const QString& b) {
        return a.size() != b.size() ? a.size() > b.size() : a < b;
    });
    for (const QString& folder : std::as_const(doomed)) {
        context.checkCurrent();
        const auto entry = folderManifest->constFind(folder);
        if (entry == folderManifest->constEnd())
            continue;
        const QString id = entry->driveFolderId;
        // A folder already gone on Drive counts as deleted, since deleteFile accepts 404.
        co_await client->deleteFile(id);
        folderManifest->remove(folder);
    }
}

// Moves the renamed folder and every folder and file key under oldPrefix/ to the same suffix under
// newPrefix, keeping ids. With Notes/Old to Notes/New, Notes/Old/x.txt becomes Notes/New +
// "/x.txt". The loops walk copies because they remove and insert while iterating.
void DriveSyncService::rekeyManifestUnderRename(const QString& oldPrefix, const QString& newPrefix,
                                                const QString& renamedFolderId, FileManifest& fileManifest,
                                                FolderManifest& folderManifest)
{
    folderManifest.remove(oldPrefix);
    folderManifest.insert(newPrefix, GoogleDriveSyncedFolder{newPrefix, renamedFolderId});
    // The slash keeps a sibling such as Notes/Older from being moved.
    const QString below = oldPrefix + QLatin1Char('/');
    const FolderManifest folders = folderManifest;
    for (auto it = folders.cbegin(); it != folders.cend(); ++it) {
        if (!it.key().startsWith(below))
            continue;
        const QString moved = newPrefix + it.key().mid(oldPrefix.size());
        folderManifest.remove(it.key());
        folderManifest.insert(moved, GoogleDriveSyncedFolder{moved, it->driveFolderId});
    }
    const FileManifest files = fileManifest;
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        if (!it.key().startsWith(below))
            continue;
        const QString moved = newPrefix + it.key().mid(oldPrefix.size());
        GoogleDriveSyncedFile entry = it.value();
        entry.relativePath = moved;
        fileManifest.remove(it.key());
        fileManifest.insert(moved, entry);
    }
}
