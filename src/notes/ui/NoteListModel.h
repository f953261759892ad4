#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QUuid>

#include <functional>

class AppState;
struct NoteEntry;

// The note list of the notes page: AppState's notes, newest first, filtered
// by the search text. An edit that moves one note moves its row, so the
// view keeps its delegates while the user types in a long list.
class NoteListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { NoteIdRole = Qt::UserRole + 1, TitleRole, SubtitleRole, SelectedRole };

    explicit NoteListModel(AppState& state, QObject* parent = nullptr);

    // Whether a note is listed for a search text: its lower-cased title, else
    // its lower-cased text, contains the lower-cased query. An empty query
    // lists every note.
    static bool matches(const NoteEntry& note, const QString& query);

    void setSearchText(const QString& text);
    const QList<QUuid>& noteIds() const { return m_ids; }
    // The current time for the rows' relative times (tests fix it).
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Rebuilds the rows from the state, moving or inserting a single row
    // where that is all that changed.
    void refresh();

private:
    const NoteEntry* noteFor(const QUuid& id) const;
    void rebuildIndex();

    AppState& m_state;
    QString m_query;  // lower-cased
    QList<QUuid> m_ids;
    QHash<QUuid, qsizetype> m_positions;  // position in AppState::notes()
    std::function<QDateTime()> m_clock;
};
