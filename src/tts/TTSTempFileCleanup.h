#pragma once

#include <QDateTime>
#include <QString>

// Removes temporary files of speech rendering and export ("wendle-tts-",
// "wendle-export-") that a crash or an interrupted run left behind: those not
// modified for more than an hour. Never fails; returns how many it deleted.
namespace TTSTempFileCleanup {

// The folders such files are written to: the system temp folder (exports,
// playback) and the app's private runtime folder (system-voice renders).
int sweep();
int sweep(const QString& directory, const QDateTime& now);

}  // namespace TTSTempFileCleanup
