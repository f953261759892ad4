#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace grammar {

// Unicode character classes of one scalar value.
bool isLetter(char32_t c);
bool isDigit(char32_t c);
bool isUpper(char32_t c);
bool isLower(char32_t c);
bool isWhitespace(char32_t c);
bool isHorizontalSpace(char32_t c);
bool isApostrophe(char32_t c);
char32_t toUpper(char32_t c);
char32_t toLower(char32_t c);
std::u32string lowered(std::u32string_view text);

// A run of letters and digits, with apostrophes inside it (i'm, Monday's).
struct Word {
    std::size_t start;
    std::size_t end;
    std::size_t chunkStart;  // the whitespace-delimited run the word sits in
    std::size_t chunkEnd;
};

// Plain English text split into words, addressed by scalar offsets.
class Document {
public:
    explicit Document(std::u32string text);

    const std::u32string& text() const { return m_text; }
    const std::vector<Word>& words() const { return m_words; }
    std::u32string_view wordText(const Word& word) const;
    std::u32string lowerWord(const Word& word) const;

    // The word stands alone in its chunk, apart from opening quotes and
    // brackets before it and closing punctuation after it: not part of an
    // address, a path, a number, an abbreviation or a hyphenated compound.
    bool isStandalone(const Word& word) const;
    // Nothing but the word between the whitespace around it.
    bool isBare(const Word& word) const;
    // The word begins the text or follows the end of a sentence.
    bool startsSentence(std::size_t wordIndex) const;
    // The next word follows this one after horizontal whitespace only.
    bool isFollowedDirectlyBy(std::size_t wordIndex) const;

private:
    std::u32string m_text;
    std::vector<Word> m_words;
};

}  // namespace grammar
