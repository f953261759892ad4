#pragma once

#include <QDateTime>
#include <QString>

// Removes temporary files of speech rendering and export ("wendle-tts-",
// "wendle-export-") that a crash or an interrupted run left behind: those not
// modified for more than an hour. Never fails; returns how many it deleted.
namespace TTSTempFileCleanup {

int sweep();
int sweep(const QString& directory, const QDateTime& now);

}  // namespace TTSTempFileCleanup
