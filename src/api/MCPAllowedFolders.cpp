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
    if (!stored)
        return {QDir::homePath(), outputFolder(store)};
    QStringList folders;
    for (const QVariant& folder : *stored) {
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

bool isReadOnly(const QString& folder)
{
    return QDir::cleanPath(folder) == QDir::cleanPath(QDir::homePath());
}

MCPFolders toolFolders(const DefaultsStore& store)
{
    return toolFolders(load(store));
}

MCPFolders toolFolders(const QStringList& listed)
{
    MCPFolders folders;
    folders.readable = listed;
    for (const QString& folder : folders.readable) {
        if (!isReadOnly(folder))
            folders.writable << folder;
    }
    return folders;
}

}  // namespace MCPAllowedFolders
