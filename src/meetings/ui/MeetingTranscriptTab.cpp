/*
 * List model for a finished meeting's transcript tab. Each meetingsChanged compares the meeting's
 * diarized and transcript URLs with the last key and, only when they differ, starts load under a
 * new generation number. load resets the model to "loading", runs readContent on the QtConcurrent
 * pool and, on resuming, drops the result if the tab is gone or a newer load began. readContent
 * tries the diarized JSON, then timestamped.json in the meeting's folder, then the plain
 * transcript, and reports "empty" when none gives rows or text.
 */
#include "meetings/ui/MeetingTranscriptTab.h"

#include "app/AppState.h"
#include "base/records/JsonValues.h"
#include "meetings/ui/MeetingTexts.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStringDecoder>
#include <QtConcurrent>

#include <QCoro/QCoroFuture>

namespace {

std::optional<QByteArray> readBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

QString timeRange(double start, double end)
{
    // Two truncated m:ss stamps around an en dash: 62.4 and 75.9 give "1:02 – 1:15".
    return MeetingTexts::formatTimestamp(start) + QStringLiteral(" \u2013 ") + MeetingTexts::formatTimestamp(end);
}

QFuture<MeetingTranscriptTab::Content> readOffThread(std::optional<QString> diarized, QString timestamped,
                                                    std::optional<QString> transcript)
{
    // The lambda captures copies of the paths, so the worker thread never touches the tab object.
    return QtConcurrent::run([diarized, timestamped, transcript] {
        return MeetingTranscriptTab::readContent(diarized, timestamped, transcript);
    });
}

}  // namespace

MeetingTranscriptTab::MeetingTranscriptTab(AppState& state, const QUuid& meetingId, QObject* parent)
    : QAbstractListModel(parent), m_state(&state), m_id(meetingId)
{
    connect(&state, &AppState::meetingsChanged, this, &MeetingTranscriptTab::reloadIfChanged);
    reloadIfChanged();
}

MeetingTranscriptTab::Content MeetingTranscriptTab::readContent(const std::optional<QString>& diarizedPath,
                                                                const QString& timestampedPath,
                                                                const std::optional<QString>& transcriptPath)
{
    Content content;
    if (diarizedPath) {
        const std::optional<QByteArray> bytes = readBytes(*diarizedPath);
        const QJsonDocument document = bytes ? QJsonDocument::fromJson(*bytes) : QJsonDocument();
        wendle::Decoded<DiarizedTranscript> decoded = DiarizedTranscript::fromJson(document.object());
        // A diarized file counts only as a JSON object that decodes and has at least one segment;
        // otherwise the time-stamped chunks are tried.
        if (document.isObject() && decoded && !decoded.value().segments.isEmpty()) {
            const DiarizedTranscript& transcript = decoded.value();
            content.kind = QStringLiteral("diarized");
            const qint64 n = transcript.speakerCount;
            // speakerCount 1 gives "1 speaker detected", and 3 gives "3 speakers detected".
            content.headerText = QString::number(n) + (n == 1 ? QStringLiteral(" speaker") : QStringLiteral(" speakers"))
                + QStringLiteral(" detected");
            content.rows.reserve(transcript.segments.size());
            for (const DiarizedSegment& segment : transcript.segments) {
                const MeetingTexts::SpeakerBadge badge = MeetingTexts::speakerBadge(segment.speakerId);
                content.rows.append(Row{badge.label, badge.colorIndex, badge.unknown, true,
                                        timeRange(segment.startTime, segment.endTime), segment.text});
            }
            return content;
        }
    }
    if (const std::optional<QByteArray> bytes = readBytes(timestampedPath)) {
        const QJsonDocument document = QJsonDocument::fromJson(*bytes);
        QList<Row> rows;
        // A document that is not an array yields no elements, and valid stays false.
        bool valid = document.isArray();
        for (const QJsonValue& value : document.array()) {
            wendle::Decoded<TimestampedChunk> chunk = TimestampedChunk::fromJson(value);
            if (!chunk) {
                // One chunk that fails to decode discards the whole file rather than showing part
                // of it.
                valid = false;
                break;
            }
            rows.append(Row{{}, 0, false, false, timeRange(chunk.value().startTime, chunk.value().endTime),
                            chunk.value().text});
        }
        if (valid && !rows.isEmpty()) {
            content.kind = QStringLiteral("timestamped");
            content.rows = std::move(rows);
            return content;
        }
    }
    if (transcriptPath) {
        if (const std::optional<QByteArray> bytes = readBytes(*transcriptPath)) {
            QStringDecoder decoder(QStringDecoder::Utf8);
            const QString text = decoder.decode(*bytes);
            // Bytes that are not valid UTF-8, or an empty file, leave the kind at "empty".
            if (!decoder.hasError() && !text.isEmpty()) {
                content.kind = QStringLiteral("plain");
                content.plainText = text;
            }
        }
    }
    return content;
}

