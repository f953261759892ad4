#pragma once

#include <QString>

// Where the app keeps its files on this computer.
namespace Paths {

// The user's data folder without any product folder (~/.local/share).
QString applicationSupportDirectory();
// The app's own data folder: retained clips, meeting working folders, the
// personal dictionary and the defaults store. Created on first use.
QString wendleDataDirectory();
// The user's Documents folder; the default output folder lives inside it.
QString documentsDirectory();

}  // namespace Paths
