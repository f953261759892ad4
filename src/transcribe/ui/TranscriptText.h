#pragma once

#include "transcribe/records/FileTranscriptionEntry.h"

#include <QString>
#include <QStringList>

// The texts the detail view makes of a transcript: paragraphs for reading,
// time stamps, speaker badges, and what copy and export hand out.
namespace TranscriptText {

// Segments joined into paragraphs of about 150 words, broken also at pauses
// longer than 1.5 s; an edited transcript is one paragraph.
QStringList paragraphs(const FileTranscriptionEntry& entry);

// "mm:ss" with minutes unbounded; "--:--" for a time that is not a number.
QString formatTimestamp(double seconds);

// The badge of a speaker id: its label ("S1" for the first speaker, and for
// SPEAKER_00) and one of eight colours (0-7). Ids of any length are labelled
// without overflow.
struct SpeakerBadge {
    QString label;
    int colorIndex = 0;
    bool operator==(const SpeakerBadge&) const = default;
};
SpeakerBadge speakerBadge(const QString& speakerId);

// One "[mm:ss] text" line per segment.
QString timestampedCopy(const QList<FileTranscriptionSegment>& segments);
// The analysis as Markdown with bold headings; the sections after the action
// items only for the podcast profile.
QString summaryMarkdown(const MediaAnalysis& analysis, AnalysisProfile profile);
// SubRip cues without speaker labels.
QString plainSrt(const QList<FileTranscriptionSegment>& segments);
// The name proposed for saving the entry as `extension`.
QString proposedFileName(const FileTranscriptionEntry& entry, const QString& extension);

}  // namespace TranscriptText
