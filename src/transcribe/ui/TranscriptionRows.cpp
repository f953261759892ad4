/*
 * Decides how a transcription entry is grouped, ordered and labelled in the list. Every status
 * falls into one of three sections by a rank (0 active, 1 completed, 2 failed), and sectionName
 * and sorted both go through that rank, so the section order and the name table stay in step.
 * badge maps each status to the text, palette tone and spinner of its row badge. isBusy and
 * canReanalyze decide which row actions apply.
 */
#include "transcribe/ui/TranscriptionRows.h"

#include <algorithm>
#include <cmath>

namespace TranscriptionRows {

int sectionRank(const FileTranscriptionStatus& status)
{
    if (status.is<FileTranscriptionStatus::Completed>())
        return 1;
    if (status.is<FileTranscriptionStatus::Failed>())
        return 2;
    return 0;
}

QString sectionName(const FileTranscriptionStatus& status)
{
    // Indexed by sectionRank, so the order here must match ranks 0, 1 and 2.
    static const char* const names[] = {"Active", "Completed", "Failed"};
    return QString::fromLatin1(names[sectionRank(status)]);
}

QList<FileTranscriptionEntry> sorted(const QList<FileTranscriptionEntry>& entries)
{
    QList<FileTranscriptionEntry> result = entries;
    std::stable_sort(result.begin(), result.end(), [](const FileTranscriptionEntry& a, const FileTranscriptionEntry& b) {
        const int rankA = sectionRank(a.status);
        const int rankB = sectionRank(b.status);
        if (rankA != rankB)
            return rankA < rankB;
        // Within one section the later dateAdded comes first.
        return a.dateAdded > b.dateAdded;
    });
    return result;
}

Badge badge(const FileTranscriptionStatus& status)
{
    using S = FileTranscriptionStatus;
    if (status.is<S::Queued>())
        return {QStringLiteral("Queued"), QStringLiteral("tertiary"), false};
    if (status.is<S::Downloading>())
        return {QStringLiteral("Downloading"), QStringLiteral("orange"), true};
    if (const auto* processing = std::get_if<S::Processing>(&status.value)) {
        // A progress that is not a number shows 0 rather than an undefined cast.
        const double percent = std::isfinite(processing->progress) ? std::clamp(processing->progress * 100.0, -1e9, 1e9) : 0.0;
        return {QString::number(static_cast<qint64>(std::trunc(percent))) + QLatin1Char('%'), QStringLiteral("orange"), true};
    }
    if (status.is<S::Diarizing>())
        return {QStringLiteral("Speakers"), QStringLiteral("blue"), true};
    if (status.is<S::Analyzing>())
        return {QStringLiteral("Analyzing"), QStringLiteral("orange"), true};
    if (status.is<S::Completed>())
        return {QStringLiteral("Done"), QStringLiteral("green"), false};
    return {QStringLiteral("Failed"), QStringLiteral("red"), false};
}

bool isBusy(const FileTranscriptionStatus& status)
{
    using S = FileTranscriptionStatus;
    // Completed, Failed and Diarizing entries are not busy.
    return status.is<S::Queued>() || status.is<S::Downloading>() || status.is<S::Processing>() || status.is<S::Analyzing>();
}

bool canReanalyze(const FileTranscriptionEntry& entry)
{
    return entry.status.is<FileTranscriptionStatus::Completed>() && !entry.segments.isEmpty();
}

}  // namespace TranscriptionRows
