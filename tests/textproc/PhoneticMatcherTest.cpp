/*
 * Table tests for three phonetic helpers: a four-character sound code, a lowercase consonant
 * normaliser, and an edit distance counted in user-perceived characters.
 */
#include "textproc/PhoneticMatcher.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

namespace {

TEST(PhoneticMatcher, Soundex)
{
    // The first letter is normalised too, so "Kris" and "Chris" share C620 and "Pfister" starts
    // with B. Input with no letters gives an empty code.
    const std::pair<QString, QString> cases[] = {
        {"Robert", "R163"}, {"Rupert", "R163"}, {"Lee", "L000"},   {"O'Brien", "O165"}, {"Kris", "C620"},
        {"Chris", "C620"},  {"Pfister", "B236"}, {"Ashcraft", "A226"}, {"Tymczak", "D522"}, {"", ""},
        {"123", ""},        {"!!", ""},          {"kubernetes", "C165"},
    };
    for (const auto& [input, code] : cases)
        EXPECT_EQ(PhoneticMatcher::soundex(input), code) << input.toStdString();
    // A first letter outside A to Z keeps itself.
    const QString elan = PhoneticMatcher::soundex(QString::fromUtf8("\u00c9lan"));
    // A non-ASCII first letter stays as it is, and the code is still four characters long.
    EXPECT_TRUE(elan.startsWith(QString::fromUtf8("\u00c9"))) << elan.toStdString();
    EXPECT_EQ(elan.size(), 4);
}

TEST(PhoneticMatcher, ConsonantNormalize)
{
    // Output is lowercase with some consonants merged, for example "Kubernetes" to "cubermedec".
    // Hyphens and vowels pass through.
    const std::pair<QString, QString> cases[] = {
        {"Kubernetes", "cubermedec"}, {"Chris", "chric"}, {"Kris", "cric"}, {"", ""}, {"a-e", "a-e"},
    };
    for (const auto& [input, output] : cases)
        EXPECT_EQ(PhoneticMatcher::consonantNormalize(input), output) << input.toStdString();
}

TEST(PhoneticMatcher, LevenshteinCountsUserPerceivedCharacters)
{
    struct Case {
        QString a;
        QString b;
        int distance;
    };
    // The comparison is case-sensitive: "abc" against "ABC" is 3. A letter plus a combining mark,
    // or an emoji, counts as one character.
    const Case cases[] = {
        {"", "abc", 3},
        {"abc", "", 3},
        {"flaw", "lawn", 2},
        {"abc", "ABC", 3},
        {"kitten", "sitting", 3},
        {"same", "same", 0},
        // é written as e + combining accent is one character.
        {QString::fromUtf8("cafe\u0301"), "cafe", 1},
        {QString::fromUtf8("\U0001F600x"), "x", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PhoneticMatcher::levenshtein(c.a, c.b), c.distance) << c.a.toStdString() << " / " << c.b.toStdString();
}

}  // namespace
