#pragma once

#include <QString>

// Sound-alike and edit-distance measures for matching heard words against
// the personal dictionary.
namespace PhoneticMatcher {

// A letter and three digits, or "" when `text` holds no letter. The first
// character is its Soundex group's representative, and H and W separate equal
// digits like vowels do.
QString soundex(const QString& text);

// Lower-cases `text` and replaces each consonant by its Soundex group's
// representative letter; the result has as many characters as the input.
QString consonantNormalize(const QString& text);

// Edit distance over user-perceived characters; exact comparison.
int levenshtein(const QString& a, const QString& b);

}  // namespace PhoneticMatcher
