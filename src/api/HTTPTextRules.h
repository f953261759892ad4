#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>

// The small text rules the request reader shares: splitting the way the wire
// format is read here (empty pieces dropped, at most a given number of
// splits), strict UTF-8 decoding and percent-decoding.
namespace HTTPTextRules {

// Splits at `separator`, dropping empty pieces; at most `maxSplits` splits
// (negative: no limit), the rest of the text stays in the last piece. Empty
// pieces do not count towards the limit, so ":a:b" with one split gives "a"
// and "b".
QList<QString> split(const QString& text, QChar separator, int maxSplits = -1);

// The text when the bytes are well-formed UTF-8; nothing otherwise.
std::optional<QString> strictUtf8(QByteArrayView bytes);

// %XX escapes decoded; nothing when an escape is broken or the result is not
// UTF-8. "+" stays "+".
std::optional<QString> percentDecoded(const QString& text);

// The value of a hexadecimal digit; -1 for any other character.
int hexDigit(char c);

// Spaces, tabs and line breaks off both ends (the trim of header values).
QString trimmed(const QString& text);

// A signed decimal integer: an optional sign, then one digit or more and
// nothing else; nothing on any other text or on 64-bit overflow.
std::optional<qint64> signedDecimal(const QString& text);

inline constexpr QByteArrayView blankLine{"\r\n\r\n"};

}  // namespace HTTPTextRules
