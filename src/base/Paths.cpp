#include "base/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace Paths {

QString applicationSupportDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

QString wendleDataDirectory()
{
    const QString dir = QDir(applicationSupportDirectory()).filePath(QStringLiteral("Wendle"));
    QDir().mkpath(dir);
    return dir;
}

QString documentsDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

QString bundledFilesDirectory()
{
    const QDir executableFolder(QCoreApplication::applicationDirPath());
    const QString installed = QDir::cleanPath(executableFolder.filePath(QStringLiteral("../share/wendle")));
    if (executableFolder.dirName() == QLatin1String("bin") && QFileInfo(installed).isDir())
        return installed;
    return executableFolder.absolutePath();
}

}  // namespace Paths
