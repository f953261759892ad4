#pragma once

#include <memory>
#include <string>

namespace grammar {

// Hunspell's en_US word list, loaded once per process on first use and
// read-only afterwards, so lookups may run on any thread.
class EnglishDictionary {
public:
    static const EnglishDictionary& shared();

    bool isLoaded() const;
    // Whether the UTF-8 word is spelled correctly as written (Hunspell's rules:
    // a lower-case entry also accepts its capitalised and upper-case forms).
    bool accepts(const std::u32string& word) const;

    ~EnglishDictionary();

private:
    EnglishDictionary();
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace grammar
