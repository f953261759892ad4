/*
 * Keeps the folders the MCP tools may use, loaded from the store at construction and saved back
 * through MCPAllowedFolders on each change. addFolder refuses anything that is not an existing
 * absolute local folder, a system folder or one already listed, and sets a refusal text for the
 * view. The in-memory list changes only after a save succeeds.
 */
#include "api/ui/MCPFoldersModel.h"

#include "api/MCPAllowedFolders.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Two spellings of one folder (a link, a trailing slash) are one folder.
QString identity(const QString& path)
{
    // canonicalFilePath resolves links and is empty for a path that does not exist, so a missing
    // folder falls back to its cleaned spelling; /a/b/ and /a/b compare equal either way.
    const QString real = QFileInfo(path).canonicalFilePath();
    return real.isEmpty() ? QDir::cleanPath(path) : real;
}

}  // namespace

MCPFoldersModel::MCPFoldersModel(DefaultsStore& store, QObject* parent)
    : QObject(parent)
    , m_store(store)
    , m_paths(MCPAllowedFolders::load(store))
{
}

QVariantList MCPFoldersModel::folders() const
{
    const QString output = identity(MCPAllowedFolders::outputFolder(m_store));
    QVariantList rows;
    for (const QString& path : m_paths) {
        QString note;
        // The checks run in this order and the first match wins, so a system folder that is also
        // the output folder shows only the system note.
        if (MCPAllowedFolders::isSystemFolder(path))
            note = QStringLiteral("System folder \u00B7 not used");
        else if (identity(path) == identity(QDir::homePath()))
            note = QStringLiteral("Home folder \u00B7 read only");
        else if (MCPAllowedFolders::isReadOnly(path))
            note = QStringLiteral("Holds your home folder \u00B7 read only");
        else if (identity(path) == output)
            note = QStringLiteral("Output folder");
        rows.append(QVariantMap{{QStringLiteral("path"), path}, {QStringLiteral("note"), note}});
    }
    return rows;
}

void MCPFoldersModel::addFolder(const QUrl& folder)
{
    // A non-file URL gives an empty path, refused just below, while its display string still names
    // it in the refusal.
    const QString path = folder.isLocalFile() ? QDir::cleanPath(folder.toLocalFile()) : QString();
    const QString shown = path.isEmpty() ? folder.toDisplayString() : path;
    if (path.isEmpty() || !QDir::isAbsolutePath(path) || !QFileInfo(path).isDir()) {
        setRefusal(QStringLiteral("\u201C%1\u201D is not a folder on this computer.").arg(shown));
        return;
    }
    if (MCPAllowedFolders::isSystemFolder(path)) {
        setRefusal(QStringLiteral("\u201C%1\u201D is a system folder: agents may not use it. Choose a folder of your own.")
                       .arg(shown));
        return;
    }
    const QString added = identity(path);
    for (const QString& listed : m_paths) {
        if (identity(listed) == added) {
            setRefusal(QStringLiteral("\u201C%1\u201D is already in the list.").arg(shown));
            return;
        }
    }
    setRefusal({});
    store(m_paths + QStringList{path});
}

void MCPFoldersModel::removeFolder(const QString& path)
{
    QStringList kept = m_paths;
    // Removal matches the exact stored spelling; a path not in the list changes nothing, not even
    // the refusal.
    if (kept.removeAll(path) == 0)
        return;
    setRefusal({});
    store(kept);
}

void MCPFoldersModel::store(QStringList paths)
{
    if (!MCPAllowedFolders::save(m_store, paths)) {
        setRefusal(QStringLiteral("The list could not be saved."));
        return;
    }
    m_paths = std::move(paths);
    emit foldersChanged();
}

void MCPFoldersModel::setRefusal(const QString& refusal)
{
    if (m_refusal == refusal)
        return;
    m_refusal = refusal;
    emit refusalChanged();
}
