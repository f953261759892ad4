/*
 * Serializes a QJsonValue tree into JSON bytes by recursive descent: write starts writeValue at
 * depth zero, which dispatches on the value's type to writeText for strings and keys, writeNumber
 * for doubles and newline for the pretty layout's line breaks, all appending to one shared buffer.
 */
#include "transcribe/JsonText.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

#include <cmath>

namespace JsonText {
namespace {

// Runs of ordinary characters go out as UTF-8 in one piece (so surrogate
// pairs stay whole); quotes, backslashes, "/" and control characters are
// escaped.
void writeText(const QString& text, QByteArray& out)
{
    out += '"';
    // `start` marks the first character not yet copied; each escape flushes the run before it and
    // then moves `start` past the escaped character.
    qsizetype start = 0;
    const auto flush = [&](qsizetype end) { out += QStringView(text).mid(start, end - start).toUtf8(); };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        const char* escape = nullptr;
        switch (u) {
        case '"': escape = "\\\""; break;
        case '\\': escape = "\\\\"; break;
        case '/': escape = "\\/"; break;
        case '\b': escape = "\\b"; break;
        case '\f': escape = "\\f"; break;
        case '\n': escape = "\\n"; break;
        case '\r': escape = "\\r"; break;
        case '\t': escape = "\\t"; break;
        default: break;
        }
        // Other characters at or above 0x20, non-ASCII ones included, stay in the pending run and
        // are copied later in one piece.
        if (!escape && u >= 0x20)
            continue;
        flush(i);
        if (escape)
            out += escape;
        else
            out += "\\u00" + QByteArray::number(int(u), 16).rightJustified(2, '0');
        start = i + 1;
    }
    flush(text.size());
    out += '"';
}

void writeNumber(double number, QByteArray& out)
{
    if (!std::isfinite(number))
        throw EncodingError("Cannot encode a number that is not finite");
    // Whole values under 2^53 in magnitude, where the qint64 conversion is exact, print as
    // integers, so 3.0 becomes 3; fractions and larger values such as 0.5 or 1e20 take the
    // shortest form that reads back as the same double.
    if (number == std::trunc(number) && std::fabs(number) < 9007199254740992.0)
        out += QByteArray::number(qint64(number));
    else
        out += QByteArray::number(number, 'g', QLocale::FloatingPointShortest);
}

void newline(int depth, Layout layout, QByteArray& out)
{
    if (layout == Layout::compact)
        return;
    out += '\n';
    out += QByteArray(depth * 2, ' ');
}

// In the pretty layout {"a":[1]} comes out on five lines as {, then   "a" : [, then     1, then
// ], then }, with each nested level indented two spaces more.
void writeValue(const QJsonValue& value, Layout layout, int depth, QByteArray& out)
{
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        out += "null";
        return;
    case QJsonValue::Bool:
        out += value.toBool() ? "true" : "false";
        return;
    case QJsonValue::Double:
        writeNumber(value.toDouble(), out);
        return;
    case QJsonValue::String:
        writeText(value.toString(), out);
        return;
    case QJsonValue::Array: {
        const QJsonArray array = value.toArray();
        out += '[';
        for (qsizetype i = 0; i < array.size(); ++i) {
            if (i > 0)
                out += ',';
            newline(depth + 1, layout, out);
            writeValue(array.at(i), layout, depth + 1, out);
        }
        // Empty containers get no inner line break, so an empty array is written as [] in either
        // layout.
        if (!array.isEmpty())
            newline(depth, layout, out);
        out += ']';
        return;
    }
    case QJsonValue::Object: {
        const QJsonObject object = value.toObject();
        QStringList keys = object.keys();  // QJsonObject keeps its keys sorted
        out += '{';
        for (qsizetype i = 0; i < keys.size(); ++i) {
            if (i > 0)
                out += ',';
            newline(depth + 1, layout, out);
            writeText(keys.at(i), out);
            out += layout == Layout::pretty ? " : " : ":";
            writeValue(object.value(keys.at(i)), layout, depth + 1, out);
        }
        if (!keys.isEmpty())
            newline(depth, layout, out);
        out += '}';
        return;
    }
    }
}

}  // namespace

QByteArray write(const QJsonValue& value, Layout layout)
{
    QByteArray out;
    writeValue(value, layout, 0, out);
    return out;
}

}  // namespace JsonText
