#pragma once

#include "base/records/TranscriptionEntry.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

// The year of activity on the home page: words dictated per day over 52 week
// columns of 7 weekday rows. The per-day totals are cached and rebuilt only
// when the number of dictations changes; everything shown is a snapshot of
// one window over that cache.
class ActivityHeatMap {
public:
    static constexpr int weekCount = 52;
    static constexpr double cellGap = 3;
    // Cells shrink below 8 only where the year would not fit otherwise: a
    // grid cut at its oldest weeks would show fewer months than the header
    // names, and a step back would skip the weeks cut off.
    static constexpr double minCellSize = 4;
    static constexpr double maxCellSize = 20;
    static constexpr double dayLabelWidth = 22;
    static constexpr double dayLabelGap = 4;
    static constexpr double monthLabelHeight = 14;

    struct Snapshot {
        QDate start;
        QDate end;
        QDate today;
        QHash<QDate, qint64> totals;  // only days inside the window
        qint64 totalWords = 0;
        qint64 maxWords = 0;
    };

    struct MonthLabel {
        int column = 0;
        QString label;
        bool operator==(const MonthLabel&) const = default;
    };

    // Rebuilds the per-day totals unless they were built from as many entries.
    void rebuildIfNeeded(const QList<TranscriptionEntry>& entries);
    const QHash<QDate, qint64>& dailyTotals() const { return m_dailyTotals; }
    std::optional<QDate> earliestDay() const { return m_earliest; }

    Snapshot snapshot(const QDate& today, int windowOffset, Qt::DayOfWeek firstWeekday) const;
    // The back arrow: an entry lies before the window.
    bool canGoBack(const QDate& windowStart) const { return m_earliest && *m_earliest < windowStart; }

    // The last day of the week that holds today moved back by whole windows.
    static QDate windowEnd(const QDate& today, int windowOffset, Qt::DayOfWeek firstWeekday);
    static QDate windowStart(const QDate& windowEnd) { return windowEnd.addDays(1 - 7 * weekCount); }
    // 0 for no words; 1..4 by quarters of the busiest day, every bound strict.
    static int level(qint64 words, qint64 maxWords);
    // The side of a cell for a grid region `width` wide, kept within 4..20.
    static double cellSize(double width);
    // The row's weekday label: "Mon", "Wed", "Fri" or nothing.
    static QString weekdayLabel(int row, Qt::DayOfWeek firstWeekday);
    static QList<MonthLabel> monthLabels(const QDate& windowStart, Qt::DayOfWeek firstWeekday);
    static QString windowLabel(const QDate& start, const QDate& end);
    static QString tooltip(const QDate& date, qint64 words, bool future);
    static QString headerUnit(qint64 totalWords);  // "word dictated" / "words dictated"

private:
    QHash<QDate, qint64> m_dailyTotals;
    std::optional<QDate> m_earliest;
    qsizetype m_lastBuiltForCount = -1;
};
