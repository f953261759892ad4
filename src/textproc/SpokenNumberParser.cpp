/*
 * Reads English number words from a word list. Each word table is a hash built on first use;
 * isNumberWord checks them and "hundred". parseCardinalPrefix scans from a start index, adding
 * units and tens into the current group, multiplying it by hundred and flushing it into the total
 * at thousand or million, and stops at the first word that cannot continue the phrase.
 * parseOrdinalPrefix reads one ordinal word, or a tens word plus an ordinal unit.
 */
#include "textproc/SpokenNumberParser.h"

#include <QHash>

#include <limits>

namespace SpokenNumberParser {

namespace {

using Table = QHash<QString, qint64>;

// A repeated word would keep its last value.
Table table(std::initializer_list<std::pair<const char*, qint64>> entries)
{
    Table t;
    for (const auto& [word, value] : entries)
        t.insert(QString::fromLatin1(word), value);
    return t;
}

const Table& ones()
{
    static const Table t = table({{"zero", 0}, {"one", 1}, {"two", 2}, {"three", 3}, {"four", 4},
                                  {"five", 5}, {"six", 6}, {"seven", 7}, {"eight", 8}, {"nine", 9}});
    return t;
}

const Table& teens()
{
    static const Table t = table({{"ten", 10}, {"eleven", 11}, {"twelve", 12}, {"thirteen", 13},
                                  {"fourteen", 14}, {"fifteen", 15}, {"sixteen", 16}, {"seventeen", 17},
                                  {"eighteen", 18}, {"nineteen", 19}});
    return t;
}

const Table& tens()
{
    static const Table t = table({{"twenty", 20}, {"thirty", 30}, {"forty", 40}, {"fifty", 50},
                                  {"sixty", 60}, {"seventy", 70}, {"eighty", 80}, {"ninety", 90}});
    return t;
}

const Table& magnitudes()
{
    static const Table t = table({{"thousand", 1000}, {"million", 1000000}});
    return t;
}

const Table& ordinalUnits()
{
    static const Table t = table({{"first", 1}, {"second", 2}, {"third", 3}, {"fourth", 4}, {"fifth", 5},
                                  {"sixth", 6}, {"seventh", 7}, {"eighth", 8}, {"ninth", 9}});
    return t;
}

const Table& ordinalDirect()
{
    static const Table t = table({{"tenth", 10}, {"eleventh", 11}, {"twelfth", 12}, {"thirteenth", 13},
                                  {"fourteenth", 14}, {"fifteenth", 15}, {"sixteenth", 16},
                                  {"seventeenth", 17}, {"eighteenth", 18}, {"nineteenth", 19},
                                  {"twentieth", 20}, {"thirtieth", 30}});
    return t;
}

const QString kHundred = QStringLiteral("hundred");

}  // namespace

bool isNumberWord(const QString& word)
{
    const QString lower = word.toLower();
    return lower == kHundred || ones().contains(lower) || teens().contains(lower) || tens().contains(lower)
        || magnitudes().contains(lower) || ordinalUnits().contains(lower) || ordinalDirect().contains(lower);
}

std::optional<Parsed> parseCardinalPrefix(const QStringList& words, qsizetype start)
{
    if (start < 0 || start >= words.size())
        return std::nullopt;
    // current is the group since the last magnitude; total sums the finished groups.
    qint64 current = 0;
    qint64 total = 0;
    // Starts at the maximum so any first magnitude is allowed.
    qint64 lastMagnitude = std::numeric_limits<qint64>::max();
    // The flags record whether the last word was a unit or a tens word, whether the group's units
    // place is filled, and whether the group took hundred.
    bool afterUnit = false;
    bool unitFilled = false;
    bool afterTens = false;
    bool hundredTaken = false;
    qsizetype position = start;
    for (; position < words.size(); ++position) {
        const QString word = words.at(position).toLower();
        if (const auto one = ones().constFind(word); one != ones().cend()) {
            // Two units in a row end the phrase: "one two" reads 1 over 1 word.
            if (afterUnit)
                break;
            current += *one;
            afterUnit = unitFilled = true;
        } else if (const auto teen = teens().constFind(word); teen != teens().cend()) {
            // No teen after a tens word or a filled unit: "twenty eleven" stops at 20.
            if (afterTens || unitFilled)
                break;
            current += *teen;
            afterUnit = unitFilled = true;
            afterTens = false;
        } else if (const auto ten = tens().constFind(word); ten != tens().cend()) {
            // Nor a tens word after a unit or another tens word: "five twenty" stops at 5.
            if (afterTens || unitFilled)
                break;
            current += *ten;
            unitFilled = false;
            afterTens = true;
        } else {
            // hundred and magnitudes clear these, so "three hundred five" goes on to 305.
            afterTens = afterUnit = unitFilled = false;
            if (word == kHundred) {
                // hundred needs a group of 1 to 99 and comes once per group, so a bare "hundred"
                // stops before it.
                if (current < 1 || current > 99 || hundredTaken)
                    break;
                current *= 100;
                hundredTaken = true;
            } else if (const auto magnitude = magnitudes().constFind(word); magnitude != magnitudes().cend()) {
                // Magnitudes must fall and follow a non-zero group: "two thousand three thousand"
                // stops before the second thousand, giving 2003 over 3 words.
                if (current == 0 || *magnitude >= lastMagnitude)
                    break;
                // "two thousand twenty four": total becomes 2000, current then builds 20 and 24,
                // and the end returns 2024 over 4 words.
                total += current * *magnitude;
                lastMagnitude = *magnitude;
                current = 0;
                // Lets the next group take its own hundred.
                hundredTaken = false;
            } else {
                break;
            }
        }
    }
    // Nothing consumed; a stop after some words still returns them, so "two and" gives 2 over 1.
    if (position == start)
        return std::nullopt;
    return Parsed{total + current, position - start};
}

std::optional<Parsed> parseOrdinalPrefix(const QStringList& words, qsizetype start)
{
    if (start < 0 || start >= words.size())
        return std::nullopt;
    const QString word = words.at(start).toLower();
    // Tried first so "twenty first" reads 21 over 2; a tens word before anything else is no
    // ordinal, since tens words are in neither ordinal table.
    if (const auto ten = tens().constFind(word); ten != tens().cend() && start + 1 < words.size()) {
        const auto unit = ordinalUnits().constFind(words.at(start + 1).toLower());
        if (unit != ordinalUnits().cend())
            return Parsed{*ten + *unit, 2};
    }
    if (const auto unit = ordinalUnits().constFind(word); unit != ordinalUnits().cend())
        return Parsed{*unit, 1};
    if (const auto direct = ordinalDirect().constFind(word); direct != ordinalDirect().cend())
        return Parsed{*direct, 1};
    return std::nullopt;
}

}  // namespace SpokenNumberParser
