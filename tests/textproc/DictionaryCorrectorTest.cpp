/*
 * Checks that corrections move dictated text toward a personal dictionary: they fix case, join a
 * word split in two, map aliases and fix near misspellings, while edge punctuation is kept and
 * everyday or unmatched text is left alone. Other tests cover what gets logged, how ties between
 * equal distances are broken, how the alias map is built and how edge punctuation is split off a
 * word. Each correction test first prepares the dictionary and then passes it to correct().
 */
#include "textproc/DictionaryCorrector.h"

#include "base/WendleLog.h"

#include <QFile>

#include "QtPrinters.h"

#include <gtest/gtest.h>

namespace {

// The day sets the entry's creation date, which the tie test uses to decide which entry is newer.
PersonalDictionaryEntry entry(const QString& word, int day, std::optional<QStringList> aliases = std::nullopt)
{
    return PersonalDictionaryEntry::create(word, std::move(aliases), QDateTime(QDate(2025, 1, day), QTime(9, 0), Qt::UTC));
}

// Five entries; Siobhan also carries the alias "shivaun".
DictionaryCorrector::PreparedDictionary sample()
{
    PersonalDictionary dictionary;
    dictionary.entries = {entry("Kubernetes", 1), entry("OpenAI", 2), entry("iPhone", 3), entry("Anthropic", 4),
                          entry("Siobhan", 5, QStringList{"shivaun"})};
    return DictionaryCorrector::PreparedDictionary::prepare(dictionary);
}

// Reads the whole log file back; if the file cannot be opened, the text is empty.
QString logText()
{
    QFile file(WendleLog::path());
    file.open(QIODevice::ReadOnly);
    return QString::fromUtf8(file.readAll());
}

TEST(DictionaryCorrector, CorrectsTowardTheDictionary)
{
    const auto prepared = sample();
    // The cases are, in order: a case fix, a mixed-case word, two words joined into one entry, a
    // joined pair with punctuation between the words dropped and the final period kept, an alias,
    // a misspelling, a double space collapsed around a correction, and punctuation on both edges
    // kept.
    const std::pair<QString, QString> cases[] = {
        {"deploy to kubernetes today", "deploy to Kubernetes today"},
        {"my iphone, please", "my iPhone, please"},
        {"I use open ai daily", "I use OpenAI daily"},
        {"Open, AI.", "OpenAI."},
        {"talk to shivaun", "talk to Siobhan"},
        {"Anthropik", "Anthropic"},
        {"in  kubernetes", "in Kubernetes"},
        {"(kubernetes!)", "(Kubernetes!)"},
    };
    for (const auto& [input, output] : cases)
        EXPECT_EQ(DictionaryCorrector::correct(input, prepared), output) << input.toStdString();
}

TEST(DictionaryCorrector, LeavesEverydayAndUnmatchedWordsAlone)
{
    const auto prepared = sample();
    // A newline between words blocks correction, "AI" alone is not joined into OpenAI, and
    // whitespace is kept exactly when nothing is corrected, so "a  b" keeps its double space
    // although "in  kubernetes" loses it.
    const QString unchanged[] = {
        "hello\nkubernetes", "AI is R2D2", "the new plan", "", "nothing to see here", "a  b", "   ",
        "tabs\tstay\tinside",
    };
    for (const QString& input : unchanged)
        EXPECT_EQ(DictionaryCorrector::correct(input, prepared), input) << input.toStdString();
    // An empty dictionary changes nothing.
    EXPECT_EQ(DictionaryCorrector::correct("deploy kubernetes", DictionaryCorrector::PreparedDictionary::prepare({})),
              "deploy kubernetes");
}

// Joining a split word by sound or by edit distance is logged with its method; an alias
// replacement is not. The test expects exactly two prefixed lines in the log it reads back.
TEST(DictionaryCorrector, LogsOnlyPairCorrections)
{
    const auto prepared = sample();
    EXPECT_EQ(DictionaryCorrector::correct("kuber netties", prepared), "Kubernetes");
    EXPECT_EQ(DictionaryCorrector::correct("anthro pik", prepared), "Anthropic");
    EXPECT_EQ(DictionaryCorrector::correct("talk to shivaun", prepared), "talk to Siobhan");
    const QString log = logText();
    EXPECT_TRUE(log.contains(QString::fromUtf8("DictionaryCorrector: bigram soundex 'kuber netties' → 'Kubernetes'")))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QString::fromUtf8("DictionaryCorrector: bigram levenshtein 'anthro pik' → 'Anthropic'")))
        << log.toStdString();
    EXPECT_EQ(log.count("DictionaryCorrector:"), 2);
}

TEST(DictionaryCorrector, EqualDistanceTiesGoToTheNewerEntry)
{
    for (const bool kristenNewer : {true, false}) {
        PersonalDictionary dictionary;
        dictionary.entries = {entry("Kristin", kristenNewer ? 1 : 2), entry("Kristen", kristenNewer ? 2 : 1)};
        const auto prepared = DictionaryCorrector::PreparedDictionary::prepare(dictionary);
        // "Kristan" is one substitution away from both names (a to e, a to i), so the entry with
        // the later date wins.
        EXPECT_EQ(DictionaryCorrector::correct("Kristan", prepared), kristenNewer ? "Kristen" : "Kristin");
    }
}

TEST(DictionaryCorrector, AliasMapLaterEntriesWinAndBlankAliasesAreIgnored)
{
    PersonalDictionary dictionary;
    dictionary.entries = {entry("Alpha", 1, QStringList{"shared"}), entry("Beta", 2, QStringList{"shared", "", "  "})};
    // A later entry takes a shared alias, each word maps from its own lowercase form, and empty or
    // blank aliases are dropped.
    const auto map = DictionaryCorrector::buildAliasMap(dictionary);
    EXPECT_EQ(map.value("shared"), "Beta");
    EXPECT_EQ(map.value("alpha"), "Alpha");
    EXPECT_FALSE(map.contains(""));
    EXPECT_FALSE(map.contains("  "));
    // A blank alias from an imported file must not turn runs of spaces into a word.
    const auto prepared = DictionaryCorrector::PreparedDictionary::prepare(dictionary);
    // Runs of spaces stay as they are, which shows that the blank alias never became a match.
    EXPECT_EQ(DictionaryCorrector::correct("x    y", prepared), "x    y");
}

TEST(DictionaryCorrector, SplitsEdgePunctuation)
{
    // The apostrophe inside the word stays in the core, and only the punctuation on the edges is
    // split off.
    const auto parts = DictionaryCorrector::splitPunctuation(QStringLiteral("(\"word's!\")"));
    EXPECT_EQ(parts.leading, "(\"");
    EXPECT_EQ(parts.core, "word's");
    EXPECT_EQ(parts.trailing, "!\")");
    // When every character is punctuation, all of it goes to leading and the core is empty.
    const auto none = DictionaryCorrector::splitPunctuation(QStringLiteral("?!"));
    EXPECT_EQ(none.leading, "?!");
    EXPECT_TRUE(none.core.isEmpty());
    // The everyday-word list is fixed at exactly 212 entries, so adding or removing a word fails
    // this check.
    EXPECT_EQ(DictionaryCorrector::commonEnglishWords().size(), 212);
}

}  // namespace
