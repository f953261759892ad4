/*
 * Feeds the heat-map card from the dictation history. An ActivityHeatMap cache is rebuilt from the
 * history when needed, and a Snapshot of the visible window is taken from it for the current day,
 * the window offset and the first weekday. Every getter reads only that snapshot, and each new
 * snapshot emits snapshotChanged so the view rereads them all. The offset counts windows back from
 * the newest one, which is zero.
 */
#include "ui/main/HeatMapViewModel.h"

#include "app/AppState.h"
#include "ui/main/DateTexts.h"

// An empty Today callable falls back to QDate::currentDate.
HeatMapViewModel::HeatMapViewModel(AppState& appState, Qt::DayOfWeek firstWeekday, Today today, QObject* parent)
    : QObject(parent)
    , m_appState(&appState)
    , m_firstWeekday(firstWeekday)
    , m_today(today ? std::move(today) : Today([] { return QDate::currentDate(); }))
{
    connect(&appState, &AppState::transcriptionHistoryChanged, this, [this] {
        m_map.rebuildIfNeeded(m_appState->transcriptionHistory());
        takeSnapshot();
    });
    // The first build and snapshot make every property valid before any history change arrives.
    m_map.rebuildIfNeeded(appState.transcriptionHistory());
    takeSnapshot();
}

void HeatMapViewModel::takeSnapshot()
{
    m_snapshot = m_map.snapshot(m_today(), m_windowOffset, m_firstWeekday);
    emit snapshotChanged();
}

void HeatMapViewModel::refresh()
{
    // Calls within the same calendar day leave the snapshot as it is.
    if (m_today() != m_snapshot.today)
        takeSnapshot();
}

void HeatMapViewModel::goBack()
{
    if (!canGoBack())
        return;
    // Going back raises the offset; canGoForward is true exactly while it is above zero.
    ++m_windowOffset;
    takeSnapshot();
}

void HeatMapViewModel::goForward()
{
    if (!canGoForward())
        return;
    --m_windowOffset;
    takeSnapshot();
}

QVariantList HeatMapViewModel::cells() const
{
    QVariantList list;
    list.reserve(ActivityHeatMap::weekCount * 7);
    for (int column = 0; column < ActivityHeatMap::weekCount; ++column) {
        for (int row = 0; row < 7; ++row) {
            // Column-major order: column 2, row 3 is start plus 7*2+3 = 17 days, the seventh-week
            // cells follow the sixth.
            const QDate date = m_snapshot.start.addDays(7 * column + row);
            // Days after today are flagged so the view can draw them as empty rather than as zero
            // activity.
            const bool future = date > m_snapshot.today;
            const qint64 words = m_snapshot.totals.value(date, 0);
            list.append(QVariantMap{
                {QStringLiteral("level"), ActivityHeatMap::level(words, m_snapshot.maxWords)},
                {QStringLiteral("future"), future},
                {QStringLiteral("tooltip"), ActivityHeatMap::tooltip(date, words, future)},
            });
        }
    }
    return list;
}

QVariantList HeatMapViewModel::monthLabels() const
{
    QVariantList list;
    for (const auto& label : ActivityHeatMap::monthLabels(m_snapshot.start, m_firstWeekday))
        list.append(QVariantMap{{QStringLiteral("column"), label.column}, {QStringLiteral("label"), label.label}});
    return list;
}

QStringList HeatMapViewModel::weekdayLabels() const
{
    QStringList labels;
    for (int row = 0; row < 7; ++row)
        labels.append(ActivityHeatMap::weekdayLabel(row, m_firstWeekday));
    return labels;
}

QString HeatMapViewModel::totalText() const { return DateTexts::decimal(m_snapshot.totalWords); }
