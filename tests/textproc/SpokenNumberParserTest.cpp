/*
 * Tests the spoken-number parsers. Each one reads from a word index and returns the value and the
 * count of words consumed, or nullopt when no number starts there. `isNumberWord` is checked
 * against the same vocabulary.
 */
#include "textproc/SpokenNumberParser.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

namespace {

using Parsed = SpokenNumberParser::Parsed;

// The phrase is split on single spaces, so each word is one list entry, starting at index 0.
std::optional<Parsed> cardinal(const QString& phrase)
{
    return SpokenNumberParser::parseCardinalPrefix(phrase.split(' '), 0);
}

std::optional<Parsed> ordinal(const QString& phrase)
{
    return SpokenNumberParser::parseOrdinalPrefix(phrase.split(' '), 0);
}

TEST(SpokenNumberParser, CardinalPhrases)
{
    // Parsing stops at "and", at a second "hundred", and when a year-like pair would form ("twenty
    // twenty" is 20 over 1 word). "five thousand million" gives 5000. A bare scale word, or one
    // after "a", gives nullopt. Case is ignored.
    const std::pair<QString, std::optional<Parsed>> cases[] = {
        {"one hundred five", Parsed{105, 3}},
        {"one hundred and five", Parsed{100, 2}},
        {"two thousand twenty four", Parsed{2024, 4}},
        {"nineteen hundred", Parsed{1900, 2}},
        {"three hundred thousand", Parsed{300000, 3}},
        {"one million two thousand", Parsed{1002000, 4}},
        {"twenty twenty", Parsed{20, 1}},
        {"twenty one two", Parsed{21, 2}},
        {"one two", Parsed{1, 1}},
        {"two twelve", Parsed{2, 1}},
        {"twenty ten", Parsed{20, 1}},
        {"hundred", std::nullopt},
        {"thousand", std::nullopt},
        {"a hundred", std::nullopt},
        {"one hundred hundred", Parsed{100, 2}},
        {"five thousand million", Parsed{5000, 2}},
        {"zero", Parsed{0, 1}},
        {"Five", Parsed{5, 1}},
        {"ninety nine thousand nine hundred ninety nine", Parsed{99999, 7}},
    };
    for (const auto& [phrase, expected] : cases)
        EXPECT_EQ(cardinal(phrase), expected) << phrase.toStdString();
}

TEST(SpokenNumberParser, OrdinalPhrases)
{
    // The phrase must end on an ordinal word: "twenty first" is 21, while "twenty one" and
    // "twenty" fail. "thirtieth" is accepted but "fortieth" is not.
    const std::pair<QString, std::optional<Parsed>> cases[] = {
        {"twenty first", Parsed{21, 2}}, {"twenty one", std::nullopt}, {"thirtieth", Parsed{30, 1}},
        {"fortieth", std::nullopt},      {"second", Parsed{2, 1}},     {"Twelfth", Parsed{12, 1}},
        {"twenty", std::nullopt},
    };
    for (const auto& [phrase, expected] : cases)
        EXPECT_EQ(ordinal(phrase), expected) << phrase.toStdString();
}

TEST(SpokenNumberParser, PositionsAndNumberWords)
{
    const QStringList words = {"it", "costs", "five", "dollars"};
    EXPECT_EQ(SpokenNumberParser::parseCardinalPrefix(words, 2), (Parsed{5, 1}));
    // An index at or past the end gives nullopt instead of reading out of range. Index 4 is at the
    // end of the list and index 9 is past it.
    EXPECT_EQ(SpokenNumberParser::parseCardinalPrefix(words, 4), std::nullopt);
    EXPECT_EQ(SpokenNumberParser::parseOrdinalPrefix(words, 9), std::nullopt);
    EXPECT_EQ(SpokenNumberParser::parseCardinalPrefix({}, 0), std::nullopt);
    for (const char* word : {"hundred", "Million", "thirtieth", "first", "zero"})
        EXPECT_TRUE(SpokenNumberParser::isNumberWord(word)) << word;
    // "billion" and "fortieth" are refused, matching the parsers' limits above.
    for (const char* word : {"a", "billion", "and", "fortieth", ""})
        EXPECT_FALSE(SpokenNumberParser::isNumberWord(word)) << word;
}

}  // namespace
