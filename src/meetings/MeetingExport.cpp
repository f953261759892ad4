// The meeting's export folder (metadata and transcript copies) and its
// summary file. Both run through the meeting's serial file queue.

#include "meetings/MeetingPipelineService.h"
#include "base/AtomicFile.h"

#include "app/AppState.h"
#include "base/WendleLog.h"
#include "base/records/ExportNames.h"
#include "base/records/JsonValues.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent>

#include <QCoro/QCoroFuture>

namespace {

// Lives in the meeting's working folder, not the export folder. It holds the hex SHA-256 of the
// last summary.md written here, so a later write can tell a user's edit from its own output.
const QString kGeneratedHashFile = QStringLiteral("summary.generated.sha256");

// JSON string the way the export has always written it: "/" escaped,
// non-ASCII text as it is.
QByteArray jsonString(const QString& text)
{
    QByteArray out = "\"";
    // Walking UCS-4 code points keeps a character outside the BMP whole when it is re-encoded as
    // UTF-8 below.
    for (const char32_t c : text.toUcs4()) {
        switch (c) {
        case U'"': out += "\\\""; break;
        case U'\\': out += "\\\\"; break;
        case U'/': out += "\\/"; break;
        case U'\n': out += "\\n"; break;
        case U'\r': out += "\\r"; break;
        case U'\t': out += "\\t"; break;
        case U'\b': out += "\\b"; break;
        case U'\f': out += "\\f"; break;
        default:
            if (c < 0x20)
                out += QString::asprintf("\\u%04x", unsigned(c)).toLatin1();
            else
                out += QString::fromUcs4(&c, 1).toUtf8();
        }
    }
    return out + "\"";
}

// Everything exportFiles needs, copied out of the meeting on the main thread so the worker reads
// no shared state. storedName is the folder already recorded for the meeting; without it a new
// unique name is made under root.
struct ExportPlan {
    QString root;
    std::optional<QString> storedName;
    QString title;
    QDateTime date;
    QByteArray metadata;
    std::optional<QString> transcript;
    QString timestamped;
    std::optional<QString> diarized;
};

// A set name means success and leaves failure empty; without a name, failure holds the reason.
struct ExportOutcome {
    std::optional<QString> name;
    QString failure;
};

ExportOutcome exportFiles(const ExportPlan& plan)
{
    // Reusing the stored name keeps every later export in the same folder; only a first export
    // gets a new unique name.
    const QString name = plan.storedName ? *plan.storedName : ExportNames::uniqueFolderName(plan.title, plan.date, plan.root);
    const QString folder = QDir(plan.root).filePath(name);
    if (!QDir().mkpath(folder))
        return {std::nullopt, QStringLiteral("Couldn't create the folder ") + folder};
    // Only the folder and metadata.json are required. A failed transcript copy below is just
    // logged, and the export still counts as done.
    if (const std::optional<QString> failure =
            writeFileAtomically(QDir(folder).filePath(QStringLiteral("metadata.json")), plan.metadata))
        return {std::nullopt, QStringLiteral("Couldn't write metadata.json: ") + *failure};
    const std::pair<std::optional<QString>, QString> copies[] = {
        {plan.transcript, QStringLiteral("transcript.txt")},
        {plan.timestamped, QStringLiteral("transcript-timestamped.json")},
        {plan.diarized, QStringLiteral("transcript-diarized.json")},
    };
    for (const auto& [source, fileName] : copies) {
        if (!MeetingPipelineService::refreshCopy(source, QDir(folder).filePath(fileName)))
            WendleLog::log(kMeetingPipelineLog + QStringLiteral("Couldn't refresh ") + fileName + QStringLiteral(" in ") + name);
    }
    return {name, {}};
}

QFuture<ExportOutcome> exportOffThread(ExportPlan plan)
{
    // The plan is captured by value, so the worker owns its copy while the awaiting coroutine is
    // suspended.
    return QtConcurrent::run([plan] { return exportFiles(plan); });
}

QByteArray sha256(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// A summary.md the user changed since it was written is kept beside the new
// one as summary-edited.md (-2, -3, ... when taken).
void keepEditedSummary(const QString& folder, const QString& workingFolder)
{
    const QString summaryPath = QDir(folder).filePath(QStringLiteral("summary.md"));
    QFile existing(summaryPath);
    QFile hashFile(QDir(workingFolder).filePath(kGeneratedHashFile));
    // Nothing is kept when there is no summary.md yet or no hash from an earlier write, since
    // there is nothing to compare against.
    if (!existing.exists() || !hashFile.open(QIODevice::ReadOnly) || !existing.open(QIODevice::ReadOnly))
        return;
    // The stored hash is hex text; trimmed() drops surrounding whitespace before comparing. Equal
    // hashes mean the file is still the generated one and may be overwritten.
    if (sha256(existing.readAll()) == hashFile.readAll().trimmed())
        return;
    existing.close();
    QString keptName = QStringLiteral("summary-edited.md");
    // Example: with summary-edited.md and summary-edited-2.md present, the copy goes to
    // summary-edited-3.md, so earlier kept edits are never overwritten.
    for (int n = 2; QFileInfo::exists(QDir(folder).filePath(keptName)); ++n)
        keptName = QStringLiteral("summary-edited-%1.md").arg(n);
    if (QFile::copy(summaryPath, QDir(folder).filePath(keptName)))
        WendleLog::log(kMeetingPipelineLog + QStringLiteral("summary.md was edited; kept it as ") + keptName);
    else
        WendleLog::log(kMeetingPipelineLog + QStringLiteral("summary.md was edited and couldn't be kept as ") + keptName);
}

struct SummaryWrite {
    QString folder;
    QString workingFolder;
    QByteArray markdown;
};

QString writeSummaryFiles(const SummaryWrite& write)
{
    if (!QDir().mkpath(write.folder))
        return QStringLiteral("Couldn't create the folder ") + write.folder;
    // Must run before summary.md is replaced, while the hash file still describes the previous
    // write.
    keepEditedSummary(write.folder, write.workingFolder);
    if (const std::optional<QString> failure =
            writeFileAtomically(QDir(write.folder).filePath(QStringLiteral("summary.md")), write.markdown))
        return QStringLiteral("Couldn't write summary.md: ") + *failure;
    // Without the hash the next export takes the summary for the user's own
    // edit and keeps it: nothing is lost when it cannot be written.
    writeFileAtomically(QDir(write.workingFolder).filePath(kGeneratedHashFile), sha256(write.markdown));
    return {};
}

QFuture<QString> writeSummaryOffThread(SummaryWrite write)
{
    // The write is captured by value for the same reason as the export plan.
    return QtConcurrent::run([write] { return writeSummaryFiles(write); });
}

}  // namespace

// Writes the keys in a fixed order, two spaces in, with " : " between key and value, and every
// value as a JSON string. Example: a duration of 125.47 becomes "125.5", and the date is written
// in UTC ISO form.
QByteArray MeetingPipelineService::metadataJson(const MeetingEntry& meeting)
{
    const std::pair<const char*, QString> members[] = {
        {"dateAdded", meeting.date.toUTC().toString(Qt::ISODate)},
        {"duration", QString::asprintf("%.1f", meeting.duration)},
        {"language", meeting.language},
        {"title", meeting.title},
    };
    QByteArrayList lines;
    for (const auto& [key, value] : members)
        lines.append(QByteArray("  \"") + key + "\" : " + jsonString(value));
    return "{\n" + lines.join(",\n") + "\n}";
}

bool MeetingPipelineService::refreshCopy(const std::optional<QString>& source, const QString& destination)
{
    // Returns true when there is nothing to copy or the source already is the destination; it
    // returns false only when the copy or rename fails.
    if (!source || source->isEmpty() || !QFileInfo::exists(*source))
        return true;
    const QString from = QFileInfo(*source).canonicalFilePath();
    const QString to = QFileInfo(destination).canonicalFilePath();
    // canonicalFilePath() is empty for a destination that does not exist yet, so an empty `to`
    // never counts as the same file.
    if (!to.isEmpty() && from == to)
        return true;
    // The copy first goes to a hidden, uniquely named file in the destination's folder, so a
    // half-written copy never sits under the real name.
    const QString temporary = QFileInfo(destination).dir().filePath(
        QLatin1Char('.') + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".tmp"));
    if (QFile::copy(*source, temporary)) {
        // QFile::rename does not replace an existing file, so the old destination is removed
        // first.
        QFile::remove(destination);
        if (QFile::rename(temporary, destination))
            return true;
    }
    QFile::remove(temporary);
    return false;
}

