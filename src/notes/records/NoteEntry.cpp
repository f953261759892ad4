/*
 * Converts notes and their saved template results to and from JSON, and derives word counts and
 * automatic titles from a note's text. Ids go through json::uuidText and dates through
 * json::referenceSeconds. Reading pulls every field through one ObjectReader and checks ok() at
 * the end, returning the reader's error instead of a partly filled record.
 */
#include "notes/records/NoteEntry.h"

#include "base/records/JsonValues.h"

using namespace wendle;

QJsonObject NoteTransformation::toJson() const
{
    return {{QStringLiteral("id"), json::uuidText(id)},
            {QStringLiteral("templateId"), templateId},
            {QStringLiteral("generatedText"), generatedText},
            {QStringLiteral("generatedAt"), json::referenceSeconds(generatedAt)},
            {QStringLiteral("model"), model}};
}

Decoded<NoteTransformation> NoteTransformation::fromJson(const QJsonValue& value)
{
    json::ObjectReader r(value);
    NoteTransformation t;
    t.id = r.uuid("id");
    t.templateId = r.string("templateId");
    t.generatedText = r.string("generatedText");
    t.generatedAt = r.date("generatedAt");
    t.model = r.string("model");
    if (!r.ok())
        return Decoded<NoteTransformation>::failure(r.error());
    return t;
}

namespace {

QStringList wordsOf(const QString& text)
{
    QStringList words;
    qsizetype start = -1;
    // The loop runs one step past the end, treating that position as white space, so a word
    // reaching the end of the text is still closed; in "hi there", i == 8 ends "there".
    for (qsizetype i = 0; i <= text.size(); ++i) {
        const bool space = i == text.size() || text.at(i).isSpace();
        // start is -1 while outside a word and the word's first index while inside one.
        if (space && start >= 0) {
            words.append(text.mid(start, i - start));
            start = -1;
        } else if (!space && start < 0) {
            start = i;
        }
    }
    return words;
}

}  // namespace

int NoteEntry::wordCount() const
{
    int count = 0;
    bool inWord = false;
    // Each change from white space to a non-space character counts one word, so "  a  b " counts 2
    // and an empty text counts 0.
    for (const QChar c : rawText) {
        const bool space = c.isSpace();
        if (!space && !inWord)
            ++count;
        inWord = !space;
    }
    return count;
}

void NoteEntry::autoTitle()
{
    const QStringList words = wordsOf(rawText);
    // For example, "one two three four five six seven" becomes "one two three four five six"; tabs
    // and newlines between those words collapse to single spaces.
    if (!words.isEmpty())
        title = words.mid(0, 6).join(QLatin1Char(' '));
}

QJsonObject NoteEntry::toJson() const
{
    return {{QStringLiteral("id"), json::uuidText(id)},
            {QStringLiteral("title"), title},
            {QStringLiteral("rawText"), rawText},
            {QStringLiteral("createdAt"), json::referenceSeconds(createdAt)},
            {QStringLiteral("updatedAt"), json::referenceSeconds(updatedAt)},
            {QStringLiteral("totalDurationSeconds"), totalDurationSeconds},
            {QStringLiteral("language"), language},
            {QStringLiteral("transformations"), json::encodeList(transformations)}};
}

Decoded<NoteEntry> NoteEntry::fromJson(const QJsonValue& value)
{
    json::ObjectReader r(value);
    NoteEntry n;
    n.id = r.uuid("id");
    n.title = r.string("title");
    n.rawText = r.string("rawText");
    n.createdAt = r.date("createdAt");
    n.updatedAt = r.date("updatedAt");
    n.totalDurationSeconds = r.number("totalDurationSeconds");
    n.language = r.string("language");
    const QJsonArray transformations = r.array("transformations");
    // The list is decoded only when the earlier reads succeeded, and a list failure is reported
    // with the key name in front.
    if (r.ok()) {
        Decoded<QList<NoteTransformation>> list = json::decodeList<NoteTransformation>(transformations);
        if (!list)
            r.fail(QStringLiteral("Key \"transformations\": ") + list.error());
        else
            n.transformations = list.value();
    }
    if (!r.ok())
        return Decoded<NoteEntry>::failure(r.error());
    return n;
}
