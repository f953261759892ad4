/*
 * Turns a stored transcription entry and its analysis into the strings the detail view shows,
 * copies and exports. Each function is a pure conversion from its arguments. paragraphs groups
 * segment texts by the local word counter and by pauses. speakerBadge relies on the local decimal
 * increment. summaryMarkdown builds every section through appendList. plainSrt and
 * proposedFileName prepare the content and the name of a saved file.
 */
#include "transcribe/ui/TranscriptText.h"

#include "transcribe/TranscriptionExporter.h"
#include "transcribe/records/AnalysisText.h"

#include <QFileInfo>

#include <cmath>

namespace TranscriptText {

namespace {

// Counts runs of non-space characters: a word starts at each non-space that follows a space or the
// start of the text. For example, "  a  bc " gives 2, and an empty or all-space string gives 0.
qsizetype wordCount(const QString& text)
{
    qsizetype words = 0;
    bool inWord = false;
    for (const QChar c : text) {
        const bool space = c.isSpace();
        if (!space && !inWord)
            ++words;
        inWord = !space;
    }
    return words;
}

// The decimal digits of a number one greater than `digits` (ASCII digits).
QString incremented(QString digits)
{
    // Adds one from the last digit, turning each trailing 9 into 0 and carrying left, so "199"
    // becomes "200".
    for (qsizetype i = digits.size() - 1; i >= 0; --i) {
        if (digits[i] != QLatin1Char('9')) {
            digits[i] = QChar(digits[i].unicode() + 1);
            return digits;
        }
        digits[i] = QLatin1Char('0');
    }
    // Every digit was a 9, so the carry lengthens the number by a digit: "99" becomes "100".
    return QLatin1Char('1') + digits;
}

}  // namespace

QStringList paragraphs(const FileTranscriptionEntry& entry)
{
    // An edited transcript has no segment boundaries to follow, and an entry without segments has
    // nothing to split, so either comes back whole as a single paragraph.
    if (entry.editedText || entry.segments.isEmpty())
        return {entry.fullText()};
    QStringList result;
    QStringList current;
    qsizetype words = 0;
    const auto& segments = entry.segments;
    for (qsizetype i = 0; i < segments.size(); ++i) {
        current.append(segments[i].text);
        words += wordCount(segments[i].text);
        const bool last = i + 1 == segments.size();
        // A paragraph closes after the last segment, once it holds 150 or more words, or when the
        // silence before the next segment exceeds 1.5 s. Testing `last` first keeps segments[i +
        // 1] from being read past the end. For example, segments of 80 and 90 words total 170
        // after the second, so the paragraph ends there.
        if (last || words > 149 || segments[i + 1].startTime - segments[i].endTime > 1.5) {
            result.append(current.join(QLatin1Char(' ')));
            current.clear();
            words = 0;
        }
    }
    return result;
}

QString formatTimestamp(double seconds)
{
    if (!std::isfinite(seconds))
        return QStringLiteral("--:--");
    // The clamp keeps the cast to qint64 in range for huge values, and the fraction is dropped. So
    // 125.7 s becomes 125 and shows as "02:05", while 3725 s shows as "62:05".
    const auto whole = static_cast<qint64>(std::trunc(std::clamp(seconds, -1e15, 1e15)));
    return QStringLiteral("%1:%2").arg(whole / 60, 2, 10, QLatin1Char('0')).arg(whole % 60, 2, 10, QLatin1Char('0'));
}

SpeakerBadge speakerBadge(const QString& speakerId)
{
    // Gathers every digit anywhere in the id, so "SPEAKER_07" yields "07".
    QString digits;
    for (const QChar c : speakerId)
        if (c.isDigit())
            digits.append(c);
    bool parsed = false;
    const qint64 number = digits.toLongLong(&parsed);
    // An id with no digits, or with a digit run too long for qint64, fails to parse and falls back
    // to the first speaker's badge.
    if (!parsed || number < 0)
        return {QStringLiteral("S1"), 0};
    // Ids of the form S1, S2 count from one; SPEAKER_00 and the like from zero.
    const bool countsFromOne = speakerId.startsWith(QLatin1Char('S')) && !speakerId.startsWith(QStringLiteral("SP"));
    // QString::number drops leading zeros, so "07" becomes "7".
    const QString canonical = QString::number(number);
    if (countsFromOne)
        return {QLatin1Char('S') + canonical, int(((number - 1) % 8 + 8) % 8)};
    // Zero-based ids are shifted up by one in the label only. SPEAKER_00 becomes S1 with colour 0,
    // and SPEAKER_09 becomes S10 with colour 1. Adding one on the digit string cannot overflow,
    // even at the qint64 maximum.
    return {QLatin1Char('S') + incremented(canonical), int(number % 8)};
}

QString timestampedCopy(const QList<FileTranscriptionSegment>& segments)
{
    QStringList lines;
    lines.reserve(segments.size());
    for (const auto& segment : segments)
        lines.append(QLatin1Char('[') + formatTimestamp(segment.startTime) + QStringLiteral("] ") + segment.text);
    return lines.join(QLatin1Char('\n'));
}

namespace {

// Writes a bold heading and one "- " bullet per item, each item wrapped in `before` and `after`.
// An absent or empty list writes nothing, not even the heading. blankAfter adds the blank line
// that separates the next section.
void appendList(QString& out, const char* heading, const std::optional<QStringList>& items, const QString& before = {},
                const QString& after = {}, bool blankAfter = true)
{
    if (!items || items->isEmpty())
        return;
    out += QStringLiteral("**") + QLatin1String(heading) + QStringLiteral("**\n");
    for (const QString& item : *items)
        out += QStringLiteral("- ") + before + item + after + QLatin1Char('\n');
    if (blankAfter)
        out += QLatin1Char('\n');
}

}  // namespace

QString summaryMarkdown(const MediaAnalysis& analysis, AnalysisProfile profile)
{
    QString out;
    // The one-liner goes first, in bold and followed by a blank line, and only when it is present
    // and non-empty.
    if (analysis.oneLiner && !analysis.oneLiner->isEmpty())
        out += QStringLiteral("**") + *analysis.oneLiner + QStringLiteral("**\n\n");
    appendList(out, "Key Points", analysis.keyPoints);
    appendList(out, "Action Items", analysis.actionItems);
    // Every profile but Podcast ends after the key points and action items.
    if (profile != AnalysisProfile::Podcast)
        return out;
    appendList(out, "Topics", analysis.topics);
    if (analysis.books && !analysis.books->isEmpty()) {
        QStringList lines;
        for (const auto& book : *analysis.books)
            lines.append(QStringLiteral("**") + book.title + QStringLiteral("**")
                         + (hasText(book.author) ? QStringLiteral(" by ") + *book.author : QString()));
        appendList(out, "Books Mentioned", lines);
    }
    if (analysis.people && !analysis.people->isEmpty()) {
        QStringList lines;
        for (const auto& person : *analysis.people)
            lines.append(hasText(person.context) ? QStringLiteral("**") + person.name + QStringLiteral("** — ") + *person.context
                                                 : person.name);
        appendList(out, "People Mentioned", lines);
    }
    if (analysis.links && !analysis.links->isEmpty()) {
        QStringList lines;
        for (const auto& link : *analysis.links)
            lines.append(hasText(link.url) ? link.title + QStringLiteral(" (") + *link.url + QLatin1Char(')') : link.title);
        appendList(out, "Links & Resources", lines);
    }
    appendList(out, "Other Media", analysis.otherMedia);
    // Quotes are the last section, so each is wrapped in double quotes and no trailing blank line
    // is added.
    appendList(out, "Key Quotes", analysis.keyQuotes, QStringLiteral("\""), QStringLiteral("\""), false);
    return out;
}

QString plainSrt(const QList<FileTranscriptionSegment>& segments)
{
    QString out;
    for (qsizetype i = 0; i < segments.size(); ++i) {
        const auto& segment = segments[i];
        // Cues are numbered from 1, with start and end written in the exporter's SubRip time
        // format. Each cue ends with a blank line.
        out += QString::number(i + 1) + QLatin1Char('\n') + TranscriptionExporter::formatSrtTimestamp(segment.startTime)
            + QStringLiteral(" --> ") + TranscriptionExporter::formatSrtTimestamp(segment.endTime) + QLatin1Char('\n')
            + segment.text + QStringLiteral("\n\n");
    }
    return out;
}

QString proposedFileName(const FileTranscriptionEntry& entry, const QString& extension)
{
    // An entry without a file path, or whose path has no suffix, just gets the extension appended
    // to its name.
    const QString sourceSuffix = entry.filePath ? QFileInfo(entry.filePath->path()).suffix() : QString();
    if (sourceSuffix.isEmpty())
        return entry.fileName + QLatin1Char('.') + extension;
    QString name = entry.fileName;
    // Every ".suffix" in the name is rewritten, so "talk.mp3" saved as txt becomes "talk.txt".
    name.replace(QLatin1Char('.') + sourceSuffix, QLatin1Char('.') + extension);
    // A name that never held the source's extension still gets the new one.
    if (!name.endsWith(QLatin1Char('.') + extension))
        name += QLatin1Char('.') + extension;
    return name;
}

}  // namespace TranscriptText
