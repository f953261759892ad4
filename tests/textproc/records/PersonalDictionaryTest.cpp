// The dictionary's edit operations: blank and duplicate words are refused,
// order is kept, update never inserts.
#include "textproc/records/PersonalDictionary.h"
#include "textproc/records/DictionaryWords.h"

#include <gtest/gtest.h>

namespace {

// The time is fixed at 08:30 UTC, so only the day differs between entries.
QDateTime at(int day)
{
    return QDateTime(QDate(2025, 3, day), QTime(8, 30), Qt::UTC);
}

// Entries are appended directly, not through add(), so tests can set up blanks and duplicates that
// add() would refuse. Entry n is created on day n.
PersonalDictionary withWords(const QStringList& words)
{
    PersonalDictionary dictionary;
    int day = 1;
    for (const QString& word : words)
        dictionary.entries.append(PersonalDictionaryEntry::create(word, std::nullopt, at(day++)));
    return dictionary;
}

// The words in stored order, so comparisons check order as well as content.
QStringList wordsOf(const PersonalDictionary& dictionary)
{
    QStringList words;
    for (const auto& entry : dictionary.entries)
        words.append(entry.word);
    return words;
}

// `existing` is the dictionary before the call, `word` is what add() is given, and `expected` is
// the word list after it.
struct AddCase {
    const char* name;
    QStringList existing;
    QString word;
    QStringList expected;
};

class AddTest : public testing::TestWithParam<AddCase> {};

TEST_P(AddTest, AppendsOnlyNewNonBlankWords)
{
    const AddCase& c = GetParam();
    PersonalDictionary dictionary = withWords(c.existing);
    dictionary.add(PersonalDictionaryEntry::create(c.word));
    EXPECT_EQ(wordsOf(dictionary), c.expected);
}

// Blank means horizontal space only, Unicode spaces included, while a line break counts as a word.
// Duplicates are found after full case folding and canonical normalisation, but without trimming
// first.
INSTANTIATE_TEST_SUITE_P(Words, AddTest, testing::Values(
    AddCase{"Empty", {"Wendle"}, "", {"Wendle"}},
    AddCase{"SpacesAndTabs", {}, " \t  ", {}},
    AddCase{"NoBreakAndIdeographicSpaces", {}, QString::fromUtf8("\u00a0\u3000"), {}},
    AddCase{"LineBreakIsNotBlank", {}, "\n", {"\n"}},
    AddCase{"AppendsAtEnd", {"alpha", "beta"}, "gamma", {"alpha", "beta", "gamma"}},
    AddCase{"DuplicateInOtherCase", {"kubernetes"}, "Kubernetes", {"kubernetes"}},
    AddCase{"ComparedUntrimmed", {"kubernetes"}, " Kubernetes", {"kubernetes", " Kubernetes"}},
    AddCase{"FullLowercaseMapping", {QString::fromUtf8("\u0130stanbul")}, QString::fromUtf8("i\u0307stanbul"),
            {QString::fromUtf8("\u0130stanbul")}},
    AddCase{"CanonicalEquivalence", {QString::fromUtf8("Caf\u00e9")}, QString::fromUtf8("CAFE\u0301"),
            {QString::fromUtf8("Caf\u00e9")}},
    AddCase{"NonAsciiCase", {QString::fromUtf8("\u00c5ngstr\u00f6m")}, QString::fromUtf8("\u00e5NGSTR\u00d6M"),
            {QString::fromUtf8("\u00c5ngstr\u00f6m")}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PersonalDictionaryUpdate, ReplacesAllFieldsInPlace)
{
    PersonalDictionary dictionary = withWords({"alpha", "kubernetes", "gamma"});
    PersonalDictionaryEntry edited = dictionary.entries[1];
    edited.word = "Kubernetes";
    edited.aliases = QStringList{"cube a netties"};
    edited.language = std::nullopt;
    // update finds the entry by id and replaces every field, including a word in a new case,
    // without moving it.
    dictionary.update(edited);
    EXPECT_EQ(wordsOf(dictionary), (QStringList{"alpha", "Kubernetes", "gamma"}));
    // Comparing whole entries also checks that the aliases and the cleared language were taken.
    EXPECT_EQ(dictionary.entries[1], edited);
}

TEST(PersonalDictionaryUpdate, RefusesBlankDuplicateAndUnknownId)
{
    const PersonalDictionary original = withWords({"alpha", "beta"});
    struct Case {
        const char* name;
        QString word;
        bool knownId;
    };
    // A blank word, another entry's word in a different case, and an id the dictionary does not
    // hold must each leave the dictionary equal to the original.
    const Case cases[] = {
        {"blank", " \t", true},
        {"duplicate of another entry", "ALPHA", true},
        {"unknown id", "delta", false},
    };
    for (const Case& c : cases) {
        PersonalDictionary dictionary = original;
        // create("x") makes a new entry whose id the original dictionary does not hold.
        PersonalDictionaryEntry edited = c.knownId ? dictionary.entries[1] : PersonalDictionaryEntry::create("x");
        edited.word = c.word;
        dictionary.update(edited);
        EXPECT_EQ(dictionary, original) << c.name;
    }
}

TEST(PersonalDictionaryUpdate, EmptyDictionaryStaysEmpty)
{
    PersonalDictionary dictionary;
    // update never inserts: an entry with an unknown id is dropped, even into an empty dictionary.
    dictionary.update(PersonalDictionaryEntry::create("word"));
    EXPECT_TRUE(dictionary.entries.isEmpty());
}

TEST(PersonalDictionaryMerge, AddsOnlyNewWordsFirstOneWinsAndKeepsVersion)
{
    PersonalDictionary dictionary = withWords({"Wendle"});
    dictionary.version = 3;
    dictionary.entries[0].aliases = QStringList{"wendel"};
    const PersonalDictionaryEntry kept = dictionary.entries[0];

    // The import holds a case duplicate of an existing word, a blank and a duplicate within the
    // file itself. Only the first Kubernetes and Zed are new, so merge returns 2.
    PersonalDictionary imported = withWords({"wendle", "Kubernetes", "  ", "kubernetes", "Zed"});
    imported.version = 9;
    imported.entries[1].language = QStringLiteral("en");

    EXPECT_EQ(dictionary.merge(imported), 2);
    EXPECT_EQ(wordsOf(dictionary), (QStringList{"Wendle", "Kubernetes", "Zed"}));
    // The existing entry keeps its aliases, the added entry keeps its language, and the receiving
    // dictionary does not take the imported version.
    EXPECT_EQ(dictionary.entries[0], kept);
    EXPECT_EQ(dictionary.entries[1], imported.entries[1]);
    EXPECT_EQ(dictionary.version, 3);

    // Importing the same file again adds nothing.
    EXPECT_EQ(dictionary.merge(imported), 0);
    EXPECT_EQ(dictionary.entries.size(), 3);
}

TEST(PersonalDictionaryRemove, RemovesEveryEntryWithTheId)
{
    PersonalDictionary dictionary = withWords({"a", "b", "c"});
    // Two entries share an id, so remove must keep sweeping after the first match: a and c both
    // go.
    dictionary.entries[2].id = dictionary.entries[0].id;
    dictionary.remove(dictionary.entries[0].id);
    EXPECT_EQ(wordsOf(dictionary), QStringList{"b"});
}

TEST(DictionaryWords, TrimsOnlyHorizontalSpace)
{
    // Tabs and Unicode spaces are stripped from both ends, while line breaks and inner spaces
    // stay.
    EXPECT_EQ(DictionaryWords::trimmedHorizontally(QString::fromUtf8("\t\u2003 word \u00a0")), "word");
    EXPECT_EQ(DictionaryWords::trimmedHorizontally("\nword\n"), "\nword\n");
    EXPECT_EQ(DictionaryWords::trimmedHorizontally(" two words "), "two words");
}

}  // namespace

namespace {

TEST(PersonalDictionaryMerge, ImportedEntryWithATakenIdGetsItsOwn)
{
    PersonalDictionary dictionary = withWords({"Wendle"});
    PersonalDictionary imported = withWords({"Kubernetes", "Zed"});
    // The first imported entry takes the existing entry's id, so merge must give it a fresh id
    // while keeping its word and creation date.
    imported.entries[0].id = dictionary.entries[0].id;
    const PersonalDictionaryEntry original = imported.entries[0];

    EXPECT_EQ(dictionary.merge(imported), 2);
    ASSERT_EQ(dictionary.entries.size(), 3);
    EXPECT_NE(dictionary.entries[1].id, dictionary.entries[0].id);
    EXPECT_FALSE(dictionary.entries[1].id.isNull());
    EXPECT_EQ(dictionary.entries[1].word, original.word);
    EXPECT_EQ(dictionary.entries[1].createdAt, original.createdAt);
    EXPECT_EQ(dictionary.entries[2].id, imported.entries[1].id) << "a free id is kept";

    // Deleting the first word now leaves the imported one.
    dictionary.remove(dictionary.entries[0].id);
    EXPECT_EQ(wordsOf(dictionary), (QStringList{"Kubernetes", "Zed"}));
}

}  // namespace
