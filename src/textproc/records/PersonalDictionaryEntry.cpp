/*
 * Converts one dictionary entry to and from a JSON object. toJson always writes id, word and
 * createdAt, and adds aliases and language only when present. fromJson checks each key's type and
 * form and rejects the whole entry on any mismatch.
 */
#include "textproc/records/PersonalDictionaryEntry.h"

#include "textproc/records/DictionaryDates.h"

#include <QJsonArray>

namespace {

const QString kAliases = QStringLiteral("aliases");
const QString kCreatedAt = QStringLiteral("createdAt");
const QString kId = QStringLiteral("id");
const QString kLanguage = QStringLiteral("language");
const QString kWord = QStringLiteral("word");

// Absent and null both read as absent; any other non-array is an error.
std::optional<std::optional<QStringList>> readAliases(const QJsonValue& value)
{
    // The outer optional carries errors. An empty outer value means the value is invalid, while an
    // engaged but empty inner value means the key is absent.
    if (value.isUndefined() || value.isNull())
        return std::optional<QStringList>();
    if (!value.isArray())
        return std::nullopt;
    QStringList aliases;
    for (const QJsonValue& alias : value.toArray()) {
        // One non-string alias, such as a number, rejects the whole list.
        if (!alias.isString())
            return std::nullopt;
        aliases.append(alias.toString());
    }
    return std::optional<QStringList>(aliases);
}

// Same two layers as readAliases: the outer value is empty for a non-string language, and the
// inner value is empty when the key is absent or null.
std::optional<std::optional<QString>> readLanguage(const QJsonValue& value)
{
    if (value.isUndefined() || value.isNull())
        return std::optional<QString>();
    if (!value.isString())
        return std::nullopt;
    return std::optional<QString>(value.toString());
}

}  // namespace

PersonalDictionaryEntry PersonalDictionaryEntry::create(const QString& word,
                                                        std::optional<QStringList> aliases,
                                                        QDateTime createdAt)
{
    // A created entry gets a fresh id and no language.
    return {QUuid::createUuid(), word, std::move(aliases), std::nullopt, std::move(createdAt)};
}

QJsonObject PersonalDictionaryEntry::toJson() const
{
    QJsonObject object;
    if (aliases)
        object.insert(kAliases, QJsonArray::fromStringList(*aliases));
    object.insert(kCreatedAt, DictionaryDates::format(createdAt));
    // Ids are written bare and upper case, in the 36-character form that fromJson requires.
    object.insert(kId, id.toString(QUuid::WithoutBraces).toUpper());
    if (language)
        object.insert(kLanguage, *language);
    object.insert(kWord, word);
    return object;
}

std::optional<PersonalDictionaryEntry> PersonalDictionaryEntry::fromJson(const QJsonObject& object)
{
    const QJsonValue idValue = object.value(kId);
    const QJsonValue wordValue = object.value(kWord);
    const QJsonValue dateValue = object.value(kCreatedAt);
    if (!idValue.isString() || !wordValue.isString() || !dateValue.isString())
        return std::nullopt;

    // QUuid also accepts braces; the file holds the bare 8-4-4-4-12 form only.
    const QString idText = idValue.toString();
    const QUuid id = QUuid::fromString(idText);
    // The length check rejects the braced 38-character form, which QUuid::fromString would also
    // accept.
    if (idText.size() != 36 || (id.isNull() && idText != QUuid().toString(QUuid::WithoutBraces)))
        return std::nullopt;

    const std::optional<QDateTime> createdAt = DictionaryDates::parse(dateValue.toString());
    const auto aliases = readAliases(object.value(kAliases));
    const auto language = readLanguage(object.value(kLanguage));
    // All three readers run before any check, and any one failing rejects the entry.
    if (!createdAt || !aliases || !language)
        return std::nullopt;

    return PersonalDictionaryEntry{id, wordValue.toString(), *aliases, *language, *createdAt};
}

bool PersonalDictionaryEntry::operator==(const PersonalDictionaryEntry& other) const
{
    return id == other.id && word == other.word && aliases == other.aliases
        && language == other.language && createdAt == other.createdAt;
}
