/*
 * Holds the text helpers the request reader shares. Each one depends only on its argument, and
 * percentDecoded() relies on hexDigit() for its escapes and on strictUtf8() for its final check.
 */
#include "api/HTTPTextRules.h"

#include <QStringDecoder>

#include <limits>

namespace HTTPTextRules {

QList<QString> split(const QString& text, QChar separator, int maxSplits)
{
    QList<QString> pieces;
    int splits = 0;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != separator)
            continue;
        if (maxSplits >= 0 && splits >= maxSplits)
            break;
        // An empty piece, from a leading or doubled separator, is skipped and does not count as a
        // split; e.g. "a&&b" split on '&' gives "a" and "b".
        if (i > start) {
            pieces << text.mid(start, i - start);
            ++splits;
        }
        start = i + 1;
    }
    if (start < text.size())
        pieces << text.mid(start);
    return pieces;
}

std::optional<QString> strictUtf8(QByteArrayView bytes)
{
    // With Stateless, nothing carries over between calls, so a UTF-8 sequence cut off at the end
    // also counts as an error.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::optional<QString> percentDecoded(const QString& text)
{
    const QByteArray raw = text.toUtf8();
    QByteArray out;
    out.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw[i] != '%') {
            out += raw[i];
            continue;
        }
        // An escape needs two characters after the '%', so a "%4" at the end fails.
        if (i + 2 >= raw.size())
            return std::nullopt;
        const int high = hexDigit(raw[i + 1]);
        const int low = hexDigit(raw[i + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        out += char(high * 16 + low);
        i += 2;
    }
    // The decoded bytes must form UTF-8, so "%FF" on its own fails.
    return strictUtf8(out);
}

QString trimmed(const QString& text)
{
    return text.trimmed();
}

std::optional<qint64> signedDecimal(const QString& text)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    if (i == text.size())
        return std::nullopt;
    // Accumulate towards the negative end, which holds one more value.
    qint64 value = 0;
    constexpr qint64 lowest = std::numeric_limits<qint64>::min();
    for (; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c.unicode() - u'0';
        // Keeps value * 10 - digit from passing the lowest value; e.g. "-9223372036854775808"
        // reaches it exactly and is accepted.
        if (value < (lowest + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        // The positive range holds one value less, so "+9223372036854775808" is refused here; "12"
        // accumulates to -12 and returns 12.
        if (value == lowest)
            return std::nullopt;
        return -value;
    }
    return value;
}

}  // namespace HTTPTextRules
