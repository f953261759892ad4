#pragma once

#include <QList>
#include <QString>
#include <QStringView>

// User-perceived characters (grapheme clusters): what people count as one
// character, and the unit of edit distances and length limits.
namespace TextUnits {

QList<QStringView> graphemes(QStringView text);
qsizetype graphemeCount(QStringView text);
// The first `count` user-perceived characters of `text`.
QString leftGraphemes(const QString& text, qsizetype count);

// The first code point of a cluster decides its class, as for a letter with
// combining accents.
char32_t firstCodePoint(QStringView cluster);
bool isLetter(QStringView cluster);
bool isLetterOrNumber(QStringView cluster);

}  // namespace TextUnits
