// Rebuilding an empty record list once from the export folders, so that
// transcriptions and meetings exported earlier appear again.
#include "app/AppState.h"

#include "base/WendleLog.h"
#include "base/records/JsonValues.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>

#include <algorithm>

namespace {

// Returns the file's top-level JSON object, or nullopt when the file can't be opened, fails to
// parse, or holds an array or scalar; callers treat nullopt as having no metadata.
std::optional<QJsonObject> readObject(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

// Unlike readObject, this keeps arrays as well as objects and drops the parse error. An
// unreadable, malformed or scalar file all come back as Undefined.
QJsonValue readJson(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QJsonValue::Undefined;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (document.isArray())
        return document.array();
    if (document.isObject())
        return document.object();
    return QJsonValue::Undefined;
}

// Yields a value only for a JSON string; a number or a missing key gives nullopt, so the callers'
// value_or fallbacks apply.
std::optional<QString> text(const QJsonObject& o, const char* key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
}

// A number, or text that reads wholly as one; else 0.
double duration(const QJsonObject& o)
{
    const QJsonValue v = o.value(QLatin1String("duration"));
    if (v.isDouble())
        return v.toDouble();
    if (v.isString()) {
        bool ok = false;
        const double d = v.toString().toDouble(&ok);
        if (ok)
            return d;
    }
    return 0;
}

// Requires a 'T' as well as a valid ISO parse. A date-only string, which Qt::ISODate accepts, is
// therefore rejected, and callers use their own fallback date.
std::optional<QDateTime> isoDate(const QString& value)
{
    const QDateTime parsed = QDateTime::fromString(value, Qt::ISODate);
    if (!parsed.isValid() || !value.contains(QLatin1Char('T')))
        return std::nullopt;
    return parsed;
}

// A missing or unreadable folder yields an empty list, so recovery finds nothing. Entries come
// sorted by name, which is the order that equal dates keep after the stable sorts below.
QFileInfoList subfolders(const QString& path)
{
    const QDir dir(path);
    if (!dir.exists() || !dir.isReadable())
        return {};
    return dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

// Strips only tabs and space-separator characters from both ends. Lines reach it already split on
// line breaks, and an all-blank line becomes empty.
QString trimmedHorizontal(const QString& line)
{
    qsizetype start = 0;
    qsizetype end = line.size();
    const auto blank = [](QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; };
    while (start < end && blank(line.at(start)))
        ++start;
    while (end > start && blank(line.at(end - 1)))
        --end;
    return line.mid(start, end - start);
}

}  // namespace

// Builds one completed entry for each subfolder of <directory>/Transcriptions that holds a
// readable metadata.json object; other folders are skipped silently. Each entry gets a fresh id,
// so two calls over the same folders give different ids.
QList<FileTranscriptionEntry> AppState::recoverTranscriptionsFromDisk(const QString& directory)
{
    QList<FileTranscriptionEntry> result;
    for (const QFileInfo& folder : subfolders(QDir(directory).filePath(QStringLiteral("Transcriptions")))) {
        const QDir dir(folder.filePath());
        const std::optional<QJsonObject> metadata = readObject(dir.filePath(QStringLiteral("metadata.json")));
        if (!metadata)
            continue;
        FileTranscriptionEntry e;
        e.id = QUuid::createUuid();
        // Missing string fields fall back as follows: fileName to the folder name, dateAdded to
        // the current UTC time, and language to en.
        e.fileName = text(*metadata, "fileName").value_or(folder.fileName());
        e.duration = duration(*metadata);
        const std::optional<QString> added = text(*metadata, "dateAdded");
        e.dateAdded = (added ? isoDate(*added) : std::nullopt).value_or(QDateTime::currentDateTimeUtc());
        // The stored status is never read; every recovered entry is Completed, which the start-up
        // reset leaves alone.
        e.status = FileTranscriptionStatus{FileTranscriptionStatus::Completed{}};
        e.language = text(*metadata, "language").value_or(QStringLiteral("en"));
        e.grammarCorrectionEnabled = true;
        // A missing or undecodable segments.json leaves segments at their default, and the entry
        // is still recovered.
        const auto segments =
            wendle::json::decodeList<FileTranscriptionSegment>(readJson(dir.filePath(QStringLiteral("segments.json"))));
        if (segments)
            e.segments = segments.value();
        // An empty sourceURL counts as absent, and the entry then gets a local-file source with an
        // empty path.
        const std::optional<QString> sourceURL = text(*metadata, "sourceURL");
        if (sourceURL && !sourceURL->isEmpty())
            e.source = MediaSource{MediaSource::Url{*sourceURL, std::nullopt, std::nullopt}};
        else
            e.source = MediaSource{MediaSource::LocalFile{QString()}};
        const QString profile = text(*metadata, "analysisProfile").value_or(QString());
        // Only the exact strings general and podcast map to a profile; anything else, including a
        // missing key, gives None.
        e.profile = profile == QLatin1String("general")   ? AnalysisProfile::General
                    : profile == QLatin1String("podcast") ? AnalysisProfile::Podcast
                                                          : AnalysisProfile::None;
        // An absent or malformed analysis.json reads as Undefined and is skipped. A file that
        // parses but fails MediaAnalysis::fromJson is also dropped, without logging.
        const QJsonValue analysisJson = readJson(dir.filePath(QStringLiteral("analysis.json")));
        if (!analysisJson.isUndefined()) {
            const auto analysis = MediaAnalysis::fromJson(analysisJson);
            if (analysis)
                e.analysis = analysis.value();
        }
        e.folderName = folder.fileName();
        result.append(e);
        WendleLog::log(QStringLiteral("[DiskRecovery] Recovered transcription: ") + e.fileName + QStringLiteral(" from ") +
                       folder.fileName());
    }
    // Sorted newest first by dateAdded; for equal dates, stable_sort keeps the folder-name order.
    std::stable_sort(result.begin(), result.end(), [](const FileTranscriptionEntry& a, const FileTranscriptionEntry& b) {
        return a.dateAdded > b.dateAdded;
    });
    return result;
}

QList<MeetingEntry> AppState::recoverMeetingsFromDisk(const QString& directory)
{
    static const QRegularExpression datePattern(QStringLiteral("\\d{4}-\\d{2}-\\d{2}"));
    QList<MeetingEntry> result;
    for (const QFileInfo& folder : subfolders(QDir(directory).filePath(QStringLiteral("Meetings")))) {
        const QDir dir(folder.filePath());
        const QString summaryPath = dir.filePath(QStringLiteral("summary.md"));
        const QString transcriptPath = dir.filePath(QStringLiteral("transcript.txt"));
        const bool hasSummary = QFileInfo::exists(summaryPath);
        const bool hasTranscript = QFileInfo::exists(transcriptPath);
        if (!hasSummary && !hasTranscript)
            continue;
        const QString folderName = folder.fileName();
        const std::optional<QJsonObject> metadata = readObject(dir.filePath(QStringLiteral("metadata.json")));

        // Title precedence is the metadata title, then the first '# ' heading of summary.md, then
        // the folder name. The heading only replaces a title still equal to the folder name, and
        // the scan stops once both the title and the one-liner are set.
        QString title = metadata ? text(*metadata, "title").value_or(folderName) : folderName;
        QString oneLiner;
        QFile summary(summaryPath);
        if (summary.open(QIODevice::ReadOnly)) {
            static const QRegularExpression lineBreaks(QStringLiteral("\\R"));
            const QStringList lines = QString::fromUtf8(summary.readAll()).split(lineBreaks);
            for (const QString& raw : lines) {
                const QString line = trimmedHorizontal(raw);
                if (line.startsWith(QLatin1String("# ")) && title == folderName)
                    title = trimmedHorizontal(line.mid(2));
                else if (line.startsWith(QLatin1String("> ")) && oneLiner.isEmpty())
                    oneLiner = trimmedHorizontal(line.mid(2));
                if (title != folderName && !oneLiner.isEmpty())
                    break;
            }
        }

        QDateTime date = QDateTime::currentDateTimeUtc();
        bool dated = false;
        if (metadata) {
            // dateAdded is preferred. date is read only when dateAdded is missing or not a string,
            // so an unparsable dateAdded string skips date and goes straight to the folder name.
            std::optional<QString> stamp = text(*metadata, "dateAdded");
            if (!stamp)
                stamp = text(*metadata, "date");
            if (stamp) {
                if (const std::optional<QDateTime> parsed = isoDate(*stamp)) {
                    date = *parsed;
                    dated = true;
                }
            }
        }
        if (!dated) {
            // Takes the last yyyy-MM-dd run in the folder name. A run that isn't a real day, such
            // as one with month 13, leaves the current time. A matched day becomes its local start
            // of day.
            QString last;
            for (auto it = datePattern.globalMatch(folderName); it.hasNext();)
                last = it.next().captured(0);
            const QDate day = QDate::fromString(last, QStringLiteral("yyyy-MM-dd"));
            if (day.isValid())
                date = day.startOfDay();
        }

        MeetingEntry m;
        m.id = QUuid::createUuid();
        m.title = title;
        m.date = date;
        m.duration = metadata ? duration(*metadata) : 0;
        m.status = MeetingStatus{MeetingStatus::Completed{}};
        m.processingProgress = 1.0;
        m.stage = MeetingStage::Completed;
        if (hasTranscript)
            m.transcriptFilePath = QUrl::fromLocalFile(transcriptPath);
        if (hasSummary)
            m.summaryFilePath = QStringLiteral("Meetings/") + folderName + QStringLiteral("/summary.md");
        m.exportFolderName = folderName;
        if (!oneLiner.isEmpty())
            m.oneLiner = oneLiner;
        // resetStuckMeetings checks for this /dev/null path and reports the audio as missing.
        m.audioFilePath = QUrl::fromLocalFile(QStringLiteral("/dev/null"));
        m.language = metadata ? text(*metadata, "language").value_or(QStringLiteral("en")) : QStringLiteral("en");
        m.consentAcknowledgedAt = date;
        result.append(m);
        WendleLog::log(QStringLiteral("[DiskRecovery] Recovered meeting: ") + title + QStringLiteral(" from ") + folderName);
    }
    std::stable_sort(result.begin(), result.end(),
                     [](const MeetingEntry& a, const MeetingEntry& b) { return a.date > b.date; });
    return result;
}
