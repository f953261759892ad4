#pragma once

#include "meetings/records/MeetingEntry.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QUuid>

#include <optional>

class AppState;

// The meetings as the list shows them: newest first, meetings of one date in
// their stored order. A change of records redraws only the rows that
// changed; the rows are rebuilt only when the order itself changes.
class MeetingListModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role {
        MeetingIdRole = Qt::UserRole + 1,
        TitleRole,
        DurationTextRole,
        BadgeRole,       // "", "transcribing", "diarizing", "summarizing", "failed", "done"
        BadgeTextRole,
        OneLinerRole,
        SelectedRole,
        RecordingHereRole,
        RenamingRole,
        CanDeleteRole,
        CanCopySummaryRole,
    };

    explicit MeetingListModel(AppState& state, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return int(m_rows.size()); }

    void setSelectedId(std::optional<QUuid> id);
    void setRenamingId(std::optional<QUuid> id);
    // The meeting ids in list order.
    QList<QUuid> ids() const;

    // What one row shows, derived from its record.
    struct Row {
        QUuid id;
        QString title;
        QString durationText;
        QString badge;
        QString oneLiner;
        bool canDelete = true;
        bool canCopySummary = false;
        bool operator==(const Row&) const = default;
    };
    static Row rowFor(const MeetingEntry& meeting);
    static QString badgeText(const QString& badge);

signals:
    void countChanged();

private:
    void rebuild();
    void refreshFlags(const QList<int>& roles);

    QPointer<AppState> m_state;
    QList<Row> m_rows;
    std::optional<QUuid> m_selected;
    std::optional<QUuid> m_renaming;
    std::optional<QUuid> m_active;
};
