#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Writes `bytes` to `path` whole or not at all: into a new file beside it
// that takes the old one's place only once every byte was written. Returns
// the reason when it could not; the file as it was then stays as it was.
//
// The writes go straight to the file, unbuffered: a buffered QSaveFile
// learns of a full disk only while it closes, and then still puts the
// short file in place of the good one.
std::optional<QString> writeFileAtomically(const QString& path, const QByteArray& bytes);
