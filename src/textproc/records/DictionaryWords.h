#pragma once

#include <QString>

// How the personal dictionary compares and trims words.
namespace DictionaryWords {

// Tab or any Unicode space separator; line breaks are not horizontal.
bool isHorizontalSpace(QChar c);

// `text` without horizontal white space at either end.
QString trimmedHorizontally(const QString& text);

// Empty, or made only of horizontal white space.
bool isBlank(const QString& text);

// Equal after full lowercase mapping, up to canonical equivalence; the words
// are compared as given, without trimming.
bool equalIgnoringCase(const QString& a, const QString& b);

// The form equalIgnoringCase compares, for building lookup sets.
QString caseFoldKey(const QString& word);

}  // namespace DictionaryWords
