// The heat-map's cache, window, levels, labels and cell size.
#include "ui/main/ActivityHeatMap.h"
#include "ui/main/HeatMapViewModel.h"

#include "app/AppState.h"
#include "app/DefaultsStore.h"
#include "StateFixture.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QLocale>

#include <gtest/gtest.h>

namespace {

// A dictation at ten o'clock on `day` with a fresh id, so entries built from the same text stay
// distinct.
TranscriptionEntry dictation(const QDate& day, const QString& text)
{
    return TranscriptionEntry{QUuid::createUuid(), text, "whisper-tiny.en", QDateTime(day, QTime(10, 0)), 5, "en"};
}

TEST(ActivityHeatMap, LevelsAreStrictQuarters)
{
    // Against a maximum of 100: 0 words is level 0, any count below a quarter (1 to 24) is level
    // 1, 25 starts level 2, 50 level 3 and 75 level 4, up to the maximum itself.
    const std::pair<qint64, int> cases[] = {{0, 0}, {1, 1}, {24, 1}, {25, 2}, {49, 2}, {50, 3}, {74, 3}, {75, 4}, {100, 4}};
    for (const auto& [words, level] : cases)
        EXPECT_EQ(ActivityHeatMap::level(words, 100), level) << words;
    // A maximum of 0 gives level 0 whatever the count.
    EXPECT_EQ(ActivityHeatMap::level(5, 0), 0);
    EXPECT_EQ(ActivityHeatMap::level(1, 1), 4);
}

TEST(ActivityHeatMap, CellSizeFollowsTheRegionWithinItsBounds)
{
    // Narrower than 595 the cells shrink so that the whole year still fits.
    const std::pair<double, double> cases[] = {{300, 4}, {387, 4}, {491, 6}, {595, 8}, {647, 9}, {1219, 20}, {2000, 20}};
    // From 8 at a width of 595, each further 52 adds one: 647 gives 9 and 1219 gives 20, which is
    // the cap; downwards 491 gives 6 and 387 gives 4, which is the floor, so 300 stays at 4.
    for (const auto& [width, size] : cases)
        EXPECT_DOUBLE_EQ(ActivityHeatMap::cellSize(width), size) << width;
}

TEST(ActivityHeatMap, ItsWordTotalIsTheStatisticsTotal)
{
    // Dashes, punctuation and figures that a count of non-space runs would
    // count apart from the statistics.
    const QDate today(2025, 2, 12);
    QList<TranscriptionEntry> entries;
    qint64 statistics = 0;
    for (const char* text : {"Ship it — today, please.", "3 apples ... and 2 pears !", "我们今天开会"}) {
        TranscriptionEntry entry;
        entry.text = QString::fromUtf8(text);
        entry.timestamp = QDateTime(today, QTime(10, 0));
        entries.append(entry);
        // The expected total is summed with the counter the statistics use, so the test pins the
        // two to agree rather than to a count of its own.
        statistics += AppState::wordCount(entry.text);
    }
    ActivityHeatMap map;
    map.rebuildIfNeeded(entries);
    EXPECT_EQ(map.snapshot(today, 0, Qt::Monday).totalWords, statistics);
    EXPECT_EQ(statistics, 4 + 5 + 3);
}

// A failed dictation counts nothing. Transcribed again in its place, it
// leaves the history as long as it was, and its words still show at once.
TEST(ActivityHeatMap, AFailedDictationCountsOnceItIsTranscribed)
{
    const QDate today(2025, 2, 12);
    // Thirty days back, with no text and a failure set.
    TranscriptionEntry failed = dictation(today.addDays(-30), QString());
    failed.failure = QStringLiteral("Transcription failed");
    QList<TranscriptionEntry> entries{dictation(today, "two words"), failed};
    ActivityHeatMap map;
    map.rebuildIfNeeded(entries);
    EXPECT_EQ(map.snapshot(today, 0, Qt::Monday).totalWords, 2);

    // Changed in place, so the list keeps its length; unlike an edit at the same length in
    // CacheIsKeyedOnTheNumberOfEntries, this change is picked up and the total goes from 2 to 5.
    entries[1].failure.clear();
    entries[1].text = QStringLiteral("three more words");
    map.rebuildIfNeeded(entries);
    EXPECT_EQ(map.snapshot(today, 0, Qt::Monday).totalWords, 5);
}

TEST(ActivityHeatMap, WindowEndsWithTheCurrentWeekAndSteps52WeeksBack)
{
    const QDate wednesday(2025, 2, 12);
    struct Case {
        Qt::DayOfWeek first;
        int offset;
        QDate end;
    } cases[] = {
        {Qt::Monday, 0, QDate(2025, 2, 16)},     // Sunday ends a Monday week
        {Qt::Sunday, 0, QDate(2025, 2, 15)},     // Saturday ends a Sunday week
        {Qt::Monday, 1, QDate(2024, 2, 18)},
        {Qt::Monday, 2, QDate(2023, 2, 19)},
    };
    for (const Case& c : cases) {
        // Each offset steps the end back 364 days: 2025-02-16, then 2024-02-18, then 2023-02-19.
        const QDate end = ActivityHeatMap::windowEnd(wednesday, c.offset, c.first);
        EXPECT_EQ(end, c.end);
        // A start 363 days before the end makes a window of 364 days, 52 columns of 7.
        EXPECT_EQ(ActivityHeatMap::windowStart(end), end.addDays(-363));
        EXPECT_EQ(ActivityHeatMap::windowStart(end).dayOfWeek(), int(c.first)) << "row 0 is the first weekday";
    }
    // Today on the week's last day: the window ends today.
    EXPECT_EQ(ActivityHeatMap::windowEnd(QDate(2025, 2, 16), 0, Qt::Monday), QDate(2025, 2, 16));
}

TEST(ActivityHeatMap, WeekdayLabelsSitOnMondayWednesdayFriday)
{
    // Only rows that fall on Monday, Wednesday or Friday are labelled: rows 0, 2 and 4 when weeks
    // start on Monday, rows 1, 3 and 5 when they start on Sunday.
    EXPECT_EQ(QStringList({ActivityHeatMap::weekdayLabel(0, Qt::Monday), ActivityHeatMap::weekdayLabel(1, Qt::Monday),
                           ActivityHeatMap::weekdayLabel(2, Qt::Monday), ActivityHeatMap::weekdayLabel(4, Qt::Monday),
                           ActivityHeatMap::weekdayLabel(6, Qt::Monday)}),
              QStringList({"Mon", "", "Wed", "Fri", ""}));
    EXPECT_EQ(QStringList({ActivityHeatMap::weekdayLabel(0, Qt::Sunday), ActivityHeatMap::weekdayLabel(1, Qt::Sunday),
                           ActivityHeatMap::weekdayLabel(3, Qt::Sunday), ActivityHeatMap::weekdayLabel(5, Qt::Sunday)}),
              QStringList({"", "Mon", "Wed", "Fri"}));
}

TEST(ActivityHeatMap, MonthLabelsSkipALateFirstColumn)
{
    // Column 0 starts on Monday 2024-02-19, in February's fourth week:
    // unlabelled, and March is labelled over the first column in March.
    const auto late = ActivityHeatMap::monthLabels(QDate(2024, 2, 19), Qt::Monday);
    ASSERT_FALSE(late.isEmpty());
    // A month's label goes over the first column that starts in it: Feb 19 is column 0, Feb 26
    // column 1, Mar 4 column 2.
    EXPECT_EQ(late.first(), (ActivityHeatMap::MonthLabel{2, "Mar"}));  // Mar 4 is column 2
    EXPECT_EQ(late.at(1), (ActivityHeatMap::MonthLabel{6, "Apr"})) << "February is not labelled later";
    // 350 days after 2024-02-19 is Monday 2025-02-03, column 50.
    EXPECT_EQ(late.last(), (ActivityHeatMap::MonthLabel{50, "Feb"})) << "the next February is";
    // Column 0 on Monday 2024-01-08, in January's second week: labelled.
    const auto early = ActivityHeatMap::monthLabels(QDate(2024, 1, 8), Qt::Monday);
    EXPECT_EQ(early.first(), (ActivityHeatMap::MonthLabel{0, "Jan"}));
    // Feb 5 is four weeks after Jan 8.
    EXPECT_EQ(early.at(1), (ActivityHeatMap::MonthLabel{4, "Feb"}));  // Feb 5
}

TEST(ActivityHeatMap, TooltipsAndLabels)
{
    // A fixed locale keeps the month names and the "1,234" grouping the same on every machine.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const QDate day(2025, 3, 4);
    EXPECT_EQ(ActivityHeatMap::tooltip(day, 0, false), "No dictations on Mar 4, 2025");
    EXPECT_EQ(ActivityHeatMap::tooltip(day, 1, false), "1 word on Mar 4, 2025");
    EXPECT_EQ(ActivityHeatMap::tooltip(day, 1234, false), "1,234 words on Mar 4, 2025");
    // With the third argument set, the tooltip is empty even for a day with words.
    EXPECT_EQ(ActivityHeatMap::tooltip(day, 5, true), "");
    EXPECT_EQ(ActivityHeatMap::windowLabel(QDate(2024, 3, 4), QDate(2025, 3, 2)), "Mar 2024 \u2014 Mar 2025");
    // Only exactly 1 takes the singular; 0 takes the plural.
    EXPECT_EQ(ActivityHeatMap::headerUnit(1), "word dictated");
    EXPECT_EQ(ActivityHeatMap::headerUnit(0), "words dictated");
}

TEST(ActivityHeatMap, CacheIsKeyedOnTheNumberOfEntries)
{
    ActivityHeatMap map;
    QList<TranscriptionEntry> entries{dictation(QDate(2025, 1, 1), "one two"), dictation(QDate(2025, 1, 1), "three"),
                                      dictation(QDate(2024, 6, 1), "")};
    // The two Jan 1 entries sum to 2 + 1 = 3; the empty Jun 1 entry still adds its day, with 0,
    // and so sets the earliest day.
    map.rebuildIfNeeded(entries);
    EXPECT_EQ(map.dailyTotals().value(QDate(2025, 1, 1)), 3);
    EXPECT_TRUE(map.dailyTotals().contains(QDate(2024, 6, 1))) << "a day of empty dictations is present with 0";
    EXPECT_EQ(map.earliestDay(), QDate(2024, 6, 1));

    // The list keeps its length, so the cache is not rebuilt and the total stays 3.
    entries[0].text = "one two three four";  // edited, same count
    map.rebuildIfNeeded(entries);
    EXPECT_EQ(map.dailyTotals().value(QDate(2025, 1, 1)), 3);
    entries.append(dictation(QDate(2025, 1, 2), "x"));
    map.rebuildIfNeeded(entries);
    // Rebuilt from every entry, so the edited text now counts: 4 + 1 = 5.
    EXPECT_EQ(map.dailyTotals().value(QDate(2025, 1, 1)), 5) << "a new entry rebuilds from all";
}

class HeatMapModel : public StateFixture {
protected:
    const QDate today{2025, 2, 12};  // a Wednesday
};

TEST_F(HeatMapModel, EmptyHistoryShowsNothingAndCannotMove)
{
    // The date comes from a callback, so each test sets today itself.
    HeatMapViewModel model(*state, Qt::Monday, [this] { return today; });
    EXPECT_EQ(model.totalText(), "0");
    EXPECT_EQ(model.totalUnit(), "words dictated");
    EXPECT_FALSE(model.canGoBack());
    EXPECT_FALSE(model.canGoForward());
    const QVariantList cells = model.cells();
    // 52 columns of 7, one column after another: the cell at row r of column c is at c * 7 + r.
    ASSERT_EQ(cells.size(), 364);
    // Wednesday is row 2 of the last column; Thursday to Sunday lie ahead.
    const QVariantMap todayCell = cells.at(51 * 7 + 2).toMap();
    EXPECT_FALSE(todayCell.value("future").toBool());
    EXPECT_EQ(todayCell.value("tooltip"), "No dictations on Feb 12, 2025");
    // Rows 3 to 6 are Thursday to Sunday: marked future, with no tooltip.
    for (int row = 3; row < 7; ++row) {
        EXPECT_TRUE(cells.at(51 * 7 + row).toMap().value("future").toBool());
        EXPECT_EQ(cells.at(51 * 7 + row).toMap().value("tooltip"), "");
    }
}

TEST_F(HeatMapModel, BackArrowReachesTheOldestEntryAndForwardReturns)
{
    const QDate start = ActivityHeatMap::windowStart(ActivityHeatMap::windowEnd(today, 0, Qt::Monday));
    state->addTranscription(dictation(start, "inside"));
    HeatMapViewModel model(*state, Qt::Monday, [this] { return today; });
    EXPECT_FALSE(model.canGoBack()) << "the oldest entry lies inside the window";
    EXPECT_EQ(model.totalText(), "1");
    EXPECT_EQ(model.totalUnit(), "word dictated");
    // The only day with words holds the maximum, so it is at level 4.
    EXPECT_EQ(model.cells().at(0).toMap().value("level"), 4);

    // No refresh is called: the model picks up the new entry from the state by itself.
    state->addTranscription(dictation(start.addDays(-1), "a day before the window"));
    EXPECT_TRUE(model.canGoBack());
    model.goBack();
    EXPECT_EQ(model.windowOffset(), 1);
    // The window one step back ends the day before the current start, so it holds only the new
    // entry's five words.
    EXPECT_EQ(model.totalText(), "5");
    EXPECT_FALSE(model.canGoBack());
    EXPECT_TRUE(model.canGoForward());
    model.goForward();
    model.goForward();
    // The second goForward() at offset 0 leaves it at 0.
    EXPECT_EQ(model.windowOffset(), 0) << "never below 0";
    EXPECT_FALSE(model.canGoForward());
}

TEST_F(HeatMapModel, ANewDayMovesTheWindowOnRefreshOnly)
{
    QDate day(2025, 2, 16);  // a Sunday: the last day of a Monday week
    HeatMapViewModel model(*state, Qt::Monday, [&day] { return day; });
    EXPECT_EQ(model.snapshot().end, QDate(2025, 2, 16));
    // Moves the callback's date to Monday, the first day of the next week.
    day = day.addDays(1);
    EXPECT_EQ(model.snapshot().end, QDate(2025, 2, 16)) << "nothing is recomputed per read";
    // Reading the clock again puts today in a new week, which ends on Sunday Feb 23.
    model.refresh();
    EXPECT_EQ(model.snapshot().today, QDate(2025, 2, 17));
    EXPECT_EQ(model.snapshot().end, QDate(2025, 2, 23)) << "the new week is the last column";
}

}  // namespace
