// The file format: canonical output, all-or-nothing reading, atomic saves and
// what start-up does with a file that does not decode.
#include "textproc/records/PersonalDictionary.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A fully valid entry. fileWithEntry always puts it first, so the entry added after it is the only
// thing that can make a decode fail.
const char* const kGoodEntry = R"({"id": "6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b", "word": "Wendle",
  "createdAt": "2025-03-01T08:30:00Z"})";

// Splices `entry` into the raw text after kGoodEntry, inside a version-1 file, so `entry` can be
// any JSON fragment, even an invalid one.
QByteArray fileWithEntry(const char* entry)
{
    return QByteArray(R"({"version": 1, "entries": [)") + kGoodEntry + ", " + entry + "]}";
}

// The entry has no aliases and is created at 08:30 UTC on day `day` of a fixed month, so each day
// number gives a distinct whole-second date.
PersonalDictionaryEntry entryAt(const QString& word, int day)
{
    return PersonalDictionaryEntry::create(word, std::nullopt, QDateTime(QDate(2025, 3, day), QTime(8, 30), Qt::UTC));
}

// On a file error it records a non-fatal failure with the decoder's message and returns an empty
// dictionary, so the calling test keeps running and then fails on its own comparison.
PersonalDictionary decodeOrFail(const QByteArray& json)
{
    auto result = PersonalDictionary::decode(json);
    if (auto* error = std::get_if<PersonalDictionaryFileError>(&result)) {
        ADD_FAILURE() << error->message.toStdString();
        return {};
    }
    return std::get<PersonalDictionary>(result);
}

TEST(PersonalDictionaryFile, WritesSortedKeysUpperCaseIdsAndWholeSecondUtcDates)
{
    PersonalDictionary dictionary;
    // The time 09:30:00.750 at one hour ahead of UTC must be written as 08:30:00Z: moved to UTC
    // and cut to whole seconds.
    PersonalDictionaryEntry entry = PersonalDictionaryEntry::create(
        "Wendle", QStringList{"wendel", "windle"},
        QDateTime(QDate(2025, 3, 1), QTime(9, 30, 0, 750), Qt::OffsetFromUTC, 3600));
    // The id is given in lower case so that the check below shows the encoder writes it in upper
    // case.
    entry.id = QUuid::fromString(QStringLiteral("6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b"));
    entry.language = QStringLiteral("en");
    dictionary.entries.append(entry);
    dictionary.entries.append(PersonalDictionaryEntry::create("Kubernetes", QStringList{},
                                                              QDateTime(QDate(2025, 1, 2), QTime(3, 4, 5), Qt::UTC)));

    const QString text = QString::fromUtf8(dictionary.encode());
    // Keys are written in alphabetical order: entries before version, and inside an entry aliases,
    // createdAt, id, language, word.
    const QStringList expectedOrder = {"\"entries\"", "\"aliases\"", "\"createdAt\"", "\"id\"",
                                       "\"language\"", "\"word\"", "\"version\""};
    // Each key is searched from just after the previous match, so it only counts when it comes
    // later. The walk passes through the first entry, the only one with a language key.
    qsizetype last = -1;
    for (const QString& key : expectedOrder) {
        const qsizetype at = text.indexOf(key, last + 1);
        ASSERT_GT(at, last) << key.toStdString() << " out of order in\n" << text.toStdString();
        last = at;
    }
    EXPECT_TRUE(text.contains("\"6F1C2A3B-4D5E-4F60-8A7B-9C0D1E2F3A4B\""));
    EXPECT_TRUE(text.contains("\"2025-03-01T08:30:00Z\""));
    // Kubernetes was created with an empty alias list, which must be written as an array, not left
    // out or set to null. Both layouts the pretty printer could produce are accepted.
    EXPECT_TRUE(text.contains("\"aliases\": [\n            ]") || text.contains("\"aliases\": []"))
        << "an empty alias list is written as an empty array";
    // Absent optional values are left out, so null must not appear anywhere in the text.
    EXPECT_FALSE(text.contains("null"));
    EXPECT_TRUE(text.contains('\n')) << "pretty-printed";

    // The second entry has no language: the key is absent, not null.
    const QJsonObject second = QJsonDocument::fromJson(dictionary.encode())
                                   .object()["entries"].toArray()[1].toObject();
    EXPECT_FALSE(second.contains("language"));
}

TEST(PersonalDictionaryFile, RoundTripsEveryField)
{
    PersonalDictionary dictionary;
    // A non-default version, plus aliases that repeat and include an empty string, show that
    // encode and decode keep values exactly, with no deduplication or cleanup.
    dictionary.version = 7;
    // The spaces around the word must survive, because nothing in the file format trims them.
    dictionary.entries.append(PersonalDictionaryEntry::create(
        QString::fromUtf8(" Caf\u00e9 \u263a "), QStringList{"a", "a", ""},
        QDateTime(QDate(2024, 2, 29), QTime(23, 59, 59), Qt::UTC)));
    dictionary.entries[0].language = QStringLiteral("fr");
    // This entry has no alias list at all, which must decode back as absent and not as an empty
    // list.
    dictionary.entries.append(PersonalDictionaryEntry::create(
        "x", std::nullopt, QDateTime(QDate(1999, 12, 31), QTime(0, 0), Qt::UTC)));
    EXPECT_EQ(decodeOrFail(dictionary.encode()), dictionary);
}