// The lease is a local of this coroutine, so the meeting's turn stays held across the whole export
// and is released when the coroutine finishes.
QCoro::Task<std::optional<QString>> MeetingPipelineService::exportMeetingFolder(QUuid meetingId,
                                                                               std::optional<QString> directory)
{
    QPointer<MeetingPipelineService> self(this);
    MeetingFileQueue::Awaiter turn = m_fileQueue.acquire(meetingId);
    const MeetingFileQueue::Lease lease = co_await turn;
    // The service may have been destroyed while this coroutine waited for its turn.
    if (!self)
        co_return std::nullopt;
    // Calls exportUnqueued because this coroutine already holds the turn for this meeting.
    QCoro::Task<std::optional<QString>> exporting = exportUnqueued(meetingId, directory);
    std::optional<QString> name = co_await std::move(exporting);
    co_return name;
}

QCoro::Task<std::optional<QString>> MeetingPipelineService::exportUnqueued(QUuid meetingId,
                                                                          std::optional<QString> directory)
{
    // Callers must already hold the meeting's turn. Without an app state, a known meeting and a
    // transcript there is nothing to export, and the result is nullopt.
    if (!m_appState)
        co_return std::nullopt;
    QPointer<MeetingPipelineService> self(this);
    const std::optional<MeetingEntry> meeting = m_appState->meeting(meetingId);
    if (!meeting || !meeting->transcriptFilePath)
        co_return std::nullopt;
    const QString outputFolder = directory.value_or(m_appState->summaryDirectory());
    ExportPlan plan;
    plan.root = QDir(outputFolder).filePath(QStringLiteral("Meetings"));
    plan.storedName = meeting->exportFolder();
    plan.title = meeting->title;
    plan.date = meeting->date;
    plan.metadata = metadataJson(*meeting);
    plan.transcript = meeting->transcriptFilePath->toLocalFile();
    // The timestamped transcript always comes from the meeting's working folder; refreshCopy skips
    // it when the file does not exist.
    plan.timestamped = QDir(AppState::meetingFolder(meetingId)).filePath(QStringLiteral("timestamped.json"));
    if (meeting->diarizedTranscriptFilePath)
        plan.diarized = meeting->diarizedTranscriptFilePath->toLocalFile();

    QFuture<ExportOutcome> exporting = exportOffThread(plan);
    const ExportOutcome outcome = co_await exporting;
    // After the worker finishes, the service or its app state may be gone, and the result is then
    // dropped.
    if (!self || !m_appState)
        co_return std::nullopt;
    if (!outcome.name) {
        WendleLog::log(kMeetingPipelineLog + QStringLiteral("Failed to export meeting folder: ") + outcome.failure);
        co_return std::nullopt;
    }
    const QString name = *outcome.name;
    // The meeting is read again because it may have been deleted, or given a different export
    // folder, while the files were written off thread. In either case the folder just written is
    // removed.
    const std::optional<MeetingEntry> now = m_appState->meeting(meetingId);
    const std::optional<QString> current = now ? now->exportFolder() : std::nullopt;
    if (!now || (current && *current != name)) {
        QDir(QDir(plan.root).filePath(name)).removeRecursively();
        co_return std::nullopt;
    }
    // Recording the name makes later exports reuse the folder through storedName.
    checkpointMeeting(meetingId, [&name](MeetingEntry& entry) { entry.exportFolderName = name; });
    if (m_deps.queueDriveSync)
        m_deps.queueDriveSync(QStringLiteral("meeting_exported"));
    co_return name;
}

