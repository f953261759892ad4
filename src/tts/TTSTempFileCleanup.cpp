/*
 * Names speech temp files with a fixed prefix and a random UUID in the app's private runtime
 * folder, and deletes such files once they are more than an hour old. sweep() resolves its two
 * folders and calls the per-folder sweep on each with one shared current time.
 */
#include "tts/TTSTempFileCleanup.h"

#include "base/Paths.h"
#include "base/WendleLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

namespace TTSTempFileCleanup {

QString newPath(const QString& prefix, const QString& extension)
{
    // The UUID makes each path unique, so concurrent playbacks and exports never share a file.
    return QDir(Paths::privateRuntimeDirectory())
        .filePath(prefix + QUuid::createUuid().toString(QUuid::WithoutBraces) + u'.' + extension);
}

bool openForWriting(QFile& file)
{
    // The owner-only permissions take effect when the open creates the file.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

int sweep()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QStringList folders;
    for (const QString& folder : {QDir::tempPath(), Paths::privateRuntimeDirectory()}) {
        // A folder that cannot be resolved is skipped: an empty path would be the working directory.
        const QString resolved = QDir(folder).canonicalPath();
        // Canonical paths compare equal when both folders are the same place, so that folder is
        // swept once.
        if (!resolved.isEmpty() && !folders.contains(resolved))
            folders.append(resolved);
    }
    int removed = 0;
    for (const QString& folder : folders)
        removed += sweep(folder, now);
    return removed;
}

int sweep(const QString& directory, const QDateTime& now)
{
    // One hour before now: with now at 12:00, a file last modified at 10:59 goes and one from
    // 11:01 stays.
    const QDateTime cutoff = now.addSecs(-3600);
    int removed = 0;
    const QStringList names = QDir(directory).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden
                                                       | QDir::System);
    for (const QString& name : names) {
        if (!name.startsWith(playbackPrefix) && !name.startsWith(exportPrefix))
            continue;
        const QFileInfo info(directory + u'/' + name);
        QDateTime modified = info.lastModified().toUTC();
        // A date that cannot be read counts as the epoch, so such a file is always old enough to
        // remove.
        if (!modified.isValid())
            modified = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
        // Only successful removals are counted; a file that could not be removed is tried again by
        // the next sweep.
        if (modified < cutoff && QFile::remove(info.filePath()))
            ++removed;
    }
    if (removed > 0)
        WendleLog::log(QStringLiteral("TTSTempFileCleanup: removed %1 stale temp file(s)").arg(removed));
    return removed;
}

}  // namespace TTSTempFileCleanup
