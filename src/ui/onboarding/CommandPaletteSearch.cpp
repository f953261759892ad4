/*
 * Implements the palette search as plain functions over the four record lists. results() trims the
 * query and returns recentSuggestions() when nothing is left. Otherwise it scores each record by
 * where the lowered query occurs and keeps a light Candidate per match. Candidates are sorted by
 * score and then by newest time, and cut to maxResults before any title or snippet is built.
 * Snippets place the match in grapheme clusters: findMatch maps a hit in the lowered text back to
 * clusters of the original text, and snippet() cuts a fixed number of clusters either side of it.
 */
#include "ui/onboarding/CommandPaletteSearch.h"

#include "base/records/TranscriptionEntry.h"
#include "meetings/records/MeetingEntry.h"
#include "notes/records/NoteEntry.h"
#include "transcribe/records/FileTranscriptionEntry.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <vector>

namespace CommandPaletteSearch {

namespace {

// snippetContext counts clusters on each side of a match, previewLength and titleLength count
// clusters from the start, and suggestionsPerKind caps each kind in the blank-query list.
constexpr qsizetype snippetContext = 50;
constexpr qsizetype previewLength = 120;
constexpr qsizetype titleLength = 80;
constexpr int suggestionsPerKind = 3;

using Kind = CommandPaletteResult::Kind;

// UTF-16 offsets of the grapheme boundaries of `text`, 0 and its length included.
std::vector<qsizetype> graphemeBoundaries(const QString& text)
{
    // Seeded with 0 because the finder reports only boundaries after the start; the end check adds
    // the length only when it was not reported, so there is always one more entry than there are
    // clusters, and an empty text gives {0}.
    std::vector<qsizetype> boundaries{0};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    while (finder.toNextBoundary() != -1)
        boundaries.push_back(finder.position());
    if (boundaries.back() != text.size())
        boundaries.push_back(text.size());
    return boundaries;
}

QString firstCharacters(const QString& text, qsizetype count)
{
    // Steps forward count boundaries; when the text runs out first it is returned whole, so a
    // 30-cluster text asked for 120 comes back unchanged.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    for (qsizetype i = 0; i < count; ++i) {
        const qsizetype next = finder.toNextBoundary();
        if (next == -1)
            return text;
        end = next;
    }
    return text.left(end);
}

QString preview(const QString& text)
{
    QString line = firstCharacters(text, previewLength);
    // Only line feeds become spaces; carriage returns are left in place.
    line.replace(u'\n', u' ');
    return line;
}

// Spaces, tabs and the like; line breaks stay.
bool isBlankNotLineBreak(QChar c)
{
    // Leaves out line feed, carriage return, vertical tab, form feed, next line and the two
    // Unicode line and paragraph separators, all of which QChar::isSpace counts as space.
    return c.isSpace() && c != u'\n' && c != u'\r' && c != QChar(0x2028) && c != QChar(0x2029) &&
           c != QChar(0x0B) && c != QChar(0x0C) && c != QChar(0x85);
}

QString trimBlanks(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlankNotLineBreak(text[begin]))
        ++begin;
    while (end > begin && isBlankNotLineBreak(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

QString meetingText(const MeetingEntry& meeting)
{
    // Parts are joined with single spaces in a fixed order, so a match can run across the join
    // between two parts.
    QStringList parts;
    if (meeting.oneLiner)
        parts << *meeting.oneLiner;
    if (meeting.summary) {
        const MeetingSummary& summary = *meeting.summary;
        parts << summary.oneLiner << summary.keyDecisions << summary.actionItems << summary.discussionTopics
              << summary.followUps;
    }
    return parts.join(u' ');
}

QString fileText(const FileTranscriptionEntry& file)
{
    // Edited text replaces the segments entirely; unedited files are searched as their segment
    // texts joined by spaces.
    if (file.editedText)
        return *file.editedText;
    QStringList parts;
    for (const FileTranscriptionSegment& segment : file.segments)
        parts << segment.text;
    return parts.join(u' ');
}

QString snippetAroundMatch(const QString& text, const QString& loweredQuery)
{
    const std::optional<Match> match = findMatch(text, loweredQuery);
    // With no match the snippet is empty rather than a preview.
    return match ? snippet(text, match->start, match->end) : QString();
}

// A record that matched, before its texts are made: only the ones that make
// the cut get a title and a snippet, which is where the time goes.
struct Candidate {
    Kind kind;
    // Kept as an index so the record can be read back from its source list once the candidate
    // makes the cut.
    qsizetype index;  // into its list
    int score;
    QDateTime timestamp;
};

// Scores a note, meeting or file by its title first, then its body.
std::optional<int> titledScore(const QString& title, const QString& body, const QString& query)
{
    // The query arrives already lowered. Title prefix scores 100, title substring 70, and body
    // only 40: for "plan", "Planning" scores 100, "Q3 plan" 70, and a note whose text alone
    // mentions it 40. The body is lowered only when the title misses.
    const QString loweredTitle = title.toLower();
    if (loweredTitle.startsWith(query))
        return 100;
    if (loweredTitle.contains(query))
        return 70;
    if (body.toLower().contains(query))
        return 40;
    return std::nullopt;
}

CommandPaletteResult titledResult(QUuid id, Kind kind, const QString& title, const QString& body,
                                  const Candidate& candidate, const QString& query)
{
    CommandPaletteResult result{id, kind, title, QString(), candidate.timestamp, candidate.score};
    // Score 40 means the match is only in the body: an empty title takes the whole body as its
    // title, and the snippet shows the match. A title hit still gets a match snippet when the body
    // also contains the query, and otherwise gets a preview of the body's start.
    if (candidate.score == 40) {
        if (title.isEmpty())
            result.title = body;
        result.snippet = snippetAroundMatch(body, query);
    } else if (body.toLower().contains(query)) {
        result.snippet = snippetAroundMatch(body, query);
    } else if (!body.isEmpty()) {
        result.snippet = preview(body);
    }
    return result;
}

template<typename Entry, typename DateOf>
std::vector<const Entry*> newestFirst(const QList<Entry>& entries, DateOf dateOf)
{
    // Sorts pointers into the list, newest by dateOf first with ties in list order, and keeps at
    // most suggestionsPerKind; the pointers are valid only while the list is left unchanged.
    std::vector<const Entry*> sorted;
    sorted.reserve(entries.size());
    for (const Entry& entry : entries)
        sorted.push_back(&entry);
    std::stable_sort(sorted.begin(), sorted.end(),
                     [&](const Entry* a, const Entry* b) { return dateOf(*a) > dateOf(*b); });
    if (sorted.size() > suggestionsPerKind)
        sorted.resize(suggestionsPerKind);
    return sorted;
}

}  // namespace

qsizetype characterCount(const QString& text)
{
    // There is one more boundary than there are clusters, so an empty text counts 0.
    return static_cast<qsizetype>(graphemeBoundaries(text).size()) - 1;
}

QString dictationTitle(const QString& text)
{
    const QString start = firstCharacters(text, titleLength);
    // Compares UTF-16 lengths, so "…" is added only when the cut dropped something: 100 clusters
    // give the first 80 plus "…", while exactly 80 come back unchanged.
    return start.size() < text.size() ? start + QStringLiteral("…") : text;
}

QString snippet(const QString& text, qsizetype matchStart, qsizetype matchEnd)
{
    // An empty text has nothing to cut around.
    if (text.isEmpty())
        return {};
    const std::vector<qsizetype> boundaries = graphemeBoundaries(text);
    const auto count = static_cast<qsizetype>(boundaries.size()) - 1;
    // Positions are in clusters and become UTF-16 offsets through boundaries: a match at clusters
    // 70 to 75 of a 200-cluster text keeps clusters 20 to 125, with "…" at both ends.
    const qsizetype start = std::clamp<qsizetype>(matchStart - snippetContext, 0, count);
    // end is clamped to at least start, so an inverted range gives an empty cut rather than a
    // negative length.
    const qsizetype end = std::clamp<qsizetype>(matchEnd + snippetContext, start, count);
    // Trimmed before the ellipses are added, so each "…" sits against text, not against blanks.
    QString line = text.mid(boundaries[start], boundaries[end] - boundaries[start]).trimmed();
    if (start > 0)
        line.prepend(QStringLiteral("…"));
    if (end < count)
        line.append(QStringLiteral("…"));
    line.replace(u'\n', u' ');
    return line;
}

std::optional<Match> findMatch(const QString& text, const QString& loweredQuery)
{
    // at and matchEnd are offsets in the lowered text, whose length can differ from the
    // original's.
    const qsizetype at = text.toLower().indexOf(loweredQuery);
    if (at < 0)
        return std::nullopt;
    // An empty query still counts as one unit, so the match covers at least one cluster.
    const qsizetype matchEnd = at + std::max<qsizetype>(loweredQuery.size(), 1);

    // Walk the clusters of the unchanged text, tracking where each one lies
    // in the lower-cased copy.
    Match match;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype cluster = 0;
    qsizetype from = 0;
    qsizetype loweredOffset = 0;
    bool startFound = false;
    for (qsizetype to = finder.toNextBoundary(); to != -1; to = finder.toNextBoundary(), ++cluster) {
        // Each cluster is lowered on its own to learn its lowered length, so a cluster whose
        // lowered form is longer moves loweredOffset further than it moves from.
        loweredOffset += text.mid(from, to - from).toLower().size();
        from = to;
        // The first cluster whose lowered end passes at is the one that holds the start of the
        // match.
        if (!startFound && at < loweredOffset) {
            match.start = cluster;
            startFound = true;
        }
        // The match ends in the first cluster whose lowered end reaches matchEnd; end is
        // exclusive, hence the +1.
        if (matchEnd <= loweredOffset) {
            match.end = cluster + 1;
            return match;
        }
    }
    // Reached only when the clusters run out first; end becomes the cluster count, so the range
    // stays inside the text.
    match.end = cluster;
    return match;
}

QList<CommandPaletteResult> results(const QString& rawQuery, const CommandPaletteSources& sources)
{
    // Only blanks that are not line breaks are trimmed, so a query of nothing but spaces shows the
    // recent records.
    const QString trimmed = trimBlanks(rawQuery);
    if (trimmed.isEmpty())
        return recentSuggestions(sources);
    const QString query = trimmed.toLower();

    std::vector<Candidate> candidates;
    for (qsizetype i = 0; i < sources.dictations.size(); ++i) {
        const TranscriptionEntry& dictation = sources.dictations[i];
        // Dictations have no title, so starting with the query scores 60 and containing it scores
        // 40, which places them between title hits and body hits of the other kinds.
        const QString lowered = dictation.text.toLower();
        if (lowered.startsWith(query))
            candidates.push_back({Kind::transcription, i, 60, dictation.timestamp});
        else if (lowered.contains(query))
            candidates.push_back({Kind::transcription, i, 40, dictation.timestamp});
    }
    for (qsizetype i = 0; i < sources.notes.size(); ++i) {
        const NoteEntry& note = sources.notes[i];
        if (const auto score = titledScore(note.title, note.rawText, query))
            candidates.push_back({Kind::note, i, *score, note.updatedAt});
    }
    for (qsizetype i = 0; i < sources.meetings.size(); ++i) {
        const MeetingEntry& meeting = sources.meetings[i];
        if (const auto score = titledScore(meeting.title, meetingText(meeting), query))
            candidates.push_back({Kind::meeting, i, *score, meeting.date});
    }
    for (qsizetype i = 0; i < sources.files.size(); ++i) {
        const FileTranscriptionEntry& file = sources.files[i];
        if (const auto score = titledScore(file.fileName, fileText(file), query))
            candidates.push_back({Kind::file, i, *score, file.dateAdded});
    }

    // Stable, so equal score and time keep the collection order.
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        // Higher score first, then newer timestamp: a note title hit (100) outranks every
        // dictation, and two body hits (40) are ordered by time.
        if (a.score != b.score)
            return a.score > b.score;
        return a.timestamp > b.timestamp;
    });
    // At most maxResults (40) records go on to have their titles and snippets built.
    if (candidates.size() > size_t(maxResults))
        candidates.resize(maxResults);