void MeetingTranscriptTab::reloadIfChanged()
{
    const std::optional<MeetingEntry> meeting = m_state->meeting(m_id);
    // A meeting that is no longer in the state keeps whatever the tab already shows.
    if (!meeting)
        return;
    const Key key{meeting->diarizedTranscriptFilePath, meeting->transcriptFilePath};
    // m_key starts empty, so the first call always loads.
    if (m_key == key)
        return;
    m_key = key;
    load(key, ++m_generation);
}

QCoro::Task<void> MeetingTranscriptTab::load(Key key, quint64 generation)
{
    // Guards the resume after co_await, since the tab may be destroyed while the worker reads.
    QPointer<MeetingTranscriptTab> self(this);
    beginResetModel();
    m_kind = QStringLiteral("loading");
    m_content = {};
    endResetModel();
    emit changed();
    std::optional<QString> diarized;
    if (key.diarized)
        diarized = key.diarized->toLocalFile();
    std::optional<QString> transcript;
    if (key.transcript)
        transcript = key.transcript->toLocalFile();
    // The time-stamped file is found in the meeting's folder under the meetings directory, not
    // through a path stored on the record.
    const QString timestamped = QDir(QDir(AppState::meetingsDirectory()).filePath(wendle::json::uuidText(m_id)))
                                    .filePath(QStringLiteral("timestamped.json"));
    QFuture<Content> reading = readOffThread(diarized, timestamped, transcript);
    Content content = co_await reading;
    // A newer read started meanwhile: only it may show its files.
    if (!self || generation != m_generation)
        co_return;
    beginResetModel();
    m_content = std::move(content);
    m_kind = m_content.kind;
    endResetModel();
    emit changed();
}

int MeetingTranscriptTab::rowCount(const QModelIndex& parent) const
{
    // While loading, the view sees no rows even though the previous reset already cleared them.
    return parent.isValid() || m_kind == QLatin1String("loading") ? 0 : int(m_content.rows.size());
}

QVariant MeetingTranscriptTab::data(const QModelIndex& index, int role) const
{
    // The bounds check guards against stale indexes after a model reset.
    if (!index.isValid() || index.row() >= m_content.rows.size())
        return {};
    const Row& row = m_content.rows[index.row()];
    switch (role) {
    case SpeakerLabelRole: return row.speakerLabel;
    case SpeakerColorRole: return row.speakerColor;
    case UnknownSpeakerRole: return row.unknownSpeaker;
    case HasSpeakerRole: return row.hasSpeaker;
    case TimeTextRole: return row.timeText;
    case TextRole: return row.text;
    default: return {};
    }
}

QHash<int, QByteArray> MeetingTranscriptTab::roleNames() const
{
    return {{SpeakerLabelRole, "speakerLabel"}, {SpeakerColorRole, "speakerColor"},
            {UnknownSpeakerRole, "unknownSpeaker"}, {HasSpeakerRole, "hasSpeaker"},
            {TimeTextRole, "timeText"},         {TextRole, "text"}};
}
