/*
 * Exposes the grammar checker through a C interface. grammar_correct decodes the input, runs every
 * rule over a Document, drops overlapping findings and applies the rest. It returns a malloc'd
 * copy that grammar_free_string releases, and any failure along the way yields NULL instead of a
 * partial result.
 */
#include "textproc/grammar/grammar.h"

#include "textproc/grammar/Document.h"
#include "textproc/grammar/EnglishDictionary.h"
#include "textproc/grammar/Finding.h"
#include "textproc/grammar/Rules.h"
#include "textproc/grammar/Utf8.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

// Allocates with malloc so that the std::free in grammar_free_string matches. The extra byte holds
// the terminating NUL.
char* copyToC(const std::string& bytes)
{
    char* out = static_cast<char*>(std::malloc(bytes.size() + 1));
    if (!out)
        return nullptr;
    std::memcpy(out, bytes.data(), bytes.size());
    out[bytes.size()] = '\0';
    return out;
}

}  // namespace

extern "C" char* grammar_correct(const char* text)
{
    if (!text)
        return nullptr;
    try {
        // The string_view stops at the first NUL, so the input is read only up to its terminator.
        const std::optional<std::u32string> scalars = grammar::decodeUtf8(std::string_view(text));
        if (!scalars)
            return nullptr;
        if (scalars->empty())
            return copyToC({});
        const grammar::Document document(*scalars);
        std::vector<grammar::Finding> findings =
            grammar::removeOverlaps(grammar::rules::all(document, grammar::EnglishDictionary::shared()));
        const std::string corrected = grammar::encodeUtf8(grammar::applyFindings(*scalars, std::move(findings)));
        // A NUL inside the result would cut the C string short for the caller, so such a result is
        // refused.
        if (corrected.find('\0') != std::string::npos)
            return nullptr;
        return copyToC(corrected);
    } catch (...) {
        // Out of memory or a fault in a rule: the caller keeps its own text.
        return nullptr;
    }
}

extern "C" void grammar_free_string(char* text)
{
    if (!text)
        return;
    text[0] = '\0';
    std::free(text);
}
