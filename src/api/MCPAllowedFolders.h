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
// Folders are judged by where they really lie, whatever the spelling: a
// link to home, or a folder that holds home (a parent, "/"), is read-only
// too, and "/" and the system's own top folders are never used at all.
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
// Whether the tools may only read in that listed folder: home, or a folder
// that holds it.
bool isReadOnly(const QString& folder);
// "/" or one of the system's own top folders (/usr, /etc, /proc, …): never
// offered to the tools.
bool isSystemFolder(const QString& folder);

}  // namespace MCPAllowedFolders
