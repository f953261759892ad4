/*
 * Builds dictation, note, meeting and file-transcription records for palette tests. Each record
 * gets a new random id and a time from day(onDay), so tests order records only through the onDay
 * they pass.
 */
#pragma once

#include "base/records/TranscriptionEntry.h"
#include "meetings/records/MeetingEntry.h"
#include "notes/records/NoteEntry.h"
#include "transcribe/records/FileTranscriptionEntry.h"

#include <QDateTime>

// Records the palette searches, with the fields it reads set and the rest left
// at their defaults.
namespace palette_records {

// Noon UTC on a fixed first day, moved by n whole days; n may be negative, so day(-1) sorts before
// day(0), and day(3) sorts after both.
inline QDateTime day(int n)
{
    return QDateTime(QDate(2026, 1, 1).addDays(n), QTime(12, 0), Qt::UTC);
}

inline TranscriptionEntry dictation(const QString& text, int onDay = 0)
{
    TranscriptionEntry entry;
    entry.id = QUuid::createUuid();
    entry.text = text;
    entry.timestamp = day(onDay);
    return entry;
}

inline NoteEntry note(const QString& title, const QString& body, int onDay = 0)
{
    NoteEntry entry;
    entry.id = QUuid::createUuid();
    entry.title = title;
    entry.rawText = body;
    entry.updatedAt = day(onDay);
    return entry;
}

inline MeetingEntry meeting(const QString& title, std::optional<QString> oneLiner = std::nullopt, int onDay = 0)
{
    MeetingEntry entry;
    entry.id = QUuid::createUuid();
    entry.title = title;
    entry.oneLiner = oneLiner;
    entry.date = day(onDay);
    return entry;
}

inline FileTranscriptionEntry file(const QString& name, const QStringList& segments,
                                   std::optional<QString> edited = std::nullopt, int onDay = 0)
{
    FileTranscriptionEntry entry;
    entry.id = QUuid::createUuid();
    entry.fileName = name;
    // Each string becomes one segment that carries only its text, in the given order; an empty
    // list leaves the entry with no segments.
    for (const QString& text : segments) {
        FileTranscriptionSegment segment;
        segment.text = text;
        entry.segments.append(segment);
    }
    entry.editedText = edited;
    entry.dateAdded = day(onDay);
    return entry;
}

}  // namespace palette_records
