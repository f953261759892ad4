#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

// One word of the personal dictionary with its known misspellings.
struct PersonalDictionaryEntry {
    QUuid id;
    // The word as it is to be written; never blank once it went through
    // PersonalDictionary::add or update.
    QString word;
    // Known misspellings; absent rather than empty when the editor saves.
    std::optional<QStringList> aliases;
    // Carried through the file unchanged; nothing reads it.
    std::optional<QString> language;
    QDateTime createdAt;

    static PersonalDictionaryEntry create(const QString& word,
                                          std::optional<QStringList> aliases = std::nullopt,
                                          QDateTime createdAt = QDateTime::currentDateTimeUtc());

    // Keys sorted, optional fields only when present, id in upper case and the
    // date as an internet date-time in UTC with whole seconds.
    QJsonObject toJson() const;
    // Nothing when a required key is missing, a value has the wrong type, the
    // id is not a UUID or the date does not parse.
    static std::optional<PersonalDictionaryEntry> fromJson(const QJsonObject& object);

    bool operator==(const PersonalDictionaryEntry& other) const;
};
