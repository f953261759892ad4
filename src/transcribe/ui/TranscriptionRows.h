#pragma once

#include "transcribe/records/FileTranscriptionEntry.h"

#include <QList>
#include <QString>

// How the transcriptions list shows an entry: its section, its status badge
// and which of its row menu's actions apply.
namespace TranscriptionRows {

// "Active", "Completed" or "Failed".
QString sectionName(const FileTranscriptionStatus& status);
int sectionRank(const FileTranscriptionStatus& status);

// The entries by section (Active, Completed, Failed), newer first within one;
// a stable order, so equal entries keep their stored order.
QList<FileTranscriptionEntry> sorted(const QList<FileTranscriptionEntry>& entries);

struct Badge {
    QString text;
    // A colour name of the theme palette: "tertiary", "orange", "blue", "green", "red".
    QString tone;
    bool spinner = false;
    bool operator==(const Badge&) const = default;
};
Badge badge(const FileTranscriptionStatus& status);

// Queued or at work on something that a new run would disturb; an entry whose
// speakers are being identified is not busy.
bool isBusy(const FileTranscriptionStatus& status);
bool canReanalyze(const FileTranscriptionEntry& entry);

}  // namespace TranscriptionRows
