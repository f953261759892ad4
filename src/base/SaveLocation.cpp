/*
 * Picks folders and file URLs for save dialogs, trying the preferred folder, then Documents, then
 * home.
 */
#include "base/SaveLocation.h"

#include "base/Paths.h"

#include <QDir>
#include <QFileInfo>

namespace SaveLocation {

namespace {

bool canWriteInto(const QString& folder)
{
    const QFileInfo info(folder);
    // An empty path is never used, so an unset preference falls through to Documents.
    return !folder.isEmpty() && info.isDir() && info.isWritable();
}

}  // namespace

QString writableFolder(const QString& preferred)
{
    for (const QString& folder : {preferred, Paths::documentsDirectory()}) {
        if (canWriteInto(folder))
            return QDir::cleanPath(folder);
    }
    return QDir::homePath();
}

QUrl proposedFile(const QString& preferred, const QString& fileName)
{
    // A name is one path element: a slash in it would point elsewhere.
    QString name = fileName;
    // For example "Q1/Q2 notes" becomes "Q1-Q2 notes".
    name.replace(u'/', u'-');
    return QUrl::fromLocalFile(QDir(writableFolder(preferred)).filePath(name));
}

QUrl folderUrl(const QString& path)
{
    return QUrl::fromLocalFile(QDir::cleanPath(path));
}

}  // namespace SaveLocation
