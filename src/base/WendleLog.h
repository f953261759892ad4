#pragma once

#include <QString>

#include <optional>

// The app's one diagnostic log, each user's own: wendle.log in the user's
// state folder (defaultPath()) holds the current launch, wendle.log.1 beside
// it the one before, and every message is echoed to standard output. A file
// that cannot be written is said once on standard error. Callable from any
// thread.
namespace WendleLog {

void log(const QString& message);

// The last maxBytes bytes of the log file, decoded as UTF-8 with invalid
// sequences replaced; nothing when the file is missing, unreadable or empty.
std::optional<QString> tail(qint64 maxBytes);

// $XDG_STATE_HOME/Wendle/wendle.log, ~/.local/state/Wendle/wendle.log where
// that is not set: read from the environment at each call.
QString defaultPath();

// The file the log writes to. Tests point it at their own folder before the
// first message; the app never changes it.
QString path();
void setPath(const QString& filePath);

}  // namespace WendleLog
