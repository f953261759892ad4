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
// The read-only files that come with the app but are not built into it: the
// installed <prefix>/share/wendle beside <prefix>/bin/wendle, or, run from the
// build folder, the folder of the executable itself.
QString bundledFilesDirectory();
// The app's own folder for files no other user may read: "wendle" in the
// session's runtime folder, made with mode 0700 when missing.
QString privateRuntimeDirectory();

}  // namespace Paths
