#pragma once

#include <QSet>
#include <QUuid>

class AppState;

// Moves meeting working files of the older flat layout (<id>.wav,
// <id>.txt, <id>-timestamped.json, <id>-diarized.json) into the meeting's own
// folder, then points stored locations that no longer lead to a file at the
// moved files. Runs at every launch inside the central state's start-up;
// with nothing left to move it changes and logs nothing.
namespace MeetingsStorageMigration {

// The ids of the meetings that had at least one file moved.
QSet<QUuid> migrateFlatFilesIfNeeded();
void reconcileStoredPaths(AppState& appState);

}  // namespace MeetingsStorageMigration
