/*
 * Finds the app's folders from Qt's standard locations and creates the data and private folders
 * when missing. The private runtime folder is checked after it is made: it must not be a link,
 * must belong to this user, and must give no access to group or others.
 */
#include "base/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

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
    // Run as <prefix>/bin/wendle with <prefix>/share/wendle present, the installed folder wins;
    // anything else uses the executable's folder.
    if (executableFolder.dirName() == QLatin1String("bin") && QFileInfo(installed).isDir())
        return installed;
    return executableFolder.absolutePath();
}

namespace {

// `path` as a folder of this user's alone: made 0700 when missing, and
// refused when it is a link, no folder, or someone else's.
bool makePrivateFolder(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    ::mkdir(name.constData(), 0700);
    struct stat info {};
    // lstat does not follow a link, so a link at the path fails the folder test.
    if (::lstat(name.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid())
        return false;
    // Group or other bits, as in mode 0755, are cleared to 0700; if chmod fails, the folder is
    // refused.
    return (info.st_mode & 077) == 0 || ::chmod(name.constData(), 0700) == 0;
}

}  // namespace

QString privateRuntimeDirectory()
{
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!runtime.isEmpty()) {
        const QString dir = QDir(runtime).filePath(QStringLiteral("wendle"));
        if (makePrivateFolder(dir))
            return dir;
    }
    // With no runtime folder, or a refused one, a runtime folder inside the app's data folder is
    // used.
    const QString fallback = QDir(wendleDataDirectory()).filePath(QStringLiteral("runtime"));
    makePrivateFolder(fallback);
    return fallback;
}

}  // namespace Paths
