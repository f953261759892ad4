#pragma once

#include "textproc/records/PersonalDictionary.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

// Rewrites recognised text toward the personal dictionary: the dictionary's
// spelling and casing, aliases replaced by their word, and misheard words or
// word pairs repaired by sound and edit distance.
namespace DictionaryCorrector {

// The dictionary with its lookups, built once per dictation or batch job and
// then shared read-only, also across threads.
struct PreparedDictionary {
    PersonalDictionary dictionary;
    // Lower-cased word or alias to the dictionary word; later entries win.
    QHash<QString, QString> aliasMap;
    // Soundex code of each word to its entries, in dictionary order.
    QHash<QString, QList<PersonalDictionaryEntry>> soundexIndex;
    // Each entry's word lower-cased, in dictionary order, for the
    // edit-distance scans that would otherwise lower-case every word per text.
    QStringList lowerWords;
    // Their lengths in user-perceived characters: a word whose length differs
    // by more than the limit cannot be within it.
    QList<qsizetype> lowerWordLengths;

    static PreparedDictionary prepare(const PersonalDictionary& dictionary);
};

QHash<QString, QString> buildAliasMap(const PersonalDictionary& dictionary);
QHash<QString, QList<PersonalDictionaryEntry>> buildSoundexIndex(const PersonalDictionary& dictionary);

// Everyday words that are never corrected on their own and block the pair rule.
const QSet<QString>& commonEnglishWords();

// Never fails; returns `text` unchanged when nothing matches.
QString correct(const QString& text, const PreparedDictionary& prepared);

// A word split into what precedes its first letter or number, the run up to
// its last letter or number, and what follows.
struct TokenParts {
    QString leading;
    QString core;
    QString trailing;
};
TokenParts splitPunctuation(const QString& word);

}  // namespace DictionaryCorrector
