/*
 * Wraps a nuspell dictionary in a single process-wide instance. The constructor tries once to load
 * the en_US files from the configured directory, and later calls only read the result. If loading
 * failed, accepts returns false for every word, so callers use isLoaded to tell an unknown word
 * from a missing dictionary.
 */
#include "textproc/grammar/EnglishDictionary.h"

#include "textproc/grammar/Utf8.h"

#include <nuspell/dictionary.hxx>

#include <filesystem>

namespace grammar {

struct EnglishDictionary::Impl {
    nuspell::Dictionary dictionary;
    bool loaded = false;
};

EnglishDictionary::EnglishDictionary()
    : m_impl(std::make_unique<Impl>())
{
    const std::filesystem::path aff = std::filesystem::path(WENDLE_HUNSPELL_DIR) / "en_US.aff";
    try {
        // load_aff_dic also reads the matching .dic file and throws if either file fails to load.
        m_impl->dictionary.load_aff_dic(aff);
        m_impl->loaded = true;
    } catch (const std::exception&) {
        // Without the word list the rules that need it stay silent.
        m_impl->loaded = false;
    }
}

const EnglishDictionary& EnglishDictionary::shared()
{
    // C++ guarantees one thread-safe construction.
    static const EnglishDictionary instance;
    return instance;
}

EnglishDictionary::~EnglishDictionary() = default;

bool EnglishDictionary::isLoaded() const
{
    return m_impl->loaded;
}

bool EnglishDictionary::accepts(const std::u32string& word) const
{
    if (!m_impl->loaded || word.empty())
        return false;
    return m_impl->dictionary.spell(encodeUtf8(word));
}

}  // namespace grammar
