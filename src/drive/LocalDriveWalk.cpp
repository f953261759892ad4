/*
 * Lists the app-managed regular files below the output folder's three mirrored top folders using
 * POSIX calls. collect first checks that the root can be opened and stat'ed, walks each top folder
 * that is a real directory, then sorts the files by relative path. walk goes depth first, closing
 * each directory before it descends and noting in unreadableFolders any folder it could not open
 * or fully list.
 */
#include "drive/LocalDriveWalk.h"

#include "drive/DrivePaths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>

#include <dirent.h>
#include <sys/stat.h>

namespace LocalDriveWalk {
namespace {

const QStringList kMirroredFolders{QStringLiteral("Meetings"), QStringLiteral("Transcriptions"), QStringLiteral("Notes")};

QDateTime modificationTime(const struct stat& info)
{
    // Seconds and nanoseconds become whole milliseconds, with the rest truncated: 5 s and
    // 999,999,999 ns give 5999 ms.
    const qint64 ms = static_cast<qint64>(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1'000'000;
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

void walk(const QString& root, const QString& relative, LocalDriveScan& scan)
{
    const QString absolute = root + QLatin1Char('/') + relative;
    DIR* dir = ::opendir(QFile::encodeName(absolute).constData());
    if (!dir) {
        scan.unreadableFolders.append(relative);
        return;
    }
    QStringList subfolders;
    bool readFailed = false;
    for (;;) {
        // readdir returns null both at the end and on error, so errno is cleared before each call
        // and only a set errno marks a failure.
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry) {
            readFailed = readFailed || errno != 0;
            break;
        }
        const QString name = QFile::decodeName(entry->d_name);
        // This also skips "." and "..", which keeps the walk from looping.
        if (name.startsWith(QLatin1Char('.')))
            continue;
        const QString childRelative = relative + QLatin1Char('/') + name;
        const QString childAbsolute = root + QLatin1Char('/') + childRelative;
        struct stat info{};
        // lstat reports a link itself, and a link is neither S_ISDIR nor S_ISREG, so links are
        // never followed or listed.
        if (::lstat(QFile::encodeName(childAbsolute).constData(), &info) != 0) {
            // Gone since it was listed is a deletion; anything else is a failed read.
            readFailed = readFailed || errno != ENOENT;
            continue;
        }
        if (S_ISDIR(info.st_mode)) {
            subfolders.append(childRelative);
        } else if (S_ISREG(info.st_mode) && DrivePaths::isAppManagedRelativePath(childRelative)) {
            scan.files.append(LocalDriveFile{childAbsolute, childRelative, name, modificationTime(info),
                                             static_cast<qint64>(info.st_size)});
        }
    }
    // A folder that was only partly listed still keeps the files found, but it is flagged so that
    // missing entries are not taken as deletions.
    if (readFailed)
        scan.unreadableFolders.append(relative);
    ::closedir(dir);
    // Recursion starts after closedir, so only one directory handle is open at a time.
    for (const QString& sub : std::as_const(subfolders))
        walk(root, sub, scan);
}

}  // namespace

LocalDriveScan collect(const QString& rootDirectory)
{
    LocalDriveScan scan;
    const QString root = QDir::cleanPath(rootDirectory);
    struct stat rootInfo{};
    DIR* probe = ::opendir(QFile::encodeName(root).constData());
    // "" flags the root itself, and no files are returned.
    if (!probe || ::stat(QFile::encodeName(root).constData(), &rootInfo) != 0) {
        if (probe)
            ::closedir(probe);
        scan.unreadableFolders.append(QString());
        return scan;
    }
    ::closedir(probe);
    for (const QString& top : kMirroredFolders) {
        struct stat info{};
        // A top folder that is missing or is a link is skipped without being flagged.
        if (::lstat(QFile::encodeName(root + QLatin1Char('/') + top).constData(), &info) == 0 && S_ISDIR(info.st_mode))
            walk(root, top, scan);
    }
    // The walk follows readdir order, which is unspecified, so the sort gives the ascending order
    // the scan promises.
    std::sort(scan.files.begin(), scan.files.end(),
              [](const LocalDriveFile& a, const LocalDriveFile& b) { return a.relativePath < b.relativePath; });
    return scan;
}

}  // namespace LocalDriveWalk
