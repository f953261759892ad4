#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

struct TranscriptionEntry;
struct NoteEntry;
struct MeetingEntry;
struct FileTranscriptionEntry;

// One row of the command palette: a stored record that matched the query
// (or a recent record while the query is empty).
struct CommandPaletteResult {
    // In section order of the palette.
    enum class Kind { note, meeting, transcription, file };

    QUuid id;
    Kind kind = Kind::note;
    QString title;
    QString snippet;
    QDateTime timestamp;
    int score = 0;

    bool operator==(const CommandPaletteResult&) const = default;
};

// The records the palette searches, as the central state lists them.
struct CommandPaletteSources {
    const QList<TranscriptionEntry>& dictations;  // oldest first
    const QList<NoteEntry>& notes;
    const QList<MeetingEntry>& meetings;
    const QList<FileTranscriptionEntry>& files;
};

// The palette's search: a plain scan of the record lists on every keystroke,
// matching the whole query as one case-insensitive substring. Characters are
// counted as user-perceived characters (grapheme clusters).
namespace CommandPaletteSearch {

constexpr int maxResults = 40;

// Ranked results for a query; the recent records when it is blank.
QList<CommandPaletteResult> results(const QString& query, const CommandPaletteSources& sources);
QList<CommandPaletteResult> recentSuggestions(const CommandPaletteSources& sources);

// User-perceived characters (grapheme clusters) in `text`.
qsizetype characterCount(const QString& text);

// A dictation's title: its text, cut to 80 characters with "…".
QString dictationTitle(const QString& text);

// One line of `text` around the match [matchStart, matchEnd) given in
// grapheme clusters: 50 characters either side, trimmed, "…" where cut,
// line feeds as spaces.
QString snippet(const QString& text, qsizetype matchStart, qsizetype matchEnd);

// Where the lower-cased `query` first occurs in `text` lower-cased, as a
// grapheme range of the unchanged text; none when it does not occur. Lower
// casing may change lengths ("İ"), so positions are carried over cluster by
// cluster and always stay inside the text.
struct Match {
    qsizetype start = 0;
    qsizetype end = 0;
};
std::optional<Match> findMatch(const QString& text, const QString& loweredQuery);

}  // namespace CommandPaletteSearch
