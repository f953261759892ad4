#pragma once

#include <QString>
#include <QUrl>

// Where the app's save dialogs propose to write. The names go to the dialogs
// as file URLs built from paths, so "#", "?" and "%" in a folder or file name
// stay part of the name instead of starting a fragment, a query or an escape.
namespace SaveLocation {

// `preferred` when the user can write there, else the Documents folder, else
// the home folder.
QString writableFolder(const QString& preferred);
// `fileName` inside writableFolder(preferred).
QUrl proposedFile(const QString& preferred, const QString& fileName);
// A folder for a dialog's start folder.
QUrl folderUrl(const QString& path);

}  // namespace SaveLocation
