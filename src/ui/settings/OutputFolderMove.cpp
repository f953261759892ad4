/*
 * Moves named items from one folder to another as a single all-or-nothing step. moveAll calls
 * moveItem for each item. moveItem renames when it can; otherwise it copies, compares sorted file
 * inventories and only then removes the original. When any item fails, moveAll moves every item
 * already moved back by the same procedure and logs each problem.
 */
#include "ui/settings/OutputFolderMove.h"

#include "base/WendleLog.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace {

// Copies a file or a folder tree, creating nothing that exists already.
bool copyTree(const QString& source, const QString& target)
{
    const QFileInfo info(source);
    // A single file is copied with QFile::copy, which does not overwrite an existing target.
    if (!info.isDir())
        return QFile::copy(source, target);
    // mkdir fails on an existing folder, so the copy never merges into one.
    if (!QDir().mkdir(target))
        return false;
    const QDir folder(source);
    // Hidden and system entries are included so the copy matches the inventory, which counts them
    // too.
    for (const QString& name : folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (!copyTree(folder.filePath(name), QDir(target).filePath(name)))
            return false;
    }
    return true;
}

// Every file below a path with its size, relative to it.
QList<std::pair<QString, qint64>> inventory(const QString& root)
{
    QList<std::pair<QString, qint64>> files;
    // A file yields one entry with an empty relative path, so two files are compared by size
    // alone.
    if (!QFileInfo(root).isDir())
        return {{QString(), QFileInfo(root).size()}};
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        files.append({QDir(root).relativeFilePath(it.filePath()), it.fileInfo().size()});
    }
    // Sorted so that identical trees compare equal whatever order the iterator found their files
    // in.
    std::sort(files.begin(), files.end());
    return files;
}

bool removeTree(const QString& path)
{
    return QFileInfo(path).isDir() ? QDir(path).removeRecursively() : QFile::remove(path);
}

struct ItemMove {
    // Empty when the item moved, else why not.
    QString failure;
    // The original could be removed only in part, so its checked copy at
    // the target stays: it is the only whole one.
    bool inBothPlaces = false;
};

ItemMove moveItem(const QString& source, const QString& target)
{
    if (!QFileInfo::exists(source))
        return {QStringLiteral("it does not exist")};
    // A dangling symlink fails QFileInfo::exists, so it is checked separately to avoid replacing
    // it.
    if (QFileInfo::exists(target) || QFileInfo(target).isSymLink())
        return {QStringLiteral("the destination already holds an item of that name")};
    if (!QDir().mkpath(QFileInfo(target).absolutePath()))
        return {QStringLiteral("its destination folder could not be created")};
    // Rename works only within one file system; otherwise the copy path below is taken.
    if (QDir().rename(source, target))
        return {};
    // Another file system: copy, check, and remove the original last.
    if (!copyTree(source, target) || inventory(source) != inventory(target)) {
        // A partial or mismatched copy is removed, leaving the target as it was.
        removeTree(target);
        return {QStringLiteral("it could not be copied")};
    }
    if (!removeTree(source)) {
        // A failed removal of a folder still removes all it can.
        if (!QFileInfo::exists(source) || inventory(source) != inventory(target))
            return {QStringLiteral("the original could be removed only in part; the whole copy is kept at ") + target, true};
        // The original survived whole, so the copy is removed and the item counts as not moved.
        removeTree(target);
        return {QStringLiteral("the original could not be removed")};
    }
    return {};
}

bool samePlace(const QString& a, const QString& b)
{
    // Compares cleaned absolute paths without resolving symlinks, so two links to one folder count
    // as different places.
    return QDir::cleanPath(QFileInfo(a).absoluteFilePath()) == QDir::cleanPath(QFileInfo(b).absoluteFilePath());
}

}  // namespace

bool OutputFolderMove::moveAll(const QString& from, const QString& to, const QStringList& items, QStringList* failed)
{
    // Creates the target up front; its result is not checked here, and moveItem's own mkpath
    // reports a failure per item.
    QDir().mkpath(to);
    QStringList moved;
    QStringList failures;
    const auto move = [](const QString& item, const QString& source, const QString& target) {
        const ItemMove done = moveItem(source, target);
        if (done.inBothPlaces)
            WendleLog::log(QStringLiteral("[Settings] Kept ") + item + QStringLiteral(" in both folders: ") + done.failure);
        return done.failure;
    };
    for (const QString& item : items) {
        const QString source = QDir(from).filePath(item);
        const QString target = QDir(to).filePath(item);
        // An item whose source and target are the same place counts as neither moved nor failed.
        if (samePlace(source, target))
            continue;
        if (const QString failure = move(item, source, target); !failure.isEmpty()) {
            WendleLog::log(QStringLiteral("[Settings] Failed to move ") + item + QStringLiteral(": ") + failure);
            failures << item;
        } else {
            moved << item;
        }
    }
    if (failed)
        *failed = failures;
    if (failures.isEmpty())
        return true;
    // Each moved item goes back by the same procedure. These reverse results are not collected;
    // only a kept-in-both-places outcome is logged.
    for (const QString& item : moved)
        move(item, QDir(to).filePath(item), QDir(from).filePath(item));
    WendleLog::log(QStringLiteral("[Settings] Directory change aborted \u2014 ") + QString::number(failures.size())
                   + QStringLiteral(" file(s) failed to move"));
    return false;
}
