#pragma once

#include "meetings/records/MeetingEntry.h"

#include <QDateTime>
#include <QString>

#include <optional>

// What the meeting screens' log lines start with.
inline const QString kMeetingsViewLog = QStringLiteral("[MeetingsView] ");

// The texts the meeting screens derive from a record, a file or a clock:
// kept apart from the view models so each rule is tested on its own.
namespace MeetingTexts {

// "m:ss" below an hour, "h:mm:ss" from one hour on.
QString formatElapsed(qint64 seconds);
// Whole seconds from the start to `now`, never below 0; 0 without a start.
qint64 elapsedSeconds(const std::optional<QDateTime>& start, const QDateTime& now);
// "m:ss" of the whole seconds, minutes uncapped ("62:05").
QString formatTimestamp(double seconds);

// The 0-based speaker number in an id: S1 -> 0, SPEAKER_01 -> 1, Guest 7 -> 7.
qint64 speakerIndex(const QString& speakerId);
struct SpeakerBadge {
    QString label;
    int colorIndex = 0;  // into the eight speaker colours
    bool unknown = false;  // "SPEAKER_UNKNOWN": a grey "?"
    bool operator==(const SpeakerBadge&) const = default;
};
// An id whose number falls outside the colour table or cannot be counted
// on (S0, a number at the 64-bit limit) shows the id itself in the first colour.
SpeakerBadge speakerBadge(const QString& speakerId);

// "Transcribing... (3/10 chunks)", "Identifying speakers...", "Generating summary...".
QString processingLine(const ProcessingStep& step);
// The whole percent of a 0..1 progress ("45%"); a value that is not finite shows 0%.
QString percentText(double progress);

// The record's audio is the "/dev/null" marker of a meeting rebuilt from disk.
bool hasNoAudio(const MeetingEntry& meeting);
bool hasSummary(const MeetingEntry& meeting);
// The record's one-liner, else its summary's; none with neither.
std::optional<QString> oneLiner(const MeetingEntry& meeting);

// The stored summary as plain text for the clipboard.
QString clipboardSummary(const MeetingSummary& summary);
// The stored summary as speech: the one-liner, then each section with a
// spoken heading, an empty line between parts.
QString spokenSummary(const MeetingSummary& summary);
// Markdown line marks and emphasis removed, line by line.
QString stripMarkdownForSpeech(const QString& text);
// The first line replaced by "# " + title; a text without a line feed stays.
QString rewriteHeading(const QString& text, const QString& title);
// "Meeting - Mar 4, 2025 2:07 PM".
QString newMeetingTitle(const QDateTime& now);

// The file a path relative to `base` names, when it lies inside `base`
// after "." and ".." are resolved; none for a path starting with "/".
std::optional<QString> safeJoin(const QString& base, const QString& relative);
// A stored output-folder path as the screens read, write and delete it:
// never one holding "..", and only inside the folder.
std::optional<QString> outputFile(const QString& outputFolder, const QString& storedPath);

}  // namespace MeetingTexts
