#include "base/records/StoredUserError.h"

#include <QSet>

namespace StoredUserError {
namespace {

// Counts only the keys that name a known action and ignores any others. Zero or two known keys
// both fail. Only openURL has its payload checked: it must be an object whose "_0" is a string. A
// non-object payload reads as an empty object, so it fails that test.
bool isValidAction(const QJsonValue& value, QString* error)
{
    static const QSet<QString> cases = {QStringLiteral("openAISettings"), QStringLiteral("openSpeechSettings"),
                                        QStringLiteral("openURL"), QStringLiteral("retry"),
                                        QStringLiteral("chooseModel")};
    if (!value.isObject()) {
        if (error)
            *error = QStringLiteral("Expected a fix action object");
        return false;
    }
    const QJsonObject o = value.toObject();
    QString found;
    int count = 0;
    for (auto it = o.begin(); it != o.end(); ++it) {
        if (cases.contains(it.key())) {
            found = it.key();
            ++count;
        }
    }
    if (count != 1) {
        if (error)
            *error = QStringLiteral("Invalid number of keys found, expected one.");
        return false;
    }
    if (found == QLatin1String("openURL") && !o.value(found).toObject().value(QLatin1String("_0")).isString()) {
        if (error)
            *error = QStringLiteral("openURL without an address");
        return false;
    }
    return true;
}

}  // namespace

// The three texts are read only for their checks. A non-object value fails here with the reader's
// "Expected an object" message.
bool isValid(const QJsonValue& value, QString* error)
{
    wendle::json::ObjectReader r(value);
    r.string("title");
    r.string("message");
    r.string("telemetryCode");
    if (!r.ok()) {
        if (error)
            *error = r.error();
        return false;
    }
    // Actions are optional: an action that is missing or null is skipped, and only one that is
    // present has its shape checked.
    for (const char* key : {"action", "secondaryAction"}) {
        if (r.has(key) && !isValidAction(r.raw(key), error))
            return false;
    }
    return true;
}

// A missing or null key gives nothing without failing the reader. A malformed error fails the
// reader with the key's name before the reason.
std::optional<QJsonObject> read(wendle::json::ObjectReader& reader, const char* key)
{
    if (!reader.has(key))
        return std::nullopt;
    QString error;
    if (!isValid(reader.raw(key), &error)) {
        reader.fail(QStringLiteral("Key \"%1\": %2").arg(QLatin1String(key), error));
        return std::nullopt;
    }
    return reader.raw(key).toObject();
}

}  // namespace StoredUserError
