#pragma once

#include <QString>
#include <QStringList>

// Moves items (files or folders, given relative to the output folder) from
// one output folder to another, all or nothing: parents are created at the
// target, nothing is overwritten, an item that cannot be renamed (another
// file system) is copied, checked and only then removed, and when any item
// fails every item already moved goes back. A copy whose original could be
// removed only in part is kept, since it is then the only whole one: the
// item lies in both folders, and the log names it. Reports to the log.
namespace OutputFolderMove {

// True when every item reached `to`; items whose source and target are the
// same place are skipped. `failed` receives the items that did not move.
bool moveAll(const QString& from, const QString& to, const QStringList& items, QStringList* failed = nullptr);

}  // namespace OutputFolderMove
