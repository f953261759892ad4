/*
 * Checks the export naming helpers against fixed inputs. slugify turns a title into a lowercase
 * ASCII slug capped at a length, and uniqueFolderName and uniqueMarkdownFilename pick a free name
 * inside a parent directory. meetingFolderName pulls one folder component out of a relative path,
 * and the two duration formatters render seconds as clock text. Folder tests run in an exports
 * directory under the test scratch directory, and uniqueFolderName is expected to create the
 * folder it returns, so concurrent callers are never handed the same name.
 */
#include "base/records/ExportNames.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QtConcurrent/QtConcurrent>

#include <gtest/gtest.h>

#include <set>

using namespace ExportNames;

namespace {

// One parameter row: a UTF-8 title and the slug slugify must produce for it with a 50-character
// limit.
struct SlugCase {
    const char* title;
    const char* slug;
};

// Lets gtest name a failing row by its title instead of printing the struct's raw bytes.
void PrintTo(const SlugCase& c, std::ostream* os)
{
    *os << c.title;
}

class SlugifyTest : public ::testing::TestWithParam<SlugCase> {};

TEST_P(SlugifyTest, MakesTheExpectedSlug)
{
    // Both sides are decoded from UTF-8 so accented and non-Latin titles reach slugify as real
    // characters.
    EXPECT_EQ(slugify(QString::fromUtf8(GetParam().title), 50), QString::fromUtf8(GetParam().slug));
}

// The rows pin the slug rules. An accented letter is dropped, not transliterated, so "Café" gives
// "caf". Runs of spaces, underscores and punctuation collapse into one hyphen, a tab is removed
// without a hyphen, and edge hyphens are trimmed. Titles with no ASCII letters give an empty slug.
// The long title is cut at a word boundary, "...-whole-product" being 48 characters where "-and"
// would pass 50, while the single long word is cut mid-word at exactly 50.
INSTANTIATE_TEST_SUITE_P(
    Titles, SlugifyTest,
    ::testing::Values(SlugCase{"Café_au lait", "caf-au-lait"}, SlugCase{"Team Sync: Q3 Plan", "team-sync-q3-plan"},
                      SlugCase{"two  spaces", "two-spaces"}, SlugCase{"  _ _  ", ""}, SlugCase{"Привет мир", ""},
                      SlugCase{"会议", ""}, SlugCase{"tab\there", "tabhere"}, SlugCase{"--edge--", "edge"},
                      SlugCase{"Quarterly planning review with the whole product and design team",
                               "quarterly-planning-review-with-the-whole-product"},
                      SlugCase{"Abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcd",
                               "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwx"}));

class FolderNamesTest : public ::testing::Test {
protected:
    // Runs before every test so the parent directory exists; mkpath also succeeds when it is
    // already there.
    void SetUp() override
    {
        parent = QDir(wendle::test::scratchDir()).filePath(QStringLiteral("exports"));
        QDir().mkpath(parent);
    }
    QString parent;
    // Fixed export time whose date appears in every folder name below as 2024-05-02.
    const QDateTime may2 = QDateTime(QDate(2024, 5, 2), QTime(10, 0));
};

TEST_F(FolderNamesTest, NextFreeSuffixIsChosenAndReserved)
{
    // With the bare name and the -2 suffix both taken, the next free suffix is -3.
    QDir(parent).mkdir(QStringLiteral("weekly-sync-2024-05-02"));
    QDir(parent).mkdir(QStringLiteral("weekly-sync-2024-05-02-2"));
    EXPECT_EQ(uniqueFolderName(QStringLiteral("Weekly Sync"), may2, parent), QStringLiteral("weekly-sync-2024-05-02-3"));
    // The returned folder exists afterwards, so the name is reserved on disk and not only
    // computed.
    EXPECT_TRUE(QDir(parent).exists(QStringLiteral("weekly-sync-2024-05-02-3")));
    // A name passed as the current one is handed back even though it exists, so re-exporting into
    // one's own folder keeps it.
    EXPECT_EQ(uniqueFolderName(QStringLiteral("Weekly Sync"), may2, parent, QStringLiteral("weekly-sync-2024-05-02-2")),
              QStringLiteral("weekly-sync-2024-05-02-2"));
}

TEST_F(FolderNamesTest, PlainFileTakesTheNameAndEmptySlugFallsBack)
{
    // A plain file at the candidate path, not a directory, still counts as taken.
    QFile f(QDir(parent).filePath(QStringLiteral("transcription-2024-05-02")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // A title with no ASCII letters slugs to empty and falls back to "transcription" plus the
    // date; the file holds that name, so -2 follows.
    EXPECT_EQ(uniqueFolderName(QStringLiteral("日本"), may2, parent), QStringLiteral("transcription-2024-05-02-2"));
}

TEST_F(FolderNamesTest, ConcurrentExportsNeverShareAFolder)
{
    // Sixteen dummy inputs only set how many concurrent calls run; their values are ignored.
    QList<int> runs(16);
    const QList<QString> names = QtConcurrent::blockingMapped(runs, [this](int) {
        return uniqueFolderName(QStringLiteral("Standup"), may2, parent);
    });
    // If any two calls returned the same name, the set would come out smaller than the list.
    const std::set<QString> distinct(names.begin(), names.end());
    EXPECT_EQ(distinct.size(), static_cast<size_t>(names.size()));
}

TEST_F(FolderNamesTest, MarkdownNamesSkipTakenFiles)
{
    QFile f(QDir(parent).filePath(QStringLiteral("weekly-sync.md")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // Markdown names carry no date; with weekly-sync.md present the next free one is
    // weekly-sync-2.md.
    EXPECT_EQ(uniqueMarkdownFilename(QStringLiteral("Weekly Sync"), parent), QStringLiteral("weekly-sync-2.md"));
    // Passing the existing file as the current name keeps it instead of moving to a suffix.
    EXPECT_EQ(uniqueMarkdownFilename(QStringLiteral("Weekly Sync"), parent, QStringLiteral("weekly-sync.md")),
              QStringLiteral("weekly-sync.md"));
    // A title of punctuation only falls back to meeting.md.
    EXPECT_EQ(uniqueMarkdownFilename(QStringLiteral("???"), parent), QStringLiteral("meeting.md"));
}

TEST(MeetingFolderName, AcceptsOnlyOneSafeComponentUnderMeetings)
{
    // A name is accepted only when the first component is exactly "Meetings", case-sensitive, and
    // the second is non-empty and neither "." nor "..". Anything after it is ignored, and a bare
    // "Meetings/" yields nothing.
    const std::pair<const char*, std::optional<QString>> cases[] = {
        {"Meetings/x", QStringLiteral("x")},
        {"Meetings/standup-2024-05-02/summary.md", QStringLiteral("standup-2024-05-02")},
        {"Meetings//summary.md", std::nullopt},
        {"Meetings/./summary.md", std::nullopt},
        {"Meetings/../summary.md", std::nullopt},
        {"meetings/x/summary.md", std::nullopt},
        {"summary.md", std::nullopt},
        {"Meetings/", std::nullopt},
    };
    for (const auto& [path, expected] : cases)
        EXPECT_EQ(meetingFolderName(QString::fromUtf8(path)), expected) << path;
}

TEST(Durations, FormatBothStylesAndSurviveOddValues)
{
    // Seconds in, with the expected full clock text and compact text.
    struct Case {
        double seconds;
        const char* full;
        const char* compact;
    };
    // Fractions are truncated, not rounded (59.9 gives 0:59), and under an hour both forms agree
    // as m:ss. From an hour on, the compact form shows hours and padded minutes and drops seconds:
    // 3725 gives 1:02:05 and 1h 02m. Negative, NaN and infinite inputs print 0:00. 1e300 is held
    // to 1e15 seconds, which is 277777777777 hours, 46 minutes and 40 seconds.
    const Case cases[] = {
        {0, "0:00", "0:00"},          {59.9, "0:59", "0:59"},          {75, "1:15", "1:15"},
        {3599.9, "59:59", "59:59"},   {3600, "1:00:00", "1h 00m"},     {3725, "1:02:05", "1h 02m"},
        {7200, "2:00:00", "2h 00m"},  {36000.5, "10:00:00", "10h 00m"}, {-5, "0:00", "0:00"},
        {std::nan(""), "0:00", "0:00"}, {INFINITY, "0:00", "0:00"}, {1e300, "277777777777:46:40", "277777777777h 46m"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(formattedDuration(c.seconds), QLatin1String(c.full)) << c.seconds;
        EXPECT_EQ(formattedDurationCompact(c.seconds), QLatin1String(c.compact)) << c.seconds;
    }
}

}  // namespace
