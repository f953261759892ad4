/*
 * Keeps per-day word totals from non-failed transcriptions and works out what the heat map draws
 * from them: the 52-week window for an offset, cell levels, cell size, weekday and month labels,
 * and texts. rebuildIfNeeded must run before snapshot for the totals to reflect the entries. It
 * rebuilds only when the count of non-failed entries changes. The static helpers depend only on
 * their arguments.
 */
#include "ui/main/ActivityHeatMap.h"

#include "app/AppState.h"
#include "ui/main/DateTexts.h"

#include <QLocale>

#include <algorithm>

void ActivityHeatMap::rebuildIfNeeded(const QList<TranscriptionEntry>& entries)
{
    // Failed dictations are left out, so one transcribed again later counts
    // as a new transcript.
    const qsizetype transcripts =
        std::count_if(entries.cbegin(), entries.cend(), [](const TranscriptionEntry& e) { return !e.isFailed(); });
    // The count starts at -1, so the first call always builds, even from an empty list.
    if (m_lastBuiltForCount == transcripts)
        return;
    QHash<QDate, qint64> totals;
    std::optional<QDate> earliest;
    for (const TranscriptionEntry& entry : entries) {
        if (entry.isFailed())
            continue;
        // Days are local calendar days, so the day an entry lands on follows the machine's time
        // zone.
        const QDate day = entry.timestamp.toLocalTime().date();
        // Counted as the statistics count, so both show the same total.
        totals[day] += AppState::wordCount(entry.text);
        if (!earliest || day < *earliest)
            earliest = day;
    }
    m_dailyTotals = std::move(totals);
    m_earliest = earliest;
    m_lastBuiltForCount = transcripts;
}

ActivityHeatMap::Snapshot ActivityHeatMap::snapshot(const QDate& today, int windowOffset,
                                                    Qt::DayOfWeek firstWeekday) const
{
    Snapshot s;
    s.today = today;
    s.end = windowEnd(today, windowOffset, firstWeekday);
    s.start = windowStart(s.end);
    // 364 look-ups, independent of how long the history is.
    for (QDate day = s.start; day <= s.end; day = day.addDays(1)) {
        const auto found = m_dailyTotals.constFind(day);
        if (found == m_dailyTotals.constEnd())
            continue;
        s.totals.insert(day, *found);
        s.totalWords += *found;
        s.maxWords = std::max(s.maxWords, *found);
    }
    return s;
}

QDate ActivityHeatMap::windowEnd(const QDate& today, int windowOffset, Qt::DayOfWeek firstWeekday)
{
    // Each offset step moves back 52 weeks (364 days); offset 0 keeps today.
    const QDate shifted = today.addDays(-qint64(windowOffset) * weekCount * 7);
    // Qt numbers weekdays Monday 1 to Sunday 7; the week's last day is the
    // one before its first.
    const int lastWeekday = (int(firstWeekday) + 5) % 7 + 1;
    // Example: with Sunday (7) first, the last weekday is (7+5)%7+1 = 6, Saturday. A Wednesday (3)
    // moves ahead (6-3+7)%7 = 3 days to Saturday, and a Saturday stays where it is.
    return shifted.addDays((lastWeekday - shifted.dayOfWeek() + 7) % 7);
}

int ActivityHeatMap::level(qint64 words, qint64 maxWords)
{
    if (words < 1 || maxWords < 1)
        return 0;
    // Example: 30 of 100 words is a ratio of 0.3, level 2; exactly 0.25 is also level 2. A day
    // above maxWords gets 4.
    const double ratio = double(words) / double(maxWords);
    if (ratio < 0.25)
        return 1;
    if (ratio < 0.5)
        return 2;
    if (ratio < 0.75)
        return 3;
    return 4;
}

double ActivityHeatMap::cellSize(double width)
{
    // Example: width 600 gives (600 - 22 - 4 - 51*3) / 52 = 421/52, about 8.1, before the clamp.
    const double size = (width - dayLabelWidth - dayLabelGap - (weekCount - 1) * cellGap) / weekCount;
    return std::min(maxCellSize, std::max(minCellSize, size));
}

QString ActivityHeatMap::weekdayLabel(int row, Qt::DayOfWeek firstWeekday)
{
    // Example: with Sunday (7) first, row 0 gives (7-1+0)%7+1 = 7, Sunday, and row 1 gives 1,
    // Monday.
    const int weekday = (int(firstWeekday) - 1 + row) % 7 + 1;  // Qt numbering
    switch (weekday) {
    case Qt::Monday: return QStringLiteral("Mon");
    case Qt::Wednesday: return QStringLiteral("Wed");
    case Qt::Friday: return QStringLiteral("Fri");
    default: return {};
    }
}

namespace {

// The row of the month's calendar page that holds the day, counted from 1,
// with weeks starting on `firstWeekday` and a first week of at least one day.
int weekOfMonth(const QDate& date, Qt::DayOfWeek firstWeekday)
{
    const QDate first(date.year(), date.month(), 1);
    // lead counts the days in the first row before the 1st. Example: Monday first and the 1st on a
    // Thursday (4) give lead 3, so the 5th is in row (5-1+3)/7+1 = 2.
    const int lead = (first.dayOfWeek() - int(firstWeekday) + 7) % 7;
    return (date.day() - 1 + lead) / 7 + 1;
}

}  // namespace

QList<ActivityHeatMap::MonthLabel> ActivityHeatMap::monthLabels(const QDate& windowStart, Qt::DayOfWeek firstWeekday)
{
    QList<MonthLabel> labels;
    int lastMonth = 0;
    for (int column = 0; column < weekCount; ++column) {
        const QDate date = windowStart.addDays(7 * column);
        // Year times 12 plus month keeps the same month of different years apart. lastMonth starts
        // at 0, which no positive year produces, so column 0 is always checked.
        const int month = date.year() * 12 + date.month();
        if (month == lastMonth)
            continue;
        lastMonth = month;
        // Column 0 starts on the window's first weekday. If that week is the month's fourth row or
        // later, most of the month lies before the window and the month gets no label.
        if (column > 0 || weekOfMonth(date, firstWeekday) <= 3)
            labels.append({column, QLocale().toString(date, QStringLiteral("MMM"))});
    }
    return labels;
}

QString ActivityHeatMap::windowLabel(const QDate& start, const QDate& end)
{
    const QString format = QStringLiteral("MMM yyyy");
    return QLocale().toString(start, format) + QStringLiteral(" \u2014 ") + QLocale().toString(end, format);
}

QString ActivityHeatMap::tooltip(const QDate& date, qint64 words, bool future)
{
    // Future days get no tooltip; a count of one is singular and every other positive count
    // plural.
    if (future)
        return {};
    if (words > 0)
        return DateTexts::decimal(words) + (words == 1 ? QStringLiteral(" word on ") : QStringLiteral(" words on "))
               + DateTexts::mediumDate(date);
    return QStringLiteral("No dictations on ") + DateTexts::mediumDate(date);
}

QString ActivityHeatMap::headerUnit(qint64 totalWords)
{
    // Zero takes the plural: "0 words dictated".
    return totalWords == 1 ? QStringLiteral("word dictated") : QStringLiteral("words dictated");
}
