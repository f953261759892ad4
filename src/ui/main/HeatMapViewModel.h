#pragma once

#include "ui/main/ActivityHeatMap.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>

#include <functional>

class AppState;

// The heat-map card: the cache follows the number of dictations; the window
// on screen is a snapshot taken whenever the offset, the day or the cache
// changes.
class HeatMapViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(int windowOffset READ windowOffset NOTIFY snapshotChanged)
    Q_PROPERTY(QVariantList cells READ cells NOTIFY snapshotChanged)  // column-major, 364 maps
    Q_PROPERTY(QVariantList monthLabels READ monthLabels NOTIFY snapshotChanged)
    Q_PROPERTY(QStringList weekdayLabels READ weekdayLabels CONSTANT)
    Q_PROPERTY(QString totalText READ totalText NOTIFY snapshotChanged)
    Q_PROPERTY(QString totalUnit READ totalUnit NOTIFY snapshotChanged)
    Q_PROPERTY(QString windowLabel READ windowLabel NOTIFY snapshotChanged)
    Q_PROPERTY(bool canGoBack READ canGoBack NOTIFY snapshotChanged)
    Q_PROPERTY(bool canGoForward READ canGoForward NOTIFY snapshotChanged)
public:
    using Today = std::function<QDate()>;

    HeatMapViewModel(AppState& appState, Qt::DayOfWeek firstWeekday, Today today = {}, QObject* parent = nullptr);

    int windowOffset() const { return m_windowOffset; }
    QVariantList cells() const;
    QVariantList monthLabels() const;
    QStringList weekdayLabels() const;
    QString totalText() const;
    QString totalUnit() const { return ActivityHeatMap::headerUnit(m_snapshot.totalWords); }
    QString windowLabel() const { return ActivityHeatMap::windowLabel(m_snapshot.start, m_snapshot.end); }
    bool canGoBack() const { return m_map.canGoBack(m_snapshot.start); }
    bool canGoForward() const { return m_windowOffset > 0; }
    const ActivityHeatMap::Snapshot& snapshot() const { return m_snapshot; }

    Q_INVOKABLE void goBack();
    Q_INVOKABLE void goForward();
    // The side of a cell for a grid region this wide.
    Q_INVOKABLE double cellSize(double width) const { return ActivityHeatMap::cellSize(width); }
    // Takes a new snapshot when the day changed (called by the view's clock).
    Q_INVOKABLE void refresh();

signals:
    void snapshotChanged();

private:
    void takeSnapshot();

    QPointer<AppState> m_appState;
    Qt::DayOfWeek m_firstWeekday;
    Today m_today;
    ActivityHeatMap m_map;
    ActivityHeatMap::Snapshot m_snapshot;
    int m_windowOffset = 0;
};
