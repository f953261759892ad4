#pragma once

#include "ui/onboarding/CommandPaletteSearch.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>

#include <functional>

class AppState;

// The command palette sheet's state: the query, the ranked results grouped
// into sections, the highlighted result, and what opening one does. A new
// model is made each time the sheet opens, so every opening starts afresh.
class CommandPaletteModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(QVariantList sections READ sections NOTIFY resultsChanged)
    Q_PROPERTY(QString selectedId READ selectedId NOTIFY selectionChanged)
    Q_PROPERTY(int resultCount READ resultCount NOTIFY resultsChanged)
    Q_PROPERTY(QString countText READ countText NOTIFY resultsChanged)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY resultsChanged)
    Q_PROPERTY(QString emptyIcon READ emptyIcon NOTIFY resultsChanged)
public:
    using AnalyticsCapture = std::function<void(const QString& event, const QVariantMap& properties)>;

    CommandPaletteModel(AppState& appState, AnalyticsCapture analytics, QObject* parent = nullptr);

    // Reports how the palette was opened ("shortcut", "sidebar_pill") and opens it.
    static void open(AppState& appState, const AnalyticsCapture& analytics, const QString& source);

    QString query() const { return m_query; }
    void setQuery(const QString& query);
    const QList<CommandPaletteResult>& results() const { return m_results; }
    QVariantList sections() const;
    QString selectedId() const;
    int resultCount() const { return int(m_results.size()); }
    QString countText() const;
    QString emptyText() const;
    QString emptyIcon() const;

    // The sheet came up: the recent records, the best one highlighted.
    Q_INVOKABLE void shown();
    Q_INVOKABLE void moveSelection(int step);
    Q_INVOKABLE void activateSelected();
    Q_INVOKABLE void activate(const QString& id);
    // Escape: closes without opening anything.
    Q_INVOKABLE void close();

    static QString sectionTitle(CommandPaletteResult::Kind kind);
    static QString badgeText(CommandPaletteResult::Kind kind);
    static QString analyticsKind(CommandPaletteResult::Kind kind);

signals:
    void queryChanged();
    void resultsChanged();
    void selectionChanged();

private:
    void recompute();
    void activate(const CommandPaletteResult& result);

    QPointer<AppState> m_appState;
    AnalyticsCapture m_analytics;
    QString m_query;
    QList<CommandPaletteResult> m_results;
    std::optional<QUuid> m_selected;
};
