#pragma once

#include "textproc/records/PersonalDictionaryEntry.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>
#include <variant>

// Why a dictionary file could not be read or written; `message` is for the log.
struct PersonalDictionaryFileError {
    QString message;
};

// The user's words that recognition tends to get wrong. A value record: the
// application state holds the one live copy, everything else gets copies.
struct PersonalDictionary {
    qint64 version = 1;
    // Insertion order, which is also the editor's display order.
    QList<PersonalDictionaryEntry> entries;

    // Appends `entry` unless its word is blank or equals an existing word
    // ignoring case. Reports nothing either way.
    void add(const PersonalDictionaryEntry& entry);
    // Replaces the entry with the same id unless the new word is blank or
    // equals another entry's word ignoring case. Never inserts.
    void update(const PersonalDictionaryEntry& entry);
    // Removes every entry with this id.
    void remove(const QUuid& id);
    // Appends each entry of `imported` whose word is not blank and not yet
    // present (entries appended earlier in the same call count), with a new
    // id when its id is already taken; keeps `version`. Returns how many
    // entries were added.
    int merge(const PersonalDictionary& imported);

    bool containsWord(const QString& word) const;
    bool containsId(const QUuid& id) const;

    // Pretty-printed UTF-8 JSON with sorted keys: the one format of the
    // stored file, exports and imports.
    QByteArray encode() const;
    // All or nothing: one entry that does not decode fails the whole file.
    static std::variant<PersonalDictionary, PersonalDictionaryFileError> decode(const QByteArray& json);

    // Writes atomically: readers see the old file or the new one, and on
    // failure the old file is left as it was.
    std::optional<PersonalDictionaryFileError> save(const QString& filePath) const;
    static std::variant<PersonalDictionary, PersonalDictionaryFileError> load(const QString& filePath);

    // "personal-dictionary.json" in the folder "Wendle" of the user's data
    // folder (~/.local/share/Wendle); the folder is
    // created on first use and the path stays fixed for the process.
    static QString defaultPath();

    bool operator==(const PersonalDictionary& other) const = default;
};

// What start-up finds at the stored location.
struct StoredDictionary {
    PersonalDictionary dictionary;
    // Set when a file existed but could not be read or decoded. Such a file is
    // renamed aside before anything writes the new dictionary, so the user's
    // words are never replaced by an empty list; the text tells the user.
    std::optional<QString> userNotice;
    std::optional<QString> setAsidePath;
};

// Reads the dictionary at `filePath` for start-up: missing gives the empty
// dictionary; unreadable or undecodable is set aside as described above.
StoredDictionary loadStoredDictionary(const QString& filePath);
