/*
 * Keeps the personal dictionary's entries and moves them to and from its JSON file. add, update
 * and merge refuse blank words and words already present ignoring case. merge also gives a fresh
 * id to an imported entry whose id is taken. decode fails the whole file on one bad entry, and
 * save and load wrap encode and decode around the file. loadStoredDictionary is the start-up path:
 * a file that fails to load is renamed aside, and an empty dictionary with a notice is returned.
 */
#include "textproc/records/PersonalDictionary.h"
#include "base/AtomicFile.h"

#include "textproc/records/DictionaryWords.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>

#include <cmath>

namespace {

const QString kEntries = QStringLiteral("entries");
const QString kVersion = QStringLiteral("version");

std::optional<qint64> readInteger(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (std::floor(number) != number)
        return std::nullopt;
    return value.toInteger(static_cast<qint64>(number));
}

}  // namespace

void PersonalDictionary::add(const PersonalDictionaryEntry& entry)
{
    // The duplicate check covers the whole list, so adding "Paris" when "paris" is present leaves
    // the list as it was.
    if (DictionaryWords::isBlank(entry.word) || containsWord(entry.word))
        return;
    entries.append(entry);
}

void PersonalDictionary::update(const PersonalDictionaryEntry& entry)
{
    if (DictionaryWords::isBlank(entry.word) || entries.isEmpty())
        return;
    // The clash check runs over every other entry before any replacement. A word that collides
    // anywhere leaves even the matching entry unchanged, while an entry may keep its own word with
    // only the case changed.
    for (const PersonalDictionaryEntry& other : std::as_const(entries)) {
        if (other.id != entry.id && DictionaryWords::equalIgnoringCase(other.word, entry.word))
            return;
    }
    for (PersonalDictionaryEntry& existing : entries) {
        if (existing.id == entry.id) {
            existing = entry;
            return;
        }
    }
}

void PersonalDictionary::remove(const QUuid& id)
{
    // A copy: `id` may refer into an entry that the removal destroys.
    const QUuid target = id;
    entries.removeIf([&](const PersonalDictionaryEntry& entry) { return entry.id == target; });
}

int PersonalDictionary::merge(const PersonalDictionary& imported)
{
    int added = 0;
    for (const PersonalDictionaryEntry& entry : imported.entries) {
        // containsWord sees entries appended earlier in this loop, so an import holding both
        // "Kafka" and "kafka" adds only the first.
        if (DictionaryWords::isBlank(entry.word) || containsWord(entry.word))
            continue;
        PersonalDictionaryEntry addedEntry = entry;
        // Removal goes by id, so a taken id would make one delete take two words.
        if (containsId(entry.id))
            addedEntry.id = QUuid::createUuid();
        entries.append(addedEntry);
        ++added;
    }
    return added;
}

bool PersonalDictionary::containsId(const QUuid& id) const
{
    return std::any_of(entries.cbegin(), entries.cend(),
                       [&](const PersonalDictionaryEntry& entry) { return entry.id == id; });
}

bool PersonalDictionary::containsWord(const QString& word) const
{
    const QString key = DictionaryWords::caseFoldKey(word);
    return std::any_of(entries.cbegin(), entries.cend(), [&](const PersonalDictionaryEntry& entry) {
        return DictionaryWords::caseFoldKey(entry.word) == key;
    });
}

