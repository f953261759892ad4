/*
 * Stores history entries as JSON objects and reads them back in the shared stored forms. fromJson
 * reads every field, then checks the reader once, so the error names the first field that failed.
 */
#include "base/records/TranscriptionEntry.h"

#include "base/records/JsonValues.h"

using namespace wendle;

QJsonObject TranscriptionEntry::toJson() const
{
    QJsonObject object{
        {QStringLiteral("id"), json::uuidText(id)},
        {QStringLiteral("text"), text},
        {QStringLiteral("modelId"), modelId},
        {QStringLiteral("timestamp"), json::referenceSeconds(timestamp)},
        {QStringLiteral("durationSeconds"), durationSeconds},
        {QStringLiteral("language"), language},
    };
    // Only failed entries write the key, so a stored transcript has no "failure" at all.
    if (isFailed())
        object.insert(QStringLiteral("failure"), failure);
    return object;
}

Decoded<TranscriptionEntry> TranscriptionEntry::fromJson(const QJsonValue& value)
{
    json::ObjectReader r(value);
    TranscriptionEntry e;
    e.id = r.uuid("id");
    e.text = r.string("text");
    e.modelId = r.string("modelId");
    e.timestamp = r.date("timestamp");
    e.durationSeconds = r.number("durationSeconds");
    // A missing or null language falls back to "en", matching the field's default.
    e.language = r.optString("language").value_or(QStringLiteral("en"));
    // A missing failure leaves the text empty, so isFailed() is false and the entry reads as a
    // transcript.
    e.failure = r.optString("failure").value_or(QString());
    if (!r.ok())
        return Decoded<TranscriptionEntry>::failure(r.error());
    return e;
}
