#pragma once

#include <QString>

#include <optional>

// The app's one diagnostic log: /tmp/wendle.log holds the current launch,
// /tmp/wendle.log.1 the one before, and every message is echoed to standard
// output. Callable from any thread.
namespace WendleLog {

void log(const QString& message);

// The last maxBytes bytes of the log file, decoded as UTF-8 with invalid
// sequences replaced; nothing when the file is missing, unreadable or empty.
std::optional<QString> tail(qint64 maxBytes);

// The file the log writes to. Tests point it at their own folder before the
// first message; the app never changes it.
QString path();
void setPath(const QString& filePath);

}  // namespace WendleLog
