#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace grammar {

// Strict UTF-8: no overlong forms, surrogates or values above U+10FFFF.
std::optional<std::u32string> decodeUtf8(std::string_view bytes);
std::string encodeUtf8(std::u32string_view scalars);

}  // namespace grammar
