/*
 * Decides whether rescored replacements may stand, and rebuilds the text with implausible ones put
 * back. validateRescoring splits both texts at single spaces and judges each differing word pair.
 * When the word counts differ, it hands the lists to validateSpanMerge, which judges the single
 * span between the common prefix and suffix. Both rely on implausibilityReason, which measures
 * consonant-normalised edit distance against an allowance that grows with length.
 */
#include "models/VocabularyGuard.h"

#include "base/WendleLog.h"
#include "textproc/DictionaryCorrector.h"
#include "textproc/PhoneticMatcher.h"

#include <algorithm>

namespace VocabularyGuard {

namespace {

bool sameIgnoringCase(const QString& a, const QString& b) { return a.toLower() == b.toLower(); }

// An empty string also counts as blank, since all_of over no characters holds.
bool isBlankOrTabs(const QString& text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); });
}

}  // namespace

QString alphanumericsOnly(const QString& text)
{
    QString kept;
    for (QChar c : text) {
        if (c.isLetterOrNumber())
            kept.append(c);
    }
    return kept.toLower();
}

std::optional<QString> implausibilityReason(const QString& original, const QString& replacement,
                                            bool allowCommonWord)
{
    const QString a = alphanumericsOnly(original);
    const QString b = alphanumericsOnly(replacement);
    // Empty words land here, such as those from splitting "a  b" at single spaces. Blank for blank
    // passes; anything else, such as punctuation alone, is rejected.
    if (a.isEmpty() && b.isEmpty()) {
        if (isBlankOrTabs(original) && isBlankOrTabs(replacement))
            return std::nullopt;
        return QStringLiteral("no alphanumeric content");
    }
    // Only the original is checked, so a heard everyday word is never replaced unless the caller
    // allows it.
    if (!allowCommonWord && DictionaryCorrector::commonEnglishWords().contains(a))
        return QStringLiteral("'%1' is an everyday English word").arg(a);
    const int distance =
        PhoneticMatcher::levenshtein(PhoneticMatcher::consonantNormalize(a), PhoneticMatcher::consonantNormalize(b));
    const qsizetype length = std::max(a.size(), b.size());
    // The allowance follows the longer length: 1 gives 1, 3 gives 1, 5 gives 2, 7 gives 3, and 8
    // or more gives 4.
    const qsizetype allowed = length <= 1 ? 1 : length >= 8 ? 4 : length / 2;
    if (distance > allowed)
        return QStringLiteral("distance %1 > %2").arg(distance).arg(allowed);
    return std::nullopt;
}

Validation validateRescoring(const QString& original, const QString& rescored)
{
    const QStringList originalWords = original.split(QLatin1Char(' '));
    QStringList rescoredWords = rescored.split(QLatin1Char(' '));
    if (originalWords.size() != rescoredWords.size())
        return validateSpanMerge(originalWords, rescoredWords);

    Validation result;
    for (qsizetype i = 0; i < originalWords.size(); ++i) {
        if (sameIgnoringCase(originalWords[i], rescoredWords[i]))
            continue;
        if (const auto reason = implausibilityReason(originalWords[i], rescoredWords[i], false)) {
            WendleLog::log(QStringLiteral("Vocabulary rescoring: reverted '%1' → '%2' (%3)")
                               .arg(originalWords[i], rescoredWords[i], *reason));
            rescoredWords[i] = originalWords[i];
            ++result.revertedCount;
        } else {
            ++result.acceptedCount;
        }
    }
    result.text = rescoredWords.join(QLatin1Char(' '));
    return result;
}

Validation validateSpanMerge(const QStringList& originalWords, const QStringList& rescoredWords)
{
    const qsizetype shorter = std::min(originalWords.size(), rescoredWords.size());
    qsizetype prefix = 0;
    while (prefix < shorter && sameIgnoringCase(originalWords[prefix], rescoredWords[prefix]))
        ++prefix;
    qsizetype suffix = 0;
    // Bounding by shorter - prefix keeps the suffix from overlapping the prefix. For example,
    // "meet at open ai today" against "meet at OpenAI today" gives prefix 2 and suffix 1, so the
    // spans are [open, ai] and [OpenAI]. They are judged as "openai" against "openai", with common
    // words allowed because the input span has two words.
    while (suffix < shorter - prefix &&
           sameIgnoringCase(originalWords[originalWords.size() - 1 - suffix],
                            rescoredWords[rescoredWords.size() - 1 - suffix]))
        ++suffix;

    const QStringList inputSpan = originalWords.mid(prefix, originalWords.size() - prefix - suffix);
    const QStringList rescoredSpan = rescoredWords.mid(prefix, rescoredWords.size() - prefix - suffix);
    const auto reason = implausibilityReason(inputSpan.join(QString()), rescoredSpan.join(QString()),
                                             inputSpan.size() > 1);
    if (reason) {
        WendleLog::log(QStringLiteral("Vocabulary rescoring: reverted span '%1' → '%2' (%3)")
                           .arg(inputSpan.join(QLatin1Char(' ')), rescoredSpan.join(QLatin1Char(' ')), *reason));
        // A rejected span reverts the whole text and counts as one reversion; an accepted one
        // keeps all the rescored text as one acceptance.
        return Validation{originalWords.join(QLatin1Char(' ')), 1, 0};
    }
    return Validation{rescoredWords.join(QLatin1Char(' ')), 0, 1};
}

}  // namespace VocabularyGuard
