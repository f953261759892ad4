#pragma once

#include "api/MCPFilePolicy.h"

#include <QString>
#include <QStringList>

class DefaultsStore;

// The folders the MCP tools may use, as the user sees and edits them on the
// API page: the home folder and the output folder until the list is changed,
// then the list kept under "apiAllowedFolders". The tools read from every
// listed folder; they save speech into every listed folder but the home
// folder itself, which stays read-only (a folder inside it may be added).
namespace MCPAllowedFolders {

inline const QString kStoreKey = QStringLiteral("apiAllowedFolders");

// The chosen output folder, else Documents/Wendle (made when missing).
QString outputFolder(const DefaultsStore& store);
// The listed folders, in the user's order.
QStringList load(const DefaultsStore& store);
bool save(DefaultsStore& store, const QStringList& folders);
// What the tools may read and write: the stored list, or a list as load() gives it.
MCPFolders toolFolders(const DefaultsStore& store);
MCPFolders toolFolders(const QStringList& listed);
// Whether the tools may only read in that listed folder.
bool isReadOnly(const QString& folder);

}  // namespace MCPAllowedFolders
