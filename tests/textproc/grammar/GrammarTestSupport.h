#pragma once

#include "textproc/grammar/grammar.h"

#include <optional>
#include <string>

// grammar_correct on `text`, copied out and released; nothing for NULL.
inline std::optional<std::string> corrected(const char* text)
{
    char* result = grammar_correct(text);
    if (!result)
        return std::nullopt;
    std::string copy(result);
    grammar_free_string(result);
    return copy;
}
