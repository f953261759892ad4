#pragma once

#include "transcribe/records/FileTranscriptionEntry.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>
#include <stdexcept>

// Writes a finished transcription as a folder of plain files under the output
// folder's "Transcriptions" folder: metadata.json, transcript.txt,
// transcript.srt, segments.json and, with an analysis, analysis.json and
// summary.md. Each file is written whole through a temporary file, so a
// reader never sees half of one. Stateless; runs on any thread.
namespace TranscriptionExporter {

// A folder or file that could not be made or written; what() is the reason.
class ExportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct ExportResult {
    QString folderName;
};

struct MigrationResult {
    QUuid id;
    QString folderName;
    bool operator==(const MigrationResult&) const = default;
};

// Writes (or rewrites) every file of the entry's folder, reusing the stored
// folder while it exists. Throws ExportError; files written before the error
// stay.
ExportResult exportEntry(const FileTranscriptionEntry& entry, const QString& directory);

// Rewrites transcript.txt, transcript.srt and segments.json in the entry's
// existing folder; does nothing without a usable stored folder. True when the
// files were written.
bool reexport(const FileTranscriptionEntry& entry, const QString& directory);

// Exports every completed entry without a folder, in list order; the ones
// that failed are logged and left out. Never throws.
QList<MigrationResult> migrateExisting(const QList<FileTranscriptionEntry>& entries, const QString& directory);

// The Markdown summary of an analysis, headed by the title.
QString renderSummaryMarkdown(const MediaAnalysis& analysis, const QString& title);

// "HH:MM:SS,mmm" with hours unbounded; seconds and milliseconds truncated.
QString formatSrtTimestamp(double seconds);

// "[Speaker N] " for a speaker label, empty for none and "SPEAKER_UNKNOWN".
QString speakerLabel(const std::optional<QString>& speakerId);

// The SubRip text of the segments, speaker labels included.
QString renderSrt(const QList<FileTranscriptionSegment>& segments);

// The contents of metadata.json.
QByteArray renderMetadata(const FileTranscriptionEntry& entry);

// A media address as metadata.json keeps it: without query, fragment and
// user name or password; unchanged when it does not read as an address.
QString publicSourceAddress(const QString& originalURL);

// Whether a stored folder name may be used as a path below "Transcriptions".
bool isUsableFolderName(const std::optional<QString>& folderName);

}  // namespace TranscriptionExporter
