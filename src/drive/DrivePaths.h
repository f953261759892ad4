#pragma once

#include "drive/records/DriveSyncRecords.h"

#include <QList>
#include <QSet>
#include <QString>

// Rules for the "/"-separated relative paths below the output folder.
namespace DrivePaths {

// All components but the last; "" for fewer than two. Empty components are ignored.
QString parentPath(const QString& path);
// The last component; the path unchanged when it has none.
QString lastComponent(const QString& path);
// Every folder that holds a local file at any depth.
QSet<QString> computeNeededParentPaths(const QList<LocalDriveFile>& files);
// True when some local path lies below the folder.
bool folderHoldsFile(const QString& folder, const QSet<QString>& localPaths);
// Below "Meetings", "Transcriptions" or "Notes", without "..".
bool isAppManagedRelativePath(const QString& path);

}  // namespace DrivePaths