TEST(PersonalDictionaryFile, ReadsOptionalFieldsLenientlyAndIgnoresUnknownKeys)
{
    // Null for an optional field reads as absent, a createdAt with an offset is moved to UTC,
    // fractional seconds are accepted, and unknown keys at both levels are skipped.
    const PersonalDictionary dictionary = decodeOrFail(R"({
        "version": 7, "extra": {"a": 1},
        "entries": [
          {"id": "6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b", "word": "Wendle", "aliases": null,
           "createdAt": "2025-03-01T09:30:00+01:00", "mood": "happy"},
          {"id": "6F1C2A3B-4D5E-4F60-8A7B-9C0D1E2F3A4C", "word": "Zed", "language": null,
           "createdAt": "2025-03-01T08:30:00.123Z"}
        ]})");
    ASSERT_EQ(dictionary.entries.size(), 2);
    EXPECT_EQ(dictionary.version, 7);
    EXPECT_FALSE(dictionary.entries[0].aliases.has_value());
    EXPECT_FALSE(dictionary.entries[1].language.has_value());
    EXPECT_EQ(dictionary.entries[0].createdAt, QDateTime(QDate(2025, 3, 1), QTime(8, 30), Qt::UTC));
    EXPECT_EQ(dictionary.entries[0].id, QUuid::fromString(QStringLiteral("6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b")));
    EXPECT_EQ(dictionary.entries[1].id, QUuid::fromString(QStringLiteral("6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4c")))
        << "ids are read in either case";
    // Re-encoding drops the unknown keys but keeps the version read from the file.
    const QString rewritten = QString::fromUtf8(dictionary.encode());
    EXPECT_FALSE(rewritten.contains("extra"));
    EXPECT_FALSE(rewritten.contains("mood"));
    EXPECT_TRUE(rewritten.contains("\"version\": 7"));
}

TEST(PersonalDictionaryFile, OneBadEntryMakesTheWholeFileUnreadable)
{
    struct Case {
        const char* name;
        QByteArray json;
    };
    // Each case breaks one thing in an otherwise valid file. The version must be an integer, a
    // date needs both a time and a zone and must exist in the calendar, and an id must be bare
    // UUID text without braces.
    const Case cases[] = {
        {"not JSON", "{\"version\": 1, \"entries\": ["},
        {"top level array", "[]"},
        {"missing version", R"({"entries": []})"},
        {"fractional version", R"({"version": 1.5, "entries": []})"},
        {"version as string", R"({"version": "1", "entries": []})"},
        {"missing entries", R"({"version": 1})"},
        {"entry not an object", fileWithEntry("42")},
        {"missing createdAt", fileWithEntry(R"({"id": "6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4c", "word": "a"})")},
        {"number as date", fileWithEntry(R"({"id": "6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4c", "word": "a", "createdAt": 12})")},
        {"date without zone", fileWithEntry(R"({"id": "6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4c", "word": "a", "createdAt": "2025-03-01T08:30:00"})")},
        {"date only", fileWithEntry(R"({"id": "6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4c", "word": "a", "createdAt": "2025-03-01"})")},
        {"impossible date", fileWithEntry(R"({"id": "6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4c", "word": "a", "createdAt": "2025-02-30T08:30:00Z"})")},
        {"id not a uuid", fileWithEntry(R"({"id": "wendle", "word": "a", "createdAt": "2025-03-01T08:30:00Z"})")},
        {"id with braces", fileWithEntry(R"({"id": "{6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4c}", "word": "a", "createdAt": "2025-03-01T08:30:00Z"})")},
        {"missing id", fileWithEntry(R"({"word": "a", "createdAt": "2025-03-01T08:30:00Z"})")},
        {"word not a string", fileWithEntry(R"({"id": "6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4c", "word": 3, "createdAt": "2025-03-01T08:30:00Z"})")},
        {"alias not a string", fileWithEntry(R"({"id": "6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4c", "word": "a", "aliases": [1], "createdAt": "2025-03-01T08:30:00Z"})")},
        {"language not a string", fileWithEntry(R"({"id": "6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4c", "word": "a", "language": 5, "createdAt": "2025-03-01T08:30:00Z"})")},
    };
    // A single bad entry must give an error, never a dictionary that holds only the good first
    // entry.
    for (const Case& c : cases) {
        const auto result = PersonalDictionary::decode(c.json);
        EXPECT_TRUE(std::holds_alternative<PersonalDictionaryFileError>(result)) << c.name;
    }
    // The same file with a good second entry does decode, so the cases above
    // fail for the reason they name.
    EXPECT_EQ(decodeOrFail(fileWithEntry(
                  R"({"id": "6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4c", "word": "a", "createdAt": "2025-03-01T08:30:00Z"})"))
                  .entries.size(), 2);
}

