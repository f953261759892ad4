#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The plausibility guard over vocabulary rescoring: replacements of everyday
// words, or ones that sound too different from what was heard, are put back.
namespace VocabularyGuard {

struct Validation {
    QString text;
    int revertedCount = 0;
    int acceptedCount = 0;

    friend bool operator==(const Validation&, const Validation&) = default;
};

// Compares the two texts word by word (split at single spaces).
Validation validateRescoring(const QString& original, const QString& rescored);
// For word lists of different lengths: judges the changed span as a whole.
Validation validateSpanMerge(const QStringList& originalWords, const QStringList& rescoredWords);
// Why the replacement is implausible, or nothing when it may stand.
std::optional<QString> implausibilityReason(const QString& original, const QString& replacement,
                                            bool allowCommonWord);
// Letters and numbers only, lower-cased.
QString alphanumericsOnly(const QString& text);

}  // namespace VocabularyGuard
