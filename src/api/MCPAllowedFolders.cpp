/*
 * Loads and saves the user's list of allowed folders in the DefaultsStore and turns it into the
 * folders the tools may read and write. Folders are compared by their resolved paths, so
 * isReadOnly() and isSystemFolder() treat links and other spellings the same as the folders they
 * reach. toolFolders() applies both checks to every listed entry.
 */
#include "api/MCPAllowedFolders.h"

#include "app/DefaultsStore.h"
#include "base/Paths.h"

#include <QDir>
#include <QFileInfo>

namespace MCPAllowedFolders {

QString outputFolder(const DefaultsStore& store)
{
    // The chosen output folder is stored as its path.
    if (const auto chosen = store.data(QStringLiteral("summaryDirectoryBookmark"))) {
        const QString path = QString::fromUtf8(*chosen);
        // A stored path that is relative, or is no longer a folder, falls back to
        // Documents/Wendle.
        if (QDir::isAbsolutePath(path) && QFileInfo(path).isDir())
            return QDir::cleanPath(path);
    }
    const QString output = QDir(Paths::documentsDirectory()).filePath(QStringLiteral("Wendle"));
    QDir().mkpath(output);
    return output;
}

QStringList load(const DefaultsStore& store)
{
    const std::optional<QVariantList> stored = store.array(kStoreKey);
    // Only a missing key gives the defaults; a stored list that is empty stays empty.
    if (!stored)
        return {QDir::homePath(), outputFolder(store)};
    QStringList folders;
    for (const QVariant& folder : *stored) {
        // Entries that are not strings, or are not absolute paths, are dropped rather than failing
        // the whole load.
        if (folder.typeId() == QMetaType::QString && QDir::isAbsolutePath(folder.toString()))
            folders << QDir::cleanPath(folder.toString());
    }
    return folders;
}

bool save(DefaultsStore& store, const QStringList& folders)
{
    QVariantList list;
    for (const QString& folder : folders)
        list << folder;
    return store.setArray(kStoreKey, list);
}

namespace {

// Where a folder really lies: links resolved, "..", "." and slashes cleaned.
QString realPath(const QString& folder)
{
    const QString real = QFileInfo(folder).canonicalFilePath();
    // canonicalFilePath() is empty for a path that does not exist, which is then only cleaned.
    return real.isEmpty() ? QDir::cleanPath(folder) : real;
}

bool holds(const QString& outer, const QString& inner)
{
    // The added '/' keeps "/home/ab" from counting as inside "/home/a".
    return outer == inner || outer == QLatin1String("/") || inner.startsWith(outer + u'/');
}

}  // namespace

bool isReadOnly(const QString& folder)
{
    // With home at /home/u, "/home" and "/" both hold it and are read-only, while "/home/u/Music"
    // does not hold it and stays writable.
    return holds(realPath(folder), realPath(QDir::homePath()));
}

bool isSystemFolder(const QString& folder)
{
    static const QStringList system{
        QStringLiteral("/"),     QStringLiteral("/bin"),   QStringLiteral("/boot"),  QStringLiteral("/dev"),
        QStringLiteral("/etc"),  QStringLiteral("/lib"),   QStringLiteral("/lib32"), QStringLiteral("/lib64"),
        QStringLiteral("/libx32"), QStringLiteral("/proc"), QStringLiteral("/run"),  QStringLiteral("/sbin"),
        QStringLiteral("/sys"),  QStringLiteral("/usr"),   QStringLiteral("/var"),
    };
    // Checked both as spelled and as resolved, so a link to /usr is refused as well.
    return system.contains(QDir::cleanPath(folder)) || system.contains(realPath(folder));
}

MCPFolders toolFolders(const DefaultsStore& store)
{
    return toolFolders(load(store));
}

MCPFolders toolFolders(const QStringList& listed)
{
    MCPFolders folders;
    for (const QString& folder : listed) {
        if (isSystemFolder(folder))
            continue;
        // Folders are passed on as they are listed, not as their resolved paths.
        folders.readable << folder;
        if (!isReadOnly(folder))
            folders.writable << folder;
    }
    return folders;
}

}  // namespace MCPAllowedFolders