QCoro::Task<void> MeetingPipelineService::writeSummary(MeetingSummary summary, QUuid meetingId, QString meetingTitle,
                                                       QString directory, bool showFeedbackPrompt)
{
    QPointer<MeetingPipelineService> self(this);
    // Summary writes share the meeting's turn with exports, so a summary never interleaves with an
    // export of the same meeting.
    MeetingFileQueue::Awaiter turn = m_fileQueue.acquire(meetingId);
    const MeetingFileQueue::Lease lease = co_await turn;
    if (!self || !m_appState)
        co_return;
    const QByteArray markdown = summary.toMarkdown(meetingTitle).toUtf8();
    const std::optional<MeetingEntry> before = m_appState->meeting(meetingId);
    const std::optional<QString> previousPath = before ? before->summaryFilePath : std::nullopt;
    const QString root = QDir(directory).filePath(QStringLiteral("Meetings"));

    // A folder is exported when none is recorded or the recorded one is gone from disk.
    // exportMeetingFolder would wait for the turn this coroutine holds, which is released only
    // when this coroutine ends, so it would never resume; exportUnqueued is used instead.
    std::optional<QString> name = before ? before->exportFolder() : std::nullopt;
    if (!name || !QFileInfo::exists(QDir(root).filePath(*name))) {
        QCoro::Task<std::optional<QString>> exporting = exportUnqueued(meetingId, directory);
        name = co_await std::move(exporting);
        if (!self || !m_appState)
            co_return;
        // A failed export may still leave a folder name recorded on the meeting, and that name is
        // tried before giving up.
        if (!name) {
            const std::optional<MeetingEntry> again = m_appState->meeting(meetingId);
            name = again ? again->exportFolder() : std::nullopt;
        }
    }
    QString failure;
    if (name) {
        // The summary goes into the export folder, while the hash file goes into the meeting's
        // working folder.
        const SummaryWrite write{QDir(root).filePath(*name), AppState::meetingFolder(meetingId), markdown};
        QFuture<QString> writing = writeSummaryOffThread(write);
        failure = co_await writing;
        if (!self || !m_appState)
            co_return;
    } else {
        failure = QStringLiteral("The meeting has no export folder to write into");
    }

    // Written or kept inline, the summary completes the meeting.
    const auto complete = [&](MeetingEntry& entry) {
        entry.oneLiner = summary.oneLiner;
        entry.status.value = MeetingStatus::Completed{};
        entry.stage = MeetingStage::Completed;
        entry.processingProgress = 1.0;
        entry.showFeedbackPrompt = showFeedbackPrompt;
        // A new summary drops the rating and every error of the previous one, so none is shown
        // against it.
        entry.summaryRating.reset();
        entry.summaryError.reset();
        entry.summaryUserError.reset();
        entry.failureUserError.reset();
    };
    // On failure the summary is kept inside the meeting entry itself instead of as a file.
    if (!failure.isEmpty()) {
        WendleLog::log(kMeetingPipelineLog + QStringLiteral("Failed to write meeting folder: ") + failure);
        // The screens read summary.md through the path; an older file there
        // would show a summary that is not this one.
        checkpointMeeting(meetingId, [&](MeetingEntry& entry) {
            complete(entry);
            entry.summary = summary;
            entry.summaryFilePath.reset();
        });
        co_return;
    }
    // The stored path is relative to `directory`.
    const QString relative = QStringLiteral("Meetings/") + *name + QStringLiteral("/summary.md");
    checkpointMeeting(meetingId, [&](MeetingEntry& entry) {
        complete(entry);
        entry.summaryFilePath = relative;
    });
    if (m_deps.queueDriveSync)
        m_deps.queueDriveSync(QStringLiteral("meeting_completed"));
    // A previous path that is a bare file name points at a summary directly in the summary
    // directory, and it is removed now that the summary lives in the meeting folder. Example:
    // Standup.md is removed, while Meetings/Standup/summary.md or any path holding ".." is left
    // alone.
    if (previousPath && !previousPath->contains(QLatin1Char('/')) && !previousPath->contains(QStringLiteral("..")))
        QFile::remove(QDir(directory).filePath(*previousPath));
}
