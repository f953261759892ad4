#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Reads English number words: the value of the longest number phrase at a
// position of a word list, and how many words it spans.
namespace SpokenNumberParser {

struct Parsed {
    qint64 value;
    qsizetype length;
    bool operator==(const Parsed&) const = default;
};

bool isNumberWord(const QString& word);

// ‘two thousand twenty four’ → 2024 over 4 words; words are bare (no
// punctuation) and compared lower-cased.
std::optional<Parsed> parseCardinalPrefix(const QStringList& words, qsizetype start);

// ‘second’ → 2 over 1 word, ‘twenty first’ → 21 over 2 words.
std::optional<Parsed> parseOrdinalPrefix(const QStringList& words, qsizetype start);

}  // namespace SpokenNumberParser
