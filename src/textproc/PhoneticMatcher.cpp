/*
 * Soundex-style codes, consonant folding and edit distance for matching heard words. Six letter
 * groups map each consonant to a digit and a representative letter; groupOf looks letters up there
 * for both soundex and consonantNormalize. levenshtein runs one edit-distance template over UTF-16
 * units or over grapheme clusters.
 */
#include "textproc/PhoneticMatcher.h"

#include "textproc/TextUnits.h"

#include <QList>

#include <vector>

namespace PhoneticMatcher {

namespace {

struct Group {
    const char* letters;
    char digit;
    char representative;
};

constexpr Group kGroups[] = {
    {"BFPV", '1', 'B'}, {"CGJKQSXZ", '2', 'C'}, {"DT", '3', 'D'},
    {"L", '4', 'L'},    {"MN", '5', 'M'},       {"R", '6', 'R'},
};

// Only A to Z can match; vowels, H, W, Y and anything non-ASCII give null.
const Group* groupOf(QChar upper)
{
    const ushort u = upper.unicode();
    if (u < 'A' || u > 'Z')
        return nullptr;
    for (const Group& group : kGroups) {
        for (const char* l = group.letters; *l; ++l) {
            if (*l == u)
                return &group;
        }
    }
    return nullptr;
}

}  // namespace

QString soundex(const QString& text)
{
    const QString upper = text.toUpper();
    QList<QStringView> letters;
    for (const QStringView cluster : TextUnits::graphemes(upper)) {
        if (TextUnits::isLetter(cluster))
            letters.append(cluster);
    }
    if (letters.isEmpty())
        return {};

    const QStringView first = letters.first();
    const Group* firstGroup = first.size() == 1 ? groupOf(first.at(0)) : nullptr;
    QString code = firstGroup ? QString(QChar(firstGroup->representative)) : first.toString();
    char previous = firstGroup ? firstGroup->digit : 0;
    // previous starts at the first letter's digit, so a same-group neighbour is skipped. "Robert":
    // R, o resets, b gives 1, e resets, r gives 6, t gives 3, making "R163".
    for (qsizetype i = 1; i < letters.size() && code.size() < 4; ++i) {
        const QStringView letter = letters.at(i);
        const Group* group = letter.size() == 1 ? groupOf(letter.at(0)) : nullptr;
        // Ungrouped letters reset previous: "Tata" codes both t's and gives "D300".
        if (!group) {
            previous = 0;
            continue;
        }
        if (group->digit == previous)
            continue;
        code.append(QChar(group->digit));
        previous = group->digit;
    }
    // A first letter made of several code units still counts as one place.
    const qsizetype firstExtra = code.startsWith(first) ? first.size() - 1 : 0;
    // "Lee" yields only "L" and is padded to "L000".
    while (code.size() - firstExtra < 4)
        code.append(QLatin1Char('0'));
    return code;
}

QString consonantNormalize(const QString& text)
{
    // Each UTF-16 unit goes through groupOf: "Kath" becomes "cadh", as K folds to c and t to d
    // while vowels and h stay.
    QString result = text.toLower();
    for (QChar& c : result) {
        if (const Group* group = groupOf(c.toUpper()))
            c = QChar(group->representative).toLower();
    }
    return result;
}

namespace {

// Two rows of the classic dynamic programme over any two sequences.
template <typename Sequence>
int editDistance(const Sequence& left, const Sequence& right)
{
    if (left.size() == 0)
        return int(right.size());
    if (right.size() == 0)
        return int(left.size());
    // previous[j] holds the distance from left's first i items to right's first j; row 0 counts
    // insertions.
    std::vector<int> previous(right.size() + 1);
    std::vector<int> current(right.size() + 1);
    for (size_t j = 0; j < previous.size(); ++j)
        previous[j] = int(j);
    for (qsizetype i = 0; i < qsizetype(left.size()); ++i) {
        current[0] = int(i + 1);
        for (qsizetype j = 0; j < qsizetype(right.size()); ++j) {
            const int substitution = previous[j] + (left[i] == right[j] ? 0 : 1);
            // Cheapest of deletion, insertion or substitution: "cat" to "cut" costs 1.
            current[j + 1] = std::min({previous[j + 1] + 1, current[j] + 1, substitution});
        }
        // After the swap previous holds the newest row, so its last cell is the answer.
        std::swap(previous, current);
    }
    return previous.back();
}

}  // namespace

int levenshtein(const QString& a, const QString& b)
{
    // One UTF-16 unit per character in the common case; clusters otherwise.
    if (TextUnits::graphemeCount(a) == a.size() && TextUnits::graphemeCount(b) == b.size())
        return editDistance(QStringView(a), QStringView(b));
    // Clusters are compared whole, so swapping a letter-plus-accent cluster for a plain letter
    // costs one edit.
    return editDistance(TextUnits::graphemes(a), TextUnits::graphemes(b));
}

}  // namespace PhoneticMatcher
