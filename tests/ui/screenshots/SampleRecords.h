#pragma once

#include <QString>

// Writes a first-run-finished store into `dataFolder` (the app's data folder)
// with a generated on-device model and a few records of every kind: dictations,
// a meeting with its summary, a finished transcription and a note, drawn in
// the given appearance ("dark" or "light"). "What's New" for `appVersion`
// counts as seen, so no sheet covers the first page.
void writeSampleRecords(const QString& dataFolder, const QString& appearance, const QString& appVersion);
