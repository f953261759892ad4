#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// The date form of the personal-dictionary file: internet date-times.
namespace DictionaryDates {

// UTC with whole seconds and a trailing Z, e.g. 2025-03-01T08:30:00Z.
QString format(const QDateTime& dateTime);

// A full date, "T", a time with optional fraction, and Z or a ±hh:mm offset.
std::optional<QDateTime> parse(const QString& text);

}  // namespace DictionaryDates
