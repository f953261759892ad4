#pragma once

#include <QString>

#include <optional>

// What a parser of stored hotkeys returns when it refuses its input: the
// reason goes to the caller's error text, where it asked for one.
inline std::nullopt_t parseFailure(QString* error, const QString& message)
{
    if (error)
        *error = message;
    return std::nullopt;
}
