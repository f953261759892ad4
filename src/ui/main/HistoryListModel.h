#pragma once

#include "ui/main/HistoryGroups.h"
#include "views/RowSyncListModel.h"

#include <QDate>
#include <QPointer>

#include <functional>
#include <optional>

class AppState;

// The history page's rows: a header row per day group and a row per entry,
// for the first `visibleGroupCount` groups. Starts with three groups; each
// loadMore() reveals three more. Follows the history and the retained clips
// row by row, so a list scrolled down stays where it is.
class HistoryListModel : public RowSyncListModel {
    Q_OBJECT
    Q_PROPERTY(int visibleGroupCount READ visibleGroupCount NOTIFY layoutChangedCounts)
    Q_PROPERTY(int groupCount READ groupCount NOTIFY layoutChangedCounts)
    Q_PROPERTY(bool hasMore READ hasMore NOTIFY layoutChangedCounts)
    Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY layoutChangedCounts)
public:
    enum Role {
        KindRole = Qt::UserRole + 1,  // "header" or "entry"
        LabelRole,                    // the group's label in capitals (headers)
        EntryIdRole,
        TextRole,
        MetadataRole,
        TimeRole,
        HasAudioRole,
        FailedRole,                   // recognition failed: no text to copy or read
    };
    using ClipCheck = std::function<bool(const QUuid& id)>;
    using Today = std::function<QDate()>;

    HistoryListModel(AppState& appState, ClipCheck hasAudio, Today today = {}, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int visibleGroupCount() const { return m_visibleGroupCount; }
    int groupCount() const { return int(m_groups.size()); }
    bool hasMore() const { return m_visibleGroupCount < groupCount(); }
    bool isEmpty() const { return m_groups.isEmpty(); }
    const QList<HistoryGroups::Group>& groups() const { return m_groups; }

    // The load-more marker came into view.
    Q_INVOKABLE void loadMore();
    // The entry shown in a row, or nothing for a header.
    std::optional<TranscriptionEntry> entryAt(int row) const;
    std::optional<TranscriptionEntry> entry(const QUuid& id) const;

signals:
    void layoutChangedCounts();

private:
    // What a row shows: a header carries its group's label, an entry row
    // the entry itself, so a change of either is told from the rows alone.
    struct Row {
        QString label;
        std::optional<TranscriptionEntry> entry;  // none for a header
        bool operator==(const Row&) const = default;
        bool isSameRow(const Row& other) const;
    };
    void regroup();
    void syncVisibleRows();
    const Row* rowAt(int row) const;

    QPointer<AppState> m_appState;
    ClipCheck m_hasAudio;
    Today m_today;
    QList<HistoryGroups::Group> m_groups;
    QList<Row> m_rows;
    int m_visibleGroupCount = 3;
};
