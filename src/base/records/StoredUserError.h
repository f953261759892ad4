#pragma once

#include "base/records/JsonValues.h"

#include <QJsonObject>

#include <optional>

// Records keep the user-facing error shown for a failure in its JSON form
// (title, message, optional actions, telemetry code). The records stay below
// the error model itself, so they hold the object and only check its shape;
// the error model converts it to and from its value type.
namespace StoredUserError {

// A well-formed stored error: the three texts present, each action an object
// naming exactly one known fix.
bool isValid(const QJsonValue& value, QString* error = nullptr);

// Reads an optional error field; a present but malformed one fails the reader.
std::optional<QJsonObject> read(wendle::json::ObjectReader& reader, const char* key);

}  // namespace StoredUserError
