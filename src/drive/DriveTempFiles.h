#pragma once

#include <QString>

// Upload bodies live in the temporary folder only while their upload runs.
namespace DriveTempFiles {

inline const QString kUploadPrefix = QStringLiteral("WendleDriveUpload-");
inline const QString kUploadExtension = QStringLiteral("multipart");

// Removes every upload body an earlier process left behind, whatever its
// age. Runs at start-up, before any sync can start.
void cleanupStaleTempFiles();

}  // namespace DriveTempFiles
