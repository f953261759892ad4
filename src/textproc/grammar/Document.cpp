/*
 * Classifies characters and splits a scalar string into words, each tagged with the
 * whitespace-delimited chunk it lies in. The constructor fills m_words in text order, and every
 * query reads those offsets back against m_text, so a Word or word index means something only with
 * the Document that produced it. The queries look at what surrounds a word inside its chunk and at
 * the whitespace between chunks. That is how the grammar rules tell a plain word from part of a
 * path, number or dotted abbreviation.
 */
#include "textproc/grammar/Document.h"

#include <QChar>

#include <algorithm>
#include <array>

namespace grammar {

// Below 0x80 each test is a plain ASCII range that skips the Qt lookup; other values go to QChar's
// Unicode tables.
bool isLetter(char32_t c) { return c < 0x80 ? ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') : QChar::isLetter(c); }
bool isDigit(char32_t c) { return c < 0x80 ? (c >= '0' && c <= '9') : QChar::isNumber(c); }
bool isUpper(char32_t c) { return c < 0x80 ? (c >= 'A' && c <= 'Z') : QChar::isUpper(c); }
bool isLower(char32_t c) { return c < 0x80 ? (c >= 'a' && c <= 'z') : QChar::isLower(c); }
// In ASCII, whitespace means space plus tab through carriage return.
bool isWhitespace(char32_t c) { return c < 0x80 ? (c == ' ' || (c >= '\t' && c <= '\r')) : QChar::isSpace(c); }
// Unlike isWhitespace, this excludes line breaks, so a newline between two words makes
// isFollowedDirectlyBy false.
bool isHorizontalSpace(char32_t c) { return c == ' ' || c == '\t' || c == 0xA0 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F || c == 0x205F || c == 0x3000; }
bool isApostrophe(char32_t c) { return c == '\'' || c == 0x2019; }
// ASCII cases differ by 32, e.g. 'a' (97) becomes 'A' (65).
char32_t toUpper(char32_t c) { return c < 0x80 ? (isLower(c) ? c - 32 : c) : QChar::toUpper(c); }
char32_t toLower(char32_t c) { return c < 0x80 ? (isUpper(c) ? c + 32 : c) : QChar::toLower(c); }

std::u32string lowered(std::u32string_view text)
{
    std::u32string out(text);
    for (char32_t& c : out)
        c = toLower(c);
    return out;
}

namespace {

bool isOpening(char32_t c)
{
    return c == '"' || c == '\'' || c == '(' || c == '[' || c == 0x201C || c == 0x2018;
}

bool isClosing(char32_t c)
{
    static constexpr std::array<char32_t, 13> closing = {'.', ',', ';', ':', '!', '?', '"', '\'', ')', ']',
                                                         0x201D, 0x2019, 0x2026};
    return std::find(closing.begin(), closing.end(), c) != closing.end();
}

bool isSentenceEnd(char32_t c)
{
    return c == '.' || c == '!' || c == '?';
}

// Short forms that end in a full stop without ending the sentence.
bool isAbbreviation(const std::u32string& lower)
{
    static const std::array<std::u32string_view, 28> list = {
        U"mr", U"mrs", U"ms", U"dr", U"prof", U"sr", U"jr", U"st", U"vs", U"etc", U"inc", U"ltd", U"co",
        U"corp", U"no", U"nos", U"approx", U"fig", U"figs", U"vol", U"dept", U"est", U"gen", U"gov", U"rev",
        U"sgt", U"capt", U"lt"};
    return std::find(list.begin(), list.end(), lower) != list.end();
}

}  // namespace

Document::Document(std::u32string text)
    : m_text(std::move(text))
{
    const std::size_t n = m_text.size();
    std::size_t chunkStart = 0;
    std::size_t i = 0;
    while (i < n) {
        const char32_t c = m_text[i];
        // Each whitespace character moves the chunk start past itself, so chunkStart ends just
        // after the last whitespace before the word, or at 0.
        if (isWhitespace(c)) {
            chunkStart = i + 1;
            ++i;
            continue;
        }
        // Punctuation and symbols are skipped but stay inside the current chunk.
        if (!isLetter(c) && !isDigit(c)) {
            ++i;
            continue;
        }
        const std::size_t start = i;
        while (i < n) {
            // A word starts only at a letter or digit, then takes letters, digits and combining
            // marks. An apostrophe joins only when a letter follows, so "don't" is one word and
            // "dogs'" ends before its apostrophe.
            if (isLetter(m_text[i]) || isDigit(m_text[i]) || QChar::isMark(m_text[i]))
                ++i;
            else if (isApostrophe(m_text[i]) && i + 1 < n && isLetter(m_text[i + 1]))
                ++i;
            else
                break;
        }
        m_words.push_back({start, i, chunkStart, 0});
    }
    // Each word's chunk ends at the next whitespace.
    for (Word& word : m_words) {
        std::size_t end = word.end;
        // Several words can share one chunk: in "e.g." the words "e" and "g" both get chunk [0,4).
        while (end < n && !isWhitespace(m_text[end]))
            ++end;
        word.chunkEnd = end;
    }
}

std::u32string_view Document::wordText(const Word& word) const
{
    return std::u32string_view(m_text).substr(word.start, word.end - word.start);
}

std::u32string Document::lowerWord(const Word& word) const
{
    return lowered(wordText(word));
}

bool Document::isStandalone(const Word& word) const
{
    // In "(hello)," the '(' opens and ')' and ',' close, so hello stands alone; in "a-b" the
    // hyphen is neither, so neither word does.
    for (std::size_t i = word.chunkStart; i < word.start; ++i) {
        if (!isOpening(m_text[i]))
            return false;
    }
    // Only closing punctuation may follow ("e.g." and "3.5" fail here).
    for (std::size_t i = word.end; i < word.chunkEnd; ++i) {
        if (!isClosing(m_text[i]))
            return false;
    }
    return true;
}

bool Document::isBare(const Word& word) const
{
    // True only when the word fills its chunk exactly, with no punctuation on either side.
    return word.chunkStart == word.start && word.chunkEnd == word.end;
}

bool Document::startsSentence(std::size_t wordIndex) const
{
    const Word& word = m_words[wordIndex];
    for (std::size_t i = word.chunkStart; i < word.start; ++i) {
        if (!isOpening(m_text[i]))
            return false;
    }
    std::size_t i = word.chunkStart;
    bool sawSpace = false;
    // Steps back over the whitespace before the chunk; reaching index 0 means only whitespace
    // precedes the word.
    while (i > 0 && isWhitespace(m_text[i - 1])) {
        --i;
        sawSpace = true;
    }
    if (i == 0)
        return true;
    // Text before the first word with no word in it, such as "--- hello", leaves no earlier word
    // that could have ended a sentence.
    if (!sawSpace || wordIndex == 0)
        return false;
    // A full stop inside closing quotes or brackets may end only the quote
    // ("hello there." then left), so it does not count here.
    if (!isSentenceEnd(m_text[i - 1]))
        return false;
    const char32_t end = m_text[i - 1];
    // "...", "?!" and the like: leave alone, they do not always end sentences.
    if (i >= 2 && !isLetter(m_text[i - 2]) && !isDigit(m_text[i - 2]))
        return false;
    const Word& previous = m_words[wordIndex - 1];
    // The mark must sit right after the previous word's last scalar. In "Hi there. next", "there"
    // ends at 8, the stop is at 8, and "next" starts a sentence.
    if (previous.end != i - 1)
        return false;
    if (end == '.') {
        // A full stop after an initial, an abbreviation or a dotted form
        // ("e.g.", "U.S.") does not reliably end a sentence.
        const std::u32string lower = lowerWord(previous);
        // Single-letter words are treated as initials, e.g. "J. Smith".
        if (previous.end - previous.start < 2 || isAbbreviation(lower))
            return false;
        // Anything before the previous word in its chunk, as with "g" in "e.g.", marks a dotted
        // form.
        for (std::size_t k = previous.chunkStart; k < previous.start; ++k) {
            if (!isOpening(m_text[k]))
                return false;
        }
        // A digit in the previous word, as in "v2.", also blocks a sentence start.
        for (char32_t c : wordText(previous)) {
            if (!isLetter(c))
                return false;
        }
    }
    return true;
}

bool Document::isFollowedDirectlyBy(std::size_t wordIndex) const
{
    if (wordIndex + 1 >= m_words.size())
        return false;
    const Word& word = m_words[wordIndex];
    const Word& next = m_words[wordIndex + 1];
    // Two words with nothing between them do not count as following directly.
    if (word.end == next.start)
        return false;
    // Any line break or punctuation between the two words makes this false.
    for (std::size_t i = word.end; i < next.start; ++i) {
        if (!isHorizontalSpace(m_text[i]))
            return false;
    }
    return true;
}

}  // namespace grammar
