#include "ui/main/HistoryListModel.h"

#include "app/AppState.h"
#include "ui/main/DateTexts.h"

HistoryListModel::HistoryListModel(AppState& appState, ClipCheck hasAudio, Today today, QObject* parent)
    : QAbstractListModel(parent)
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

void HistoryListModel::regroup()
{
    m_groups = m_appState ? HistoryGroups::group(m_appState->transcriptionHistory(), m_today()) : QList<HistoryGroups::Group>();
    rebuildRows();
}

void HistoryListModel::rebuildRows()
{
    beginResetModel();
    m_rows.clear();
    const int shown = std::min(m_visibleGroupCount, groupCount());
    for (int g = 0; g < shown; ++g) {
        m_rows.append({g, -1});
        for (int position : m_groups.at(g).entries)
            m_rows.append({g, position});
    }
    endResetModel();
    emit layoutChangedCounts();
}

void HistoryListModel::loadMore()
{
    if (!hasMore())
        return;
    const int first = int(m_rows.size());
    const int from = m_visibleGroupCount;
    m_visibleGroupCount += 3;
    const int to = std::min(m_visibleGroupCount, groupCount());
    QList<Row> added;
    for (int g = from; g < to; ++g) {
        added.append({g, -1});
        for (int position : m_groups.at(g).entries)
            added.append({g, position});
    }
    if (!added.isEmpty()) {
        beginInsertRows(QModelIndex(), first, first + int(added.size()) - 1);
        m_rows.append(added);
        endInsertRows();
    }
    emit layoutChangedCounts();
}

int HistoryListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

std::optional<TranscriptionEntry> HistoryListModel::entryAt(int row) const
{
    if (!m_appState || row < 0 || row >= m_rows.size() || m_rows.at(row).entry < 0)
        return std::nullopt;
    return m_appState->transcriptionHistory().at(m_rows.at(row).entry);
}

std::optional<TranscriptionEntry> HistoryListModel::entry(const QUuid& id) const
{
    if (!m_appState)
        return std::nullopt;
    const auto& history = m_appState->transcriptionHistory();
    for (auto it = history.crbegin(); it != history.crend(); ++it) {
        if (it->id == id)
            return *it;
    }
    return std::nullopt;
}

QVariant HistoryListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row& row = m_rows.at(index.row());
    if (role == KindRole)
        return row.entry < 0 ? QStringLiteral("header") : QStringLiteral("entry");
    if (role == LabelRole)
        return m_groups.at(row.group).label.toUpper();
    const auto entry = entryAt(index.row());
    if (!entry)
        return {};
    switch (role) {
    case EntryIdRole: return entry->id.toString(QUuid::WithoutBraces);
    case TextRole: return entry->text;
    case MetadataRole: return HistoryGroups::wordCountMetadata(*entry);
    case TimeRole: return DateTexts::timeOfDay(entry->timestamp);
    case HasAudioRole: return m_hasAudio && m_hasAudio(entry->id);
    default: return {};
    }
}

QHash<int, QByteArray> HistoryListModel::roleNames() const
{
    return {
        {KindRole, "kind"},       {LabelRole, "label"}, {EntryIdRole, "entryId"},   {TextRole, "text"},
        {MetadataRole, "metadata"}, {TimeRole, "time"},   {HasAudioRole, "hasAudio"},
    };
}
