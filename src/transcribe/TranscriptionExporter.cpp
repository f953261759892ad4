/*
 * Builds one folder per transcription under "<directory>/Transcriptions" and fills it with plain
 * files derived from a FileTranscriptionEntry. exportEntry creates the folders and picks the
 * folder name: the stored name while that folder still exists, otherwise a fresh one from
 * ExportNames. It then writes metadata, the three transcript files and, with an analysis, the
 * analysis files. Every write goes through writeFile, and JSON encoding failures are rethrown, so
 * callers only ever see ExportError. reexport rewrites just the transcript files in an existing
 * stored folder. migrateExisting runs exportEntry over completed entries that have no folder and
 * keeps going past failures.
 */
#include "transcribe/TranscriptionExporter.h"
#include "base/AtomicFile.h"

#include "base/WendleLog.h"
#include "base/records/ExportNames.h"
#include "transcribe/JsonText.h"
#include "transcribe/records/AnalysisText.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QUrl>

#include <cmath>
#include <limits>

namespace TranscriptionExporter {
namespace {

// exportEntry and reexport both build paths from this root, so a folder name stored after export
// is found again on re-export.
QString transcriptionsFolder(const QString& directory)
{
    return QDir(directory).filePath(QStringLiteral("Transcriptions"));
}

void writeFile(const QString& path, const QByteArray& contents)
{
    // writeFileAtomically gives back a reason only on failure; an empty optional means the file
    // was written. The message names only the file, not its full path.
    if (const std::optional<QString> failure = writeFileAtomically(path, contents))
        throw ExportError(QStringLiteral("Could not write %1: %2").arg(QFileInfo(path).fileName(), *failure).toStdString());
}

QByteArray encode(const QJsonValue& value, JsonText::Layout layout)
{
    // Turning the encoder's error into ExportError lets exportEntry's callers catch one exception
    // type for both I/O and encoding failures.
    try {
        return JsonText::write(value, layout);
    } catch (const JsonText::EncodingError& error) {
        throw ExportError(error.what());
    }
}

// The array keeps segment order; compact layout keeps this file small, unlike the pretty
// analysis.json and metadata.json.
QByteArray segmentsJson(const QList<FileTranscriptionSegment>& segments)
{
    QJsonArray array;
    for (const FileTranscriptionSegment& segment : segments)
        array.append(segment.toJson());
    return encode(array, JsonText::Layout::compact);
}

// exportEntry and reexport both use this, so the three files always match each other. A failure on
// a later file leaves the earlier ones already rewritten.
void writeTranscriptFiles(const FileTranscriptionEntry& entry, const QDir& folder)
{
    writeFile(folder.filePath(QStringLiteral("transcript.txt")), entry.fullText().toUtf8());
    writeFile(folder.filePath(QStringLiteral("transcript.srt")), renderSrt(entry.segments).toUtf8());
    writeFile(folder.filePath(QStringLiteral("segments.json")), segmentsJson(entry.segments));
}

// exportEntry passes the entry's file name as the title, so summary.md's heading is that name.
void writeAnalysis(const MediaAnalysis& analysis, const QString& title, const QDir& folder)
{
    writeFile(folder.filePath(QStringLiteral("analysis.json")), encode(analysis.toJson(), JsonText::Layout::pretty));
    writeFile(folder.filePath(QStringLiteral("summary.md")), renderSummaryMarkdown(analysis, title).toUtf8());
}

// completeBaseName drops only the last suffix: "talk.final.mp3" gives "talk.final".
QString folderBase(const QString& fileName)
{
    return QFileInfo(fileName).completeBaseName();
}

// An absent list and an empty list are treated alike, so an empty section never gets a heading.
bool present(const std::optional<QStringList>& list)
{
    return list && !list->isEmpty();
}

template <typename T>
bool present(const std::optional<QList<T>>& list)
{
    return list && !list->isEmpty();
}

// Each section is "## heading", a blank line, one "- " line per item, then a blank line that
// separates it from the next section.
void appendList(QString& md, const QString& heading, const QStringList& items)
{
    md += QStringLiteral("## ") + heading + QStringLiteral("\n\n");
    for (const QString& item : items)
        md += QStringLiteral("- ") + item + QLatin1Char('\n');
    md += QLatin1Char('\n');
}

}  // namespace

// A name that passes is joined directly onto the Transcriptions path. Because any ".." substring
// is refused, harmless names such as "a..b" are refused too.
bool isUsableFolderName(const std::optional<QString>& folderName)
{
    // An empty name would address "Transcriptions" itself.
    return folderName && !folderName->isEmpty() && !folderName->contains(QLatin1String(".."))
        && !folderName->contains(QLatin1Char('/')) && !folderName->contains(QChar(0));
}

QString publicSourceAddress(const QString& originalURL)
{
    // In StrictMode, text with invalid characters parses as invalid and comes back unchanged. So
    // does scheme-less text such as "example.com/x".
    const QUrl url(originalURL, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return originalURL;
    const QString stripped =
        url.toString(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo | QUrl::FullyEncoded);
    return stripped.isEmpty() ? originalURL : stripped;
}

QByteArray renderMetadata(const FileTranscriptionEntry& entry)
{
    QJsonObject metadata;
    metadata.insert(QStringLiteral("fileName"), entry.fileName);
    // NaN or infinite durations are written as 0.0. The value is stored as text with one decimal,
    // so 12.36 becomes "12.4".
    const double duration = std::isfinite(entry.duration) ? entry.duration : 0.0;
    metadata.insert(QStringLiteral("duration"), QString::asprintf("%.1f", duration));
    metadata.insert(QStringLiteral("language"), entry.language);
    // Dates are stored in UTC, whatever the local time zone.
    metadata.insert(QStringLiteral("dateAdded"), entry.dateAdded.toUTC().toString(Qt::ISODate));
    // Only URL sources record where they came from; local file paths never reach metadata.json.
    if (const auto* url = std::get_if<MediaSource::Url>(&entry.source.value))
        metadata.insert(QStringLiteral("sourceURL"), publicSourceAddress(url->originalURL));
    // The key is left out entirely for AnalysisProfile::None rather than written with an empty
    // value.
    if (entry.profile != AnalysisProfile::None)
        metadata.insert(QStringLiteral("analysisProfile"), rawValue(entry.profile));
    return encode(metadata, JsonText::Layout::pretty);
}

QString formatSrtTimestamp(double seconds)
{
    // Negative or unreadable times start the file.
    if (!std::isfinite(seconds) || seconds < 0)
        seconds = 0;
    // The cap keeps the qint64 casts below far inside their range, so huge values cannot overflow.
    seconds = std::min(seconds, 9.0e15);
    const qint64 whole = qint64(std::trunc(seconds));
    // Both parts are truncated: 3725.5 gives whole 3725 and millis 500, which prints
    // "01:02:05,500". Hours grow past two digits when needed.
    const qint64 millis = qint64(std::trunc((seconds - double(whole)) * 1000.0));
    return QString::asprintf("%02lld:%02lld:%02lld,%03lld", whole / 3600, whole % 3600 / 60, whole % 60, millis);
}

QString speakerLabel(const std::optional<QString>& speakerId)
{
    if (!speakerId || *speakerId == QLatin1String("SPEAKER_UNKNOWN"))
        return {};
    // Digits are gathered from anywhere in the id: "SPEAKER_00" yields "00".
    QString digits;
    for (const QChar c : *speakerId) {
        if (c.isDigit())
            digits.append(c);
    }
    // The label falls back to "[Speaker 1] " when the id has no digits, or when its digits do not
    // fit a qint64 (ok is false).
    qint64 number = 1;
    bool ok = false;
    const qint64 read = digits.toLongLong(&ok);
    if (!digits.isEmpty() && ok) {
        // Ids starting with "S" but not "SP" keep their number ("S2" gives 2). Every other id is
        // taken as zero-based and gets one added ("SPEAKER_00" gives 1). At the qint64 maximum the
        // increment is skipped to avoid overflow.
        const bool keepsNumber =
            speakerId->startsWith(QLatin1Char('S')) && !speakerId->startsWith(QLatin1String("SP"));
        if (keepsNumber)
            number = read;
        else if (read < std::numeric_limits<qint64>::max())
            number = read + 1;
    }
    return QStringLiteral("[Speaker ") + QString::number(number) + QStringLiteral("] ");
}

QString renderSrt(const QList<FileTranscriptionSegment>& segments)
{
    QString srt;
    // Cues are numbered from 1 and count every segment, empty texts included.
    qint64 number = 0;
    for (const FileTranscriptionSegment& segment : segments) {
        srt += QString::number(++number) + QLatin1Char('\n');
        srt += formatSrtTimestamp(segment.startTime) + QStringLiteral(" --> ") + formatSrtTimestamp(segment.endTime)
            + QLatin1Char('\n');
        srt += speakerLabel(segment.speakerId) + segment.text + QLatin1Char('\n');
        // The blank line ends the cue; SubRip readers rely on it to separate entries.
        srt += QLatin1Char('\n');
    }
    return srt;
}

QString renderSummaryMarkdown(const MediaAnalysis& analysis, const QString& title)
{
    // Sections always come in the same order, and each one appears only when it has content; the
    // one-liner is a plain paragraph under the title.
    QString md = QStringLiteral("# ") + title + QStringLiteral("\n\n");
    if (hasText(analysis.oneLiner))
        md += *analysis.oneLiner + QStringLiteral("\n\n");
    if (present(analysis.keyPoints))
        appendList(md, QStringLiteral("Key Points"), *analysis.keyPoints);
    if (present(analysis.actionItems))
        appendList(md, QStringLiteral("Action Items"), *analysis.actionItems);
    if (present(analysis.topics))
        appendList(md, QStringLiteral("Topics"), *analysis.topics);
    if (present(analysis.books)) {
        md += QStringLiteral("## Books Mentioned\n\n");
        for (const BookMention& book : *analysis.books) {
            // A book with an author gets a bold title followed by "by author"; without one, it
            // gets a plain item.
            md += hasText(book.author) ? QStringLiteral("- **") + book.title + QStringLiteral("** by ") + *book.author
                                       : QStringLiteral("- ") + book.title;
            md += QLatin1Char('\n');
        }
        md += QLatin1Char('\n');
    }
    if (present(analysis.people)) {
        md += QStringLiteral("## People Mentioned\n\n");
        for (const PersonMention& person : *analysis.people) {
            // People with context get their name in bold, then an em dash and the context.
            md += hasText(person.context)
                ? QStringLiteral("- **") + person.name + QStringLiteral("** \u2014 ") + *person.context
                : QStringLiteral("- ") + person.name;
            md += QLatin1Char('\n');
        }
        md += QLatin1Char('\n');
    }
    if (present(analysis.links)) {
        md += QStringLiteral("## Links & Resources\n\n");
        for (const LinkMention& link : *analysis.links) {
            // A link with an address becomes a Markdown link; without one, only its title is
            // listed.
            md += hasText(link.url) ? QStringLiteral("- [") + link.title + QStringLiteral("](") + *link.url + QLatin1Char(')')
                                    : QStringLiteral("- ") + link.title;
            md += QLatin1Char('\n');
        }
        md += QLatin1Char('\n');
    }
    if (present(analysis.otherMedia))
        appendList(md, QStringLiteral("Other Media"), *analysis.otherMedia);
    if (present(analysis.keyQuotes)) {
        md += QStringLiteral("## Key Quotes\n\n");
        for (const QString& quote : *analysis.keyQuotes)
            md += QStringLiteral("> ") + quote + QStringLiteral("\n\n");
    }
    return md;
}

ExportResult exportEntry(const FileTranscriptionEntry& entry, const QString& directory)
{
    const QString root = transcriptionsFolder(directory);
    // mkpath also succeeds when the folder already exists, so repeated exports pass here.
    if (!QDir().mkpath(root))
        throw ExportError(QStringLiteral("Could not create folder %1").arg(root).toStdString());

    QString folderName;
    // A stored name is reused only while its folder exists on disk. If the folder was deleted, the
    // entry gets a newly generated name instead of the old folder being recreated.
    if (isUsableFolderName(entry.folderName) && QFileInfo::exists(QDir(root).filePath(*entry.folderName)))
        folderName = *entry.folderName;
    else
        folderName = ExportNames::uniqueFolderName(folderBase(entry.fileName), entry.dateAdded, root);

    const QDir folder(QDir(root).filePath(folderName));
    if (!QDir().mkpath(folder.path()))
        throw ExportError(QStringLiteral("Could not create folder %1").arg(folder.path()).toStdString());

    // Files are written one after another, with no rollback; a failure part-way leaves the files
    // written so far.
    writeFile(folder.filePath(QStringLiteral("metadata.json")), renderMetadata(entry));
    writeTranscriptFiles(entry, folder);
    if (entry.analysis)
        writeAnalysis(*entry.analysis, entry.fileName, folder);

    WendleLog::log(QStringLiteral("TranscriptionExporter: exported ") + entry.fileName + QStringLiteral(" to ") + folderName);
    // reexport finds the folder only through entry.folderName, so the caller has to keep this
    // returned name there.
    return {folderName};
}

bool reexport(const FileTranscriptionEntry& entry, const QString& directory)
{
    // reexport never creates folders and never touches metadata.json, analysis.json or summary.md.
    if (!isUsableFolderName(entry.folderName))
        return false;
    const QDir folder(QDir(transcriptionsFolder(directory)).filePath(*entry.folderName));
    if (!folder.exists()) {
        WendleLog::log(QStringLiteral("TranscriptionExporter: reexport skipped — folder missing: ") + *entry.folderName);
        return false;
    }
    writeTranscriptFiles(entry, folder);
    WendleLog::log(QStringLiteral("TranscriptionExporter: re-exported transcript files for ") + entry.fileName);
    return true;
}

QList<MigrationResult> migrateExisting(const QList<FileTranscriptionEntry>& entries, const QString& directory)
{
    QList<const FileTranscriptionEntry*> candidates;
    for (const FileTranscriptionEntry& entry : entries) {
        // Only entries whose folder name is entirely absent qualify; an entry holding an empty
        // name is not migrated, even though exportEntry would give it a new folder.
        if (entry.status.is<FileTranscriptionStatus::Completed>() && !entry.folderName)
            candidates.append(&entry);
    }
    if (candidates.isEmpty())
        return {};
    WendleLog::log(QStringLiteral("TranscriptionExporter: migrating %1 existing transcriptions to disk").arg(candidates.size()));
    QList<MigrationResult> results;
    for (const FileTranscriptionEntry* entry : std::as_const(candidates)) {
        try {
            // Each result pairs the entry's id with its new folder name, so the caller can store
            // that name on the matching entry.
            results.append({entry->id, exportEntry(*entry, directory).folderName});
        } catch (const std::exception& error) {
            WendleLog::log(QStringLiteral("TranscriptionExporter: migration failed for ") + entry->fileName + QStringLiteral(": ")
                           + QString::fromUtf8(error.what()));
        }
    }
    // Prints exported over attempted, e.g. "3/4" when one export threw.
    WendleLog::log(QStringLiteral("TranscriptionExporter: migration complete — %1/%2 exported")
                       .arg(results.size())
                       .arg(candidates.size()));
    return results;
}

}  // namespace TranscriptionExporter
