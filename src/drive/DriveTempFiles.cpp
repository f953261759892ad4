/*
 * Deletes leftover upload bodies from the system temporary folder: every file, hidden or system
 * ones included, whose name has the upload prefix and extension.
 */
#include "drive/DriveTempFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace DriveTempFiles {

void cleanupStaleTempFiles()
{
    const QDir temp(QDir::tempPath());
    const QStringList names = temp.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        if (name.startsWith(kUploadPrefix) && QFileInfo(name).suffix() == kUploadExtension)
            QFile::remove(temp.filePath(name));
    }
}

}  // namespace DriveTempFiles
