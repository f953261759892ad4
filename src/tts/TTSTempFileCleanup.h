#pragma once

#include <QDateTime>
#include <QFile>
#include <QString>

// The temporary files of speech playback, rendering and export: where they
// are made, and their removal when a crash or an interrupted run left them
// behind (those not modified for more than an hour). The sweep never fails;
// it returns how many it deleted.
namespace TTSTempFileCleanup {

// The names such files start with: playback downloads and renders, and the
// pieces of an export.
inline const QString playbackPrefix = QStringLiteral("wendle-tts-");
inline const QString exportPrefix = QStringLiteral("wendle-export-");

// A fresh path for one such file in the app's private runtime folder: the
// spoken text is no one else's to read, and the sweep looks there.
QString newPath(const QString& prefix, const QString& extension);
// Opens `file` for writing, readable by this user alone.
bool openForWriting(QFile& file);

// The folders such files are written to: the app's private runtime folder,
// and the system temp folder, where earlier versions wrote them.
int sweep();
int sweep(const QString& directory, const QDateTime& now);

}  // namespace TTSTempFileCleanup
