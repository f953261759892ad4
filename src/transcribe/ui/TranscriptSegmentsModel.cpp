/*
 * Holds one transcript's segments for a list view and turns each new segment list into the
 * smallest change it can make. When the old ids are a prefix of the new ones it updates rows and
 * appends; otherwise it resets the model. It also tracks which segment is being edited and
 * refreshes only the rows that change.
 */
#include "transcribe/ui/TranscriptSegmentsModel.h"

#include "transcribe/ui/TranscriptText.h"

void TranscriptSegmentsModel::setSegments(const QList<FileTranscriptionSegment>& segments)
{
    if (segments == m_segments)
        return;
    // The same rows, perhaps with new texts and more rows after them (a
    // transcription finishing chunk after chunk): update in place and append,
    // so the list keeps its scroll.
    bool sameRows = segments.size() >= m_segments.size();
    // The old ids must be a prefix of the new list: old a, b and new a, b, c passes, while new a,
    // c or just a fails and resets the model.
    for (qsizetype i = 0; sameRows && i < m_segments.size(); ++i)
        sameRows = segments[i].id == m_segments[i].id;
    if (sameRows) {
        const qsizetype kept = m_segments.size();
        for (qsizetype i = 0; i < kept; ++i) {
            // Only rows whose segment differs are announced; a changed text in row 1 emits one
            // dataChanged for row 1.
            if (!(segments[i] == m_segments[i])) {
                m_segments[i] = segments[i];
                emit dataChanged(index(int(i)), index(int(i)));
            }
        }
        if (segments.size() > kept) {
            beginInsertRows({}, int(kept), int(segments.size()) - 1);
            m_segments.append(segments.mid(kept));
            endInsertRows();
        }
        return;
    }
    beginResetModel();
    m_segments = segments;
    endResetModel();
}

void TranscriptSegmentsModel::setEditing(const std::optional<QUuid>& id)
{
    if (id == m_editing)
        return;
    const std::optional<QUuid> before = m_editing;
    m_editing = id;
    // Both the row that stops editing and the row that starts are refreshed for the editing role;
    // ids no longer in the list are skipped.
    for (const auto& changed : {before, id})
        if (changed)
            if (const int row = rowOf(*changed); row >= 0)
                emit dataChanged(index(row), index(row), {EditingRole});
}

int TranscriptSegmentsModel::rowOf(const QUuid& id) const
{
    for (qsizetype i = 0; i < m_segments.size(); ++i)
        if (m_segments[i].id == id)
            return int(i);
    // Returns -1 when no segment has the id.
    return -1;
}

int TranscriptSegmentsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_segments.size());
}

QVariant TranscriptSegmentsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_segments.size())
        return {};
    const auto& segment = m_segments.at(index.row());
    switch (role) {
    case SegmentIdRole:
        return segment.id.toString(QUuid::WithoutBraces);
    case TimeRole:
        // The start time is formatted by TranscriptText and wrapped in square brackets.
        return QLatin1Char('[') + TranscriptText::formatTimestamp(segment.startTime) + QLatin1Char(']');
    case TextRole:
        return segment.text;
    case HasSpeakerRole:
        return segment.speakerId.has_value();
    case SpeakerLabelRole:
        return segment.speakerId ? TranscriptText::speakerBadge(*segment.speakerId).label : QString();
    case SpeakerColorRole:
        // Rows without a speaker give colour index 0, alongside a false HasSpeakerRole.
        return segment.speakerId ? TranscriptText::speakerBadge(*segment.speakerId).colorIndex : 0;
    case EditingRole:
        return m_editing == segment.id;
    case EditedRole:
        // A segment counts as edited while its text differs from the original, so restoring the
        // exact original text clears the mark.
        return segment.text != segment.originalText;
    default:
        return {};
    }
}

QHash<int, QByteArray> TranscriptSegmentsModel::roleNames() const
{
    return {{SegmentIdRole, "segmentId"}, {TimeRole, "time"},           {TextRole, "text"},
            {HasSpeakerRole, "hasSpeaker"}, {SpeakerLabelRole, "speakerLabel"}, {SpeakerColorRole, "speakerColor"},
            {EditingRole, "editing"},     {EditedRole, "edited"}};
}
