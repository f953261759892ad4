#pragma once

#include "drive/records/DriveSyncRecords.h"

#include <QList>
#include <QString>
#include <QStringList>

// The files of one run below the output folder's mirrored folders.
struct LocalDriveScan {
    QList<LocalDriveFile> files;  // ascending relative path
    // Folders that could not be listed, as relative paths ("" is the output
    // folder itself). A run must not read their absence as deletions.
    QStringList unreadableFolders;
};

namespace LocalDriveWalk {

// Walks the mirrored folders with lstat: regular files only, no link
// followed, hidden names skipped. Runs off the main thread.
LocalDriveScan collect(const QString& rootDirectory);

}  // namespace LocalDriveWalk