QByteArray PersonalDictionary::encode() const
{
    QJsonArray array;
    for (const PersonalDictionaryEntry& entry : entries)
        array.append(entry.toJson());
    QJsonObject object;
    object.insert(kEntries, array);
    object.insert(kVersion, version);
    // QJsonObject keeps its keys sorted, so the output lists them in order.
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

std::variant<PersonalDictionary, PersonalDictionaryFileError> PersonalDictionary::decode(const QByteArray& json)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return PersonalDictionaryFileError{QStringLiteral("not JSON: ") + parseError.errorString()};
    if (!document.isObject())
        return PersonalDictionaryFileError{QStringLiteral("the top level is not an object")};
    const QJsonObject object = document.object();

    const std::optional<qint64> version = readInteger(object.value(kVersion));
    if (!version)
        return PersonalDictionaryFileError{QStringLiteral("\"version\" is missing or not an integer")};
    const QJsonValue entriesValue = object.value(kEntries);
    if (!entriesValue.isArray())
        return PersonalDictionaryFileError{QStringLiteral("\"entries\" is missing or not an array")};

    PersonalDictionary dictionary;
    dictionary.version = *version;
    const QJsonArray array = entriesValue.toArray();
    // The error numbers entries from 1, so the third array element fails as "entry 3".
    for (qsizetype i = 0; i < array.size(); ++i) {
        const QJsonValue value = array.at(i);
        // A non-object element leaves entry empty and fails the same way as an object that does
        // not decode.
        std::optional<PersonalDictionaryEntry> entry;
        if (value.isObject())
            entry = PersonalDictionaryEntry::fromJson(value.toObject());
        if (!entry)
            return PersonalDictionaryFileError{QStringLiteral("entry %1 does not decode").arg(i + 1)};
        dictionary.entries.append(*entry);
    }
    return dictionary;
}

std::optional<PersonalDictionaryFileError> PersonalDictionary::save(const QString& filePath) const
{
    if (const std::optional<QString> failure = writeFileAtomically(filePath, encode()))
        return PersonalDictionaryFileError{*failure};
    return std::nullopt;
}

std::variant<PersonalDictionary, PersonalDictionaryFileError> PersonalDictionary::load(const QString& filePath)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return PersonalDictionaryFileError{file.errorString()};
    return decode(file.readAll());
}

QString PersonalDictionary::defaultPath()
{
    // The lambda runs once per process, on the first call, so mkpath runs only then and later
    // calls return the same string.
    static const QString path = [] {
        // The "Wendle" folder in the user's data folder, beside the app's other files.
        const QString folder = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
                                   .filePath(QStringLiteral("Wendle"));
        QDir().mkpath(folder);
        return QDir(folder).filePath(QStringLiteral("personal-dictionary.json"));
    }();
    return path;
}

StoredDictionary loadStoredDictionary(const QString& filePath)
{
    // A missing file gives an empty dictionary with no notice and no aside path.
    if (!QFileInfo::exists(filePath))
        return {};
    auto loaded = PersonalDictionary::load(filePath);
    if (auto* dictionary = std::get_if<PersonalDictionary>(&loaded))
        return {std::move(*dictionary), std::nullopt, std::nullopt};

    const QFileInfo info(filePath);
    // The aside name puts a timestamp between the base name and the suffix. For example,
    // personal-dictionary.json becomes personal-dictionary.unreadable-STAMP.json, or takes -2, -3
    // and so on after STAMP while that name exists, so no earlier aside file is overwritten.
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = info.dir().filePath(
        QStringLiteral("%1.unreadable-%2.%3").arg(info.completeBaseName(), stamp, info.suffix()));
    for (int n = 2; QFileInfo::exists(aside); ++n) {
        aside = info.dir().filePath(QStringLiteral("%1.unreadable-%2-%3.%4")
                                        .arg(info.completeBaseName(), stamp).arg(n).arg(info.suffix()));
    }
    // When the rename fails, the unreadable file stays at filePath and setAsidePath is empty, so
    // the notice names the original path.
    if (QFile::rename(filePath, aside)) {
        return {{}, QStringLiteral("Your personal dictionary could not be read, so Wendle started a new, "
                                   "empty one. The old file was kept as %1.").arg(aside), aside};
    }
    return {{}, QStringLiteral("Your personal dictionary could not be read, and the file %1 could not be "
                               "kept aside. Wendle started a new, empty one.").arg(filePath), std::nullopt};
}