    QList<CommandPaletteResult> found;
    found.reserve(qsizetype(candidates.size()));
    for (const Candidate& c : candidates) {
        switch (c.kind) {
        case Kind::transcription: {
            const TranscriptionEntry& d = sources.dictations[c.index];
            // Every dictation candidate contains the query, so its snippet always shows the match.
            found.append({d.id, c.kind, dictationTitle(d.text), snippetAroundMatch(d.text, query), d.timestamp,
                          c.score});
            break;
        }
        case Kind::note: {
            const NoteEntry& n = sources.notes[c.index];
            found.append(titledResult(n.id, c.kind, n.title, n.rawText, c, query));
            break;
        }
        case Kind::meeting: {
            const MeetingEntry& m = sources.meetings[c.index];
            found.append(titledResult(m.id, c.kind, m.title, meetingText(m), c, query));
            break;
        }
        case Kind::file: {
            const FileTranscriptionEntry& f = sources.files[c.index];
            found.append(titledResult(f.id, c.kind, f.fileName, fileText(f), c, query));
            break;
        }
        }
    }
    return found;
}

QList<CommandPaletteResult> recentSuggestions(const CommandPaletteSources& sources)
{
    QList<CommandPaletteResult> suggestions;
    // Every suggestion has score 0; the list holds notes by update time, then meetings by date,
    // then dictations, then files, with at most three of each kind.
    for (const NoteEntry* note : newestFirst(sources.notes, [](const NoteEntry& n) { return n.updatedAt; }))
        suggestions.append({note->id, Kind::note, note->title, preview(note->rawText), note->updatedAt, 0});
    for (const MeetingEntry* meeting : newestFirst(sources.meetings, [](const MeetingEntry& m) { return m.date; })) {
        QString line;
        // The meeting's own one-liner comes before the summary's; when there is neither, the line
        // stays empty.
        if (meeting->oneLiner)
            line = *meeting->oneLiner;
        else if (meeting->summary)
            line = meeting->summary->oneLiner;
        suggestions.append({meeting->id, Kind::meeting, meeting->title, line, meeting->date, 0});
    }
    qsizetype dictationsShown = 0;
    // Walks from the end because dictations are listed oldest first; skipped failures do not use
    // up any of the three slots.
    for (qsizetype i = sources.dictations.size() - 1; i >= 0 && dictationsShown < suggestionsPerKind; --i) {
        const TranscriptionEntry& dictation = sources.dictations[i];
        // A failed dictation has no text to go to.
        if (dictation.isFailed())
            continue;
        suggestions.append({dictation.id, Kind::transcription, dictationTitle(dictation.text), QString(),
                            dictation.timestamp, 0});
        ++dictationsShown;
    }
    for (const FileTranscriptionEntry* file :
         newestFirst(sources.files, [](const FileTranscriptionEntry& f) { return f.dateAdded; })) {
        // Only edited text gives a file a line, cut to 120 clusters with no "…" and with line
        // feeds kept.
        const QString line = file->editedText ? firstCharacters(*file->editedText, previewLength) : QString();
        suggestions.append({file->id, Kind::file, file->fileName, line, file->dateAdded, 0});
    }
    return suggestions;
}

}  // namespace CommandPaletteSearch
