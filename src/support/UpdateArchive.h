#pragma once

#include <QString>

// Unpacks a downloaded update (.tar.gz) into a new folder. An archive with an
// absolute entry, a ".." component, a link that leads out of the folder or
// an entry that is not a file, folder or link fails as a whole, and the
// folder is removed.
namespace UpdateArchive {

// False with a reason in `error` on any failure; `destination` must not exist.
bool extract(const QString& archivePath, const QString& destination, QString* error);

}  // namespace UpdateArchive
