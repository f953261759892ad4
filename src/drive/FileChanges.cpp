// Second phase of a run: remote files of deleted local files go, new and
// changed local files (by modification time and size) are uploaded.
#include "app/AppState.h"
#include "drive/DriveErrors.h"
#include "drive/DrivePaths.h"
#include "drive/DriveSyncService.h"
#include "drive/GoogleDriveAPIClient.h"

#include <algorithm>

// Deletes first, then uploads, with progress reported after each step; the manifests are changed
// in place as each step succeeds. Returns zero counts when the service or its AppState is gone.
QCoro::Task<DriveSyncService::FileChangeSummary> DriveSyncService::applyFileChanges(
    SyncContext context, std::shared_ptr<GoogleDriveAPIClient> client, QList<LocalDriveFile> localFiles,
    QSet<QString> localPaths, QString remoteRootId, std::shared_ptr<FileManifest> fileManifest,
    std::shared_ptr<FolderManifest> folderManifest)
{
    FileChangeSummary summary;
    if (!context.service || !context.service->m_appState)
        co_return summary;

    // Any manifest entry whose path is no longer local is deleted remotely; sorting by path makes
    // the order independent of hash order.
    QList<GoogleDriveSyncedFile> deletions;
    for (const GoogleDriveSyncedFile& entry : std::as_const(*fileManifest)) {
        if (!localPaths.contains(entry.relativePath))
            deletions.append(entry);
    }
    std::sort(deletions.begin(), deletions.end(),
              [](const auto& a, const auto& b) { return a.relativePath < b.relativePath; });
    QList<LocalDriveFile> uploads;
    // A file is uploaded when it is new to the manifest or its modification time or byte count
    // differs; contents are not compared.
    for (const LocalDriveFile& file : std::as_const(localFiles)) {
        const auto entry = fileManifest->constFind(file.relativePath);
        if (entry == fileManifest->constEnd() || entry->modifiedAt != file.modifiedAt
            || entry->byteCount != file.byteCount)
            uploads.append(file);
    }
    // Both lists count toward the total, e.g. 2 deletions and 3 uploads report 0 of 5, then 1
    // through 5.
    const qint64 total = deletions.size() + uploads.size();
    qint64 processed = 0;
    context.service->m_appState->setGoogleDriveSyncProgress(GoogleDriveSyncProgress{0, total});

    for (const GoogleDriveSyncedFile& entry : std::as_const(deletions)) {
        context.checkCurrent();
        const QString id = entry.driveFileId;
        co_await client->deleteFile(id);
        // Checked again after the await, so a run cancelled during the request stops before the
        // manifest changes.
        context.checkCurrent();
        fileManifest->remove(entry.relativePath);
        context.service->m_appState->setGoogleDriveSyncProgress(GoogleDriveSyncProgress{++processed, total});
    }
    for (const LocalDriveFile& file : std::as_const(uploads)) {
        context.checkCurrent();
        const QString parent = DrivePaths::parentPath(file.relativePath);
        const auto parentEntry = folderManifest->constFind(parent);
        // Top-level files, and files whose folder is not in the manifest, go into the remote root;
        // folderKnown is kept to tell which item a 404 refers to.
        const bool folderKnown = !parent.isEmpty() && parentEntry != folderManifest->constEnd();
        const QString parentId = folderKnown ? parentEntry->driveFolderId : remoteRootId;
        std::optional<QString> existingId;
        const auto entry = fileManifest->constFind(file.relativePath);
        const bool fileKnown = entry != fileManifest->constEnd();
        if (fileKnown) {
            existingId = entry->driveFileId;
        } else {
            // For a file the manifest lacks, a same-named non-folder under the parent is
            // overwritten rather than duplicated.
            const std::optional<GoogleDriveFile> found =
                co_await client->findChild(file.filename, parentId, std::nullopt, true);
            if (found)
                existingId = found->id;
        }
        std::optional<GoogleDriveFile> uploaded;
        std::optional<GoogleDriveAPIError> notFound;
        try {
            uploaded = co_await client->uploadFile(file.path, file.filename, parentId, existingId);
        } catch (const GoogleDriveAPIError& error) {
            // Only 404 is handled here; every other error ends the run as it is.
            if (error.status() != 404)
                throw;
            notFound = error;
        }
        if (notFound) {
            // The known remote file is gone, or the known folder it goes into.
            if (fileKnown || folderKnown)
                throw DriveRemoteItemGone(*notFound, fileKnown ? file.relativePath : parent);
            // With neither the file nor the folder stored, the 404 is thrown unchanged.
            throw *notFound;
        }
        context.checkCurrent();
        // Storing the local time and size makes the next run skip the file until either changes.
        fileManifest->insert(file.relativePath, GoogleDriveSyncedFile{file.relativePath, uploaded->id, file.modifiedAt,
                                                                      file.byteCount, std::nullopt});
        context.service->m_appState->setGoogleDriveSyncProgress(GoogleDriveSyncProgress{++processed, total});
    }
    // Counts are the planned list sizes, reached only after every step finished.
    summary.uploaded = uploads.size();
    summary.deleted = deletions.size();
    co_return summary;
}
