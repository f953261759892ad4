// Helpers with which callers tidy a model's answer before decoding it.

#include "cloud/LLMClient.h"

#include <QJsonArray>

namespace LLMClient {

// Prefers a "```json" fence over a bare one, so "Sure ```json {"a":1} ``` done" gives {"a":1}. An
// opening fence with no closing fence after it leaves the text as it was, and text with no fence
// at all is returned untouched and not trimmed.
QString stripCodeFences(const QString& text)
{
    const QString fence = QStringLiteral("```");
    const QString jsonFence = QStringLiteral("```json");
    const qsizetype jsonOpen = text.indexOf(jsonFence);
    if (jsonOpen >= 0) {
        const qsizetype contentStart = jsonOpen + jsonFence.size();
        const qsizetype close = text.indexOf(fence, contentStart);
        if (close >= 0)
            return text.mid(contentStart, close - contentStart).trimmed();
    }
    const qsizetype open = text.indexOf(fence);
    if (open >= 0) {
        const qsizetype contentStart = open + fence.size();
        const qsizetype close = text.indexOf(fence, contentStart);
        if (close >= 0)
            return text.mid(contentStart, close - contentStart).trimmed();
    }
    return text;
}

// An absent or non-array value gives an empty list. Each string is kept as it is and each nested
// array of strings is joined with single spaces, so ["a", ["b","c"], 5] gives ["a", "b c"]. Other
// elements and inner arrays with no strings are dropped.
QStringList flattenStringArray(const std::optional<QJsonValue>& value)
{
    QStringList out;
    if (!value || !value->isArray())
        return out;
    for (const QJsonValue& element : value->toArray()) {
        if (element.isString()) {
            out.append(element.toString());
        } else if (element.isArray()) {
            QStringList texts;
            for (const QJsonValue& inner : element.toArray()) {
                if (inner.isString())
                    texts.append(inner.toString());
            }
            if (!texts.isEmpty())
                out.append(texts.join(QLatin1Char(' ')));
        }
    }
    return out;
}

}  // namespace LLMClient
