/*
 * Turns the day groups into a flat list model of header and entry rows for the first visible
 * groups. regroup recomputes the groups whenever the history changes; syncVisibleRows builds the
 * target row list and hands it to syncRows with isSameRow as the identity test. A clip-storage
 * change only re-emits HasAudioRole for every row, because the ClipCheck is asked at data() time.
 * The count properties all notify through layoutChangedCounts, emitted after every sync.
 */
#include "ui/main/HistoryListModel.h"

#include "app/AppState.h"
#include "ui/main/DateTexts.h"

HistoryListModel::HistoryListModel(AppState& appState, ClipCheck hasAudio, Today today, QObject* parent)
    : RowSyncListModel(parent)
    , m_appState(&appState)
    , m_hasAudio(std::move(hasAudio))
    , m_today(today ? std::move(today) : Today([] { return QDate::currentDate(); }))
{
    connect(&appState, &AppState::transcriptionHistoryChanged, this, &HistoryListModel::regroup);
    // Clips stored or deleted: every row asks again whether it has one.
    connect(&appState, &AppState::dictationAudioStorageVersionChanged, this, [this] {
        if (!m_rows.isEmpty())
            emit dataChanged(index(0), index(int(m_rows.size()) - 1), {HasAudioRole});
    });
    regroup();
}

bool HistoryListModel::Row::isSameRow(const Row& other) const
{
    // Entry rows match when they show the same entry id, even if its text changed; a header never
    // matches an entry row, and headers match by label.
    if (entry || other.entry)
        return entry && other.entry && entry->id == other.entry->id;
    return label == other.label;
}

void HistoryListModel::regroup()
{
    m_groups = m_appState ? HistoryGroups::group(m_appState->transcriptionHistory(), m_today()) : QList<HistoryGroups::Group>();
    syncVisibleRows();
}

void HistoryListModel::syncVisibleRows()
{
    QList<Row> target;
    if (m_appState) {
        const QList<TranscriptionEntry>& history = m_appState->transcriptionHistory();
        // The visible count may exceed the group count after the history shrinks; min keeps g
        // inside m_groups.
        const int shown = std::min(m_visibleGroupCount, groupCount());
        for (int g = 0; g < shown; ++g) {
            const HistoryGroups::Group& group = m_groups.at(g);
            target.append({group.label, std::nullopt});
            for (int position : group.entries)
                target.append({group.label, history.at(position)});
        }
    }
    syncRows(m_rows, target, [](const Row& a, const Row& b) { return a.isSameRow(b); });
    emit layoutChangedCounts();
}

void HistoryListModel::loadMore()
{
    if (!hasMore())
        return;
    // Three more groups per call: with 7 groups the count goes 3, 6, 9, and hasMore turns false at
    // 9.
    m_visibleGroupCount += 3;
    syncVisibleRows();
}

int HistoryListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

const HistoryListModel::Row* HistoryListModel::rowAt(int row) const
{
    return row >= 0 && row < m_rows.size() ? &m_rows.at(row) : nullptr;
}

std::optional<TranscriptionEntry> HistoryListModel::entryAt(int row) const
{
    const Row* shown = rowAt(row);
    if (!shown)
        return std::nullopt;
    return shown->entry;
}

std::optional<TranscriptionEntry> HistoryListModel::entry(const QUuid& id) const
{
    if (!m_appState)
        return std::nullopt;
    const auto& history = m_appState->transcriptionHistory();
    // Searches the whole history rather than only the visible rows, from the newest end, and
    // returns the first match.
    for (auto it = history.crbegin(); it != history.crend(); ++it) {
        if (it->id == id)
            return *it;
    }
    return std::nullopt;
}

QVariant HistoryListModel::data(const QModelIndex& index, int role) const
{
    const Row* row = index.isValid() ? rowAt(index.row()) : nullptr;
    if (!row)
        return {};
    if (role == KindRole)
        return row->entry ? QStringLiteral("entry") : QStringLiteral("header");
    // Entry rows answer with their group's label as well as headers.
    if (role == LabelRole)
        return row->label.toUpper();
    // Every remaining role belongs to entries; headers give an empty value.
    if (!row->entry)
        return {};
    const TranscriptionEntry& entry = *row->entry;
    switch (role) {
    case EntryIdRole: return entry.id.toString(QUuid::WithoutBraces);
    case TextRole: return HistoryGroups::rowText(entry);
    case MetadataRole: return HistoryGroups::wordCountMetadata(entry);
    case TimeRole: return DateTexts::timeOfDay(entry.timestamp);
    // Without a ClipCheck no row reports audio.
    case HasAudioRole: return m_hasAudio && m_hasAudio(entry.id);
    case FailedRole: return entry.isFailed();
    default: return {};
    }
}

QHash<int, QByteArray> HistoryListModel::roleNames() const
{
    return {
        {KindRole, "kind"},       {LabelRole, "label"}, {EntryIdRole, "entryId"},   {TextRole, "text"},
        {MetadataRole, "metadata"}, {TimeRole, "time"},   {HasAudioRole, "hasAudio"}, {FailedRole, "failed"},
    };
}