TEST(PersonalDictionaryFile, SaveReplacesTheFileAndReportsFailures)
{
    // QTemporaryDir deletes the folder and everything left in it when it goes out of scope.
    QTemporaryDir dir;
    const QString path = dir.filePath("personal-dictionary.json");
    PersonalDictionary dictionary;
    dictionary.add(entryAt("Wendle", 1));
    // save returns an optional error, so ASSERT_FALSE passes only when no error came back. The
    // second save shows that an existing file gets replaced.
    ASSERT_FALSE(dictionary.save(path).has_value());
    dictionary.add(entryAt("Zed", 2));
    ASSERT_FALSE(dictionary.save(path).has_value());

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The file on disk holds exactly the bytes of encode(), and load gives back an equal
    // dictionary.
    EXPECT_EQ(file.readAll(), dictionary.encode());
    auto loaded = PersonalDictionary::load(path);
    ASSERT_TRUE(std::holds_alternative<PersonalDictionary>(loaded));
    EXPECT_EQ(std::get<PersonalDictionary>(loaded), dictionary);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1) << "no temporary file is left behind";

    // Places that cannot take the file: inside a regular file, and a path
    // that is a folder (which must survive the attempt).
    const QString folderPath = dir.filePath("taken");
    QDir(dir.path()).mkdir("taken");
    // Each failure comes back as an error value carrying a non-empty message.
    for (const QString& target : {path + "/inside.json", folderPath}) {
        const auto error = dictionary.save(target);
        ASSERT_TRUE(error.has_value()) << target.toStdString();
        EXPECT_FALSE(error->message.isEmpty());
    }
    EXPECT_TRUE(QFileInfo(folderPath).isDir());
}

TEST(PersonalDictionaryFile, DefaultPathIsInTheAppDataFolderWhichExists)
{
    const QString path = PersonalDictionary::defaultPath();
    // Only the end of the path is fixed, because its start comes from scratchDir(). The parent
    // folder must already exist, so a first save needs no folder of its own, and a second call
    // gives the same path.
    EXPECT_TRUE(path.endsWith("/.local/share/Wendle/personal-dictionary.json")) << path.toStdString();
    EXPECT_TRUE(path.startsWith(wendle::test::scratchDir()));
    EXPECT_TRUE(QFileInfo(path).dir().exists());
    EXPECT_EQ(PersonalDictionary::defaultPath(), path);
}

TEST(StoredDictionary, MissingFileGivesEmptyDictionaryWithoutNotice)
{
    QTemporaryDir dir;
    // No file at the path counts as a first run: the result is a default dictionary at version 1,
    // with no notice for the user.
    const StoredDictionary stored = loadStoredDictionary(dir.filePath("personal-dictionary.json"));
    EXPECT_EQ(stored.dictionary, PersonalDictionary{});
    EXPECT_EQ(stored.dictionary.version, 1);
    EXPECT_FALSE(stored.userNotice.has_value());
}

TEST(StoredDictionary, GoodFileLoadsAsIs)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("personal-dictionary.json");
    PersonalDictionary dictionary;
    dictionary.version = 4;
    dictionary.add(entryAt("Wendle", 1));
    // This uses the optional error as a bool, the same check as has_value() above.
    ASSERT_FALSE(dictionary.save(path));
    const StoredDictionary stored = loadStoredDictionary(path);
    // The stored version and entries come back unchanged, and the file stays where it was.
    EXPECT_EQ(stored.dictionary, dictionary);
    EXPECT_FALSE(stored.userNotice.has_value());
    EXPECT_TRUE(QFile::exists(path));
}

TEST(StoredDictionary, UndecodableFileIsKeptAsideNotOverwritten)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("personal-dictionary.json");
    // This entry lacks an id and a createdAt, so the text is valid JSON but does not decode.
    const QByteArray broken = fileWithEntry(R"({"word": "lost"})");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(broken);
    }
    // Each round finds a broken file at the path, moves it aside under a new name and returns an
    // empty dictionary with a notice that names where the file went.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const StoredDictionary stored = loadStoredDictionary(path);
        EXPECT_TRUE(stored.dictionary.entries.isEmpty());
        ASSERT_TRUE(stored.userNotice.has_value());
        ASSERT_TRUE(stored.setAsidePath.has_value());
        EXPECT_TRUE(stored.userNotice->contains(*stored.setAsidePath));
        EXPECT_FALSE(QFile::exists(path)) << "the stored location is free for the new dictionary";
        QFile aside(*stored.setAsidePath);
        ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
        // The moved file keeps the original bytes, so nothing in it is lost.
        EXPECT_EQ(aside.readAll(), broken);
        // A second broken file in the same second gets its own name.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(broken);
    }
    // Two set-aside files match the unreadable-* pattern, which shows the second round did not
    // overwrite the first.
    EXPECT_EQ(QDir(dir.path()).entryList({"personal-dictionary.unreadable-*.json"}).size(), 2);
}

}  // namespace
