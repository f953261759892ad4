/*
 * Splits and rejoins the "/"-separated relative paths of mirrored files. It provides the parent
 * and last component, the folders that files need, whether a folder still holds a file, and which
 * top folders the app manages.
 */
#include "drive/DrivePaths.h"

#include <QStringList>

namespace DrivePaths {

QString parentPath(const QString& path)
{
    // For example, "a//b/c" gives "a/b", while "c" and "/c/" both give "".
    QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.size() < 2)
        return {};
    parts.removeLast();
    return parts.join(QLatin1Char('/'));
}

QString lastComponent(const QString& path)
{
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return parts.isEmpty() ? path : parts.last();
}

QSet<QString> computeNeededParentPaths(const QList<LocalDriveFile>& files)
{
    QSet<QString> needed;
    for (const LocalDriveFile& file : files) {
        // Walks up through each file's parents, so "Notes/x/a.md" adds "Notes/x" and then "Notes".
        for (QString q = parentPath(file.relativePath); !q.isEmpty(); q = parentPath(q))
            needed.insert(q);
    }
    return needed;
}

bool folderHoldsFile(const QString& folder, const QSet<QString>& localPaths)
{
    const QString prefix = folder + QLatin1Char('/');
    for (const QString& path : localPaths) {
        if (path.startsWith(prefix))
            return true;
    }
    return false;
}

bool isAppManagedRelativePath(const QString& path)
{
    // Any ".." substring is refused, even inside a name such as "a..b".
    if (path.isEmpty() || path.contains(QStringLiteral("..")))
        return false;
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return false;
    const QString& top = parts.first();
    return top == QLatin1String("Meetings") || top == QLatin1String("Transcriptions") || top == QLatin1String("Notes");
}

}  // namespace DrivePaths
