/*
 * Exposes the notes held by AppState as a flat QML list filtered by a lowercased search text. The
 * list keeps only note ids in row order and finds each note through an id-to-position index. Every
 * notesChanged runs refresh, which rebuilds the index, recomputes the ids and reports the smallest
 * change it recognises. That change is one row moved, the same rows, one row added at the top, or
 * otherwise a full reset. A new active note only re-sends the selected role for every row.
 */
#include "notes/ui/NoteListModel.h"

#include "app/AppState.h"
#include "notes/ui/RelativeTime.h"

namespace {

// The one row that moved between two orderings of the same notes, as
// (from, to); none when more than one row changed place.
std::optional<std::pair<qsizetype, qsizetype>> singleMove(const QList<QUuid>& before, const QList<QUuid>& after)
{
    // Callers pass lists of equal length. For example, [A,B,C,D] becoming [C,A,B,D] gives first 0
    // and last 2, and the upward test returns (2, 0).
    qsizetype first = 0;
    while (first < before.size() && before[first] == after[first])
        ++first;
    qsizetype last = before.size() - 1;
    while (last > first && before[last] == after[last])
        --last;
    // Equal lists end with first at the end of the list and give none.
    if (first >= last)
        return std::nullopt;
    // Moved up: after[first] came from before[last], the rest shifted down.
    if (after[first] == before[last] && std::equal(before.begin() + first, before.begin() + last, after.begin() + first + 1))
        return std::pair{last, first};
    // Moved down: for example, [A,B,C] becoming [B,C,A] returns (0, 2).
    if (before[first] == after[last] && std::equal(before.begin() + first + 1, before.begin() + last + 1, after.begin() + first))
        return std::pair{first, last};
    return std::nullopt;
}

bool matchesLowered(const NoteEntry& note, const QString& loweredQuery)
{
    // The query must already be lowercase; an empty query matches every note.
    return loweredQuery.isEmpty() || note.title.toLower().contains(loweredQuery)
           || note.rawText.toLower().contains(loweredQuery);
}

}  // namespace

NoteListModel::NoteListModel(AppState& state, QObject* parent)
    : QAbstractListModel(parent), m_state(state), m_clock([] { return QDateTime::currentDateTime(); })
{
    connect(&m_state, &AppState::notesChanged, this, &NoteListModel::refresh);
    connect(&m_state, &AppState::activeNoteIdChanged, this, [this] {
        if (!m_ids.isEmpty())
            emit dataChanged(index(0), index(int(m_ids.size()) - 1), {SelectedRole});
    });
    refresh();
}

bool NoteListModel::matches(const NoteEntry& note, const QString& query)
{
    return matchesLowered(note, query.toLower());
}

void NoteListModel::setSearchText(const QString& text)
{
    const QString lowered = text.toLower();
    if (lowered == m_query)
        return;
    m_query = lowered;
    refresh();
}

void NoteListModel::rebuildIndex()
{
    const QList<NoteEntry>& notes = m_state.notes();
    m_positions.clear();
    m_positions.reserve(notes.size());
    // Walking backwards lets each earlier duplicate overwrite a later one.
    for (qsizetype i = notes.size() - 1; i >= 0; --i)
        m_positions.insert(notes[i].id, i);  // the first note of an id wins
}

void NoteListModel::refresh()
{
    rebuildIndex();
    QList<QUuid> ids;
    const QList<NoteEntry>& notes = m_state.notes();
    ids.reserve(notes.size());
    for (const NoteEntry& note : notes) {
        if (matchesLowered(note, m_query))
            ids.append(note.id);
    }

    // A move is tried only for a same-size list whose order differs.
    if (ids.size() == m_ids.size() && ids != m_ids) {
        if (const auto move = singleMove(m_ids, ids)) {
            const auto [from, to] = *move;
            // Qt's destination is the old-list row the moved item lands before, so a move from 0
            // to 2 passes 3, while an upward move passes the target row as is.
            beginMoveRows({}, int(from), int(from), {}, int(to > from ? to + 1 : to));
            m_ids = std::move(ids);
            endMoveRows();
            // Every row is refreshed after the move because note contents may also have changed.
            emit dataChanged(index(0), index(int(m_ids.size()) - 1));
            return;
        }
    }
    if (ids == m_ids) {
        if (!m_ids.isEmpty())
            emit dataChanged(index(0), index(int(m_ids.size()) - 1));
        return;
    }
    // A single new id at the front, such as [N,A,B] after [A,B], becomes one inserted row instead
    // of a reset.
    if (ids.size() == m_ids.size() + 1 && ids.mid(1) == m_ids) {
        beginInsertRows({}, 0, 0);
        m_ids = std::move(ids);
        endInsertRows();
        return;
    }
    beginResetModel();
    m_ids = std::move(ids);
    endResetModel();
}

const NoteEntry* NoteListModel::noteFor(const QUuid& id) const
{
    const auto it = m_positions.constFind(id);
    // The stored position is checked against the current list size, and a missing id gives null,
    // which data() turns into an empty value.
    if (it == m_positions.cend() || *it >= m_state.notes().size())
        return nullptr;
    return &m_state.notes()[*it];
}

int NoteListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_ids.size());
}

QVariant NoteListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_ids.size())
        return {};
    const NoteEntry* note = noteFor(m_ids[index.row()]);
    if (!note)
        return {};
    switch (role) {
    case NoteIdRole:
        // The id is given without braces and in upper case.
        return note->id.toString(QUuid::WithoutBraces).toUpper();
    case TitleRole:
        return note->title;
    case SubtitleRole:
        // Computed on each read from the update time relative to m_clock's current time, a middle
        // dot and the word count.
        return shortRelativeTime(note->updatedAt, m_clock()) + QStringLiteral(" \u00B7 ")
               + QString::number(note->wordCount()) + QStringLiteral(" words");
    case SelectedRole:
        return m_state.activeNoteId() == note->id;
    default:
        return {};
    }
}

QHash<int, QByteArray> NoteListModel::roleNames() const
{
    return {{NoteIdRole, "noteId"}, {TitleRole, "title"}, {SubtitleRole, "subtitle"}, {SelectedRole, "selected"}};
}
