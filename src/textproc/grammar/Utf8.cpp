/*
 * Converts between UTF-8 bytes and Unicode scalar values for the grammar checker. decodeUtf8 reads
 * one byte sequence at a time and returns nothing for any malformed input. encodeUtf8 writes each
 * scalar in the shortest form for its range.
 */
#include "textproc/grammar/Utf8.h"

namespace grammar {

std::optional<std::u32string> decodeUtf8(std::string_view bytes)
{
    std::u32string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        // ASCII bytes are scalars as they stand, one byte each.
        if (lead < 0x80) {
            out.push_back(lead);
            ++i;
            continue;
        }
        std::size_t extra;
        char32_t value;
        char32_t minimum;
        // The lead byte's high bits give the count of continuation bytes and its low bits start
        // the value. The minimum is the smallest value that needs this length, so C0 80 (value 0,
        // below 0x80) is rejected as overlong.
        if ((lead & 0xE0) == 0xC0) {
            extra = 1, value = lead & 0x1F, minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2, value = lead & 0x0F, minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3, value = lead & 0x07, minimum = 0x10000;
        } else {
            // A stray continuation byte (10xxxxxx) or any byte from F8 up cannot start a sequence.
            return std::nullopt;
        }
        // A sequence cut off by the end of the input fails. With i=0 and extra=2 the input needs
        // at least 3 bytes, so a 2-byte input gives 2 >= 2 and fails.
        if (i + extra >= bytes.size())
            return std::nullopt;
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            if ((next & 0xC0) != 0x80)
                return std::nullopt;
            // Each continuation byte adds six bits. E2 82 AC gives 0x2, then 0x82, then 0x20AC.
            value = (value << 6) | (next & 0x3F);
        }
        if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            return std::nullopt;
        out.push_back(value);
        i += extra + 1;
    }
    return out;
}

std::string encodeUtf8(std::u32string_view scalars)
{
    std::string out;
    out.reserve(scalars.size());
    for (const char32_t c : scalars) {
        // Each branch covers the range that the next-longer form can hold. For example, 0x20AC
        // falls in the three-byte branch and is written as E2 82 AC.
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

}  // namespace grammar
