/*
 * Builds the list's rows from AppState's meetings and keeps them current. rebuild runs on each
 * meetingsChanged and sorts the records by date. It then either resets the model when the order of
 * ids differs, or emits dataChanged only for rows whose derived values changed. Selection,
 * renaming and the active recording are held as ids outside the rows. A change to one of them
 * sends a single dataChanged over all rows, limited to that role.
 */
#include "meetings/ui/MeetingListModel.h"

#include "app/AppState.h"
#include "base/records/ExportNames.h"
#include "meetings/ui/MeetingTexts.h"

#include <algorithm>
#include <numeric>

// m_active is read before the first rebuild. A later change of the active meeting refreshes only
// RecordingHereRole and leaves the rows as they are.
MeetingListModel::MeetingListModel(AppState& state, QObject* parent) : QAbstractListModel(parent), m_state(&state)
{
    connect(&state, &AppState::meetingsChanged, this, &MeetingListModel::rebuild);
    connect(&state, &AppState::activeMeetingIdChanged, this, [this] {
        m_active = m_state->activeMeetingId();
        refreshFlags({RecordingHereRole});
    });
    m_active = state.activeMeetingId();
    rebuild();
}

// The badge follows the status. A processing step other than transcribing or diarizing counts as
// summarizing, failed gives failed, and completed gives done. Any other status, such as recording,
// leaves it empty. Deleting is allowed only when the meeting is neither recording nor processing.
MeetingListModel::Row MeetingListModel::rowFor(const MeetingEntry& meeting)
{
    Row row;
    row.id = meeting.id;
    row.title = meeting.title;
    row.durationText = ExportNames::formattedDurationCompact(meeting.duration);
    if (const auto* processing = std::get_if<MeetingStatus::Processing>(&meeting.status.value)) {
        if (std::holds_alternative<ProcessingStep::Transcribing>(processing->step.value))
            row.badge = QStringLiteral("transcribing");
        else if (std::holds_alternative<ProcessingStep::Diarizing>(processing->step.value))
            row.badge = QStringLiteral("diarizing");
        else
            row.badge = QStringLiteral("summarizing");
    } else if (meeting.status.isFailed()) {
        row.badge = QStringLiteral("failed");
    } else if (meeting.status.isCompleted()) {
        row.badge = QStringLiteral("done");
    }
    row.oneLiner = MeetingTexts::oneLiner(meeting).value_or(QString());
    row.canDelete = !meeting.status.isRecording() && !meeting.status.isProcessing();
    row.canCopySummary = meeting.status.isCompleted() && MeetingTexts::hasSummary(meeting);
    return row;
}

// An unknown or empty badge yields an empty string through QHash::value.
QString MeetingListModel::badgeText(const QString& badge)
{
    static const QHash<QString, QString> texts{
        {QStringLiteral("transcribing"), QStringLiteral("Transcribing")},
        {QStringLiteral("diarizing"), QStringLiteral("Diarizing")},
        {QStringLiteral("summarizing"), QStringLiteral("Summarizing")},
        {QStringLiteral("failed"), QStringLiteral("Failed")},
        {QStringLiteral("done"), QStringLiteral("Done")},
    };
    return texts.value(badge);
}

void MeetingListModel::rebuild()
{
    const QList<MeetingEntry>& meetings = m_state->meetings();
    std::vector<qsizetype> order(meetings.size());
    std::iota(order.begin(), order.end(), 0);
    // The sort orders indices, not records, and stable_sort keeps stored order among equal dates.
    // Stored A (Monday), B (Tuesday), C (Monday) gives B, A, C.
    std::stable_sort(order.begin(), order.end(),
                     [&meetings](qsizetype a, qsizetype b) { return meetings[a].date > meetings[b].date; });

    // The order counts as unchanged only when the sizes match and each position still holds the
    // same id. An added, removed or reordered meeting resets the model and emits countChanged.
    bool sameOrder = qsizetype(order.size()) == m_rows.size();
    for (qsizetype i = 0; sameOrder && i < m_rows.size(); ++i)
        sameOrder = m_rows[i].id == meetings[order[i]].id;
    if (!sameOrder) {
        beginResetModel();
        m_rows.clear();
        m_rows.reserve(qsizetype(order.size()));
        for (const qsizetype i : order)
            m_rows.append(rowFor(meetings[i]));
        endResetModel();
        emit countChanged();
        return;
    }
    // With the order unchanged, each row is derived again and compared with Row's defaulted ==.
    // Only differing rows emit dataChanged, with no role list.
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        Row row = rowFor(meetings[order[i]]);
        if (row == m_rows[i])
            continue;
        m_rows[i] = std::move(row);
        emit dataChanged(index(int(i)), index(int(i)));
    }
}

// Skipped when there are no rows, because index(-1) would be invalid.
void MeetingListModel::refreshFlags(const QList<int>& roles)
{
    if (!m_rows.isEmpty())
        emit dataChanged(index(0), index(int(m_rows.size()) - 1), roles);
}

void MeetingListModel::setSelectedId(std::optional<QUuid> id)
{
    // Setting the same id again emits nothing.
    if (m_selected == id)
        return;
    m_selected = id;
    refreshFlags({SelectedRole});
}

void MeetingListModel::setRenamingId(std::optional<QUuid> id)
{
    if (m_renaming == id)
        return;
    m_renaming = id;
    refreshFlags({RenamingRole});
}

QList<QUuid> MeetingListModel::ids() const
{
    QList<QUuid> list;
    for (const Row& row : m_rows)
        list.append(row.id);
    return list;
}

int MeetingListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant MeetingListModel::data(const QModelIndex& index, int role) const
{
    // isValid already rules out negative rows; the size check guards the upper end.
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row& row = m_rows[index.row()];
    switch (role) {
    // The id is sent as text without braces.
    case MeetingIdRole: return row.id.toString(QUuid::WithoutBraces);
    case TitleRole: return row.title;
    case DurationTextRole: return row.durationText;
    case BadgeRole: return row.badge;
    case BadgeTextRole: return badgeText(row.badge);
    case OneLinerRole: return row.oneLiner;
    // These flag roles are computed here from the stored ids rather than kept in Row, so rowFor
    // and the row comparison ignore them.
    case SelectedRole: return m_selected == row.id;
    case RecordingHereRole: return m_active == row.id;
    case RenamingRole: return m_renaming == row.id;
    case CanDeleteRole: return row.canDelete;
    case CanCopySummaryRole: return row.canCopySummary;
    default: return {};
    }
}

QHash<int, QByteArray> MeetingListModel::roleNames() const
{
    return {
        {MeetingIdRole, "meetingId"},     {TitleRole, "title"},         {DurationTextRole, "durationText"},
        {BadgeRole, "badge"},             {BadgeTextRole, "badgeText"}, {OneLinerRole, "oneLiner"},
        {SelectedRole, "selected"},       {RecordingHereRole, "recordingHere"}, {RenamingRole, "renaming"},
        {CanDeleteRole, "canDelete"},     {CanCopySummaryRole, "canCopySummary"},
    };
}
