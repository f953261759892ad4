#pragma once

#include "transcribe/records/FileTranscriptionEntry.h"

#include <QAbstractListModel>
#include <QUuid>

#include <optional>

// The rows of the timestamped transcript: time, speaker badge, text, and
// whether the row is the one being edited. Rows are made by the view as they
// scroll into sight, so a long transcript opens at once.
class TranscriptSegmentsModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        SegmentIdRole = Qt::UserRole + 1,
        TimeRole,
        TextRole,
        HasSpeakerRole,
        SpeakerLabelRole,
        SpeakerColorRole,
        EditingRole,
        EditedRole,
    };
    Q_ENUM(Role)

    using QAbstractListModel::QAbstractListModel;

    void setSegments(const QList<FileTranscriptionSegment>& segments);
    void setEditing(const std::optional<QUuid>& id);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    int rowOf(const QUuid& id) const;

    QList<FileTranscriptionSegment> m_segments;
    std::optional<QUuid> m_editing;
};
