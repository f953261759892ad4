#pragma once

#include <QString>

#include <optional>

// Whether an optional text of an analysis holds something to show: a blank
// author, context or address reads as none, never as a dangling " by ".
inline bool hasText(const std::optional<QString>& text)
{
    return text && !text->trimmed().isEmpty();
}
