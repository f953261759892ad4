/*
 * Performs renames, deletions, summary copies and summary edits for meetings, each as a coroutine.
 * Renames, deletions and edits first wait for the meeting's turn in the pipeline's file queue when
 * a pipeline exists. They then run the disk work on a QtConcurrent pool thread and come back to
 * update the record in AppState and queue a drive sync. Copying only reads off-thread. After each
 * co_await the coroutines test a QPointer to this object and stop if it is gone.
 * m_summariesWritten remembers the summary.md text these actions last wrote, so a later save can
 * tell an outside change from its own.
 */
#include "meetings/ui/MeetingFileActions.h"
#include "base/AtomicFile.h"

#include "app/AppState.h"
#include "base/WendleLog.h"
#include "base/records/ExportNames.h"
#include "base/records/JsonValues.h"
#include "meetings/MeetingPipelineService.h"
#include "meetings/ui/MeetingTexts.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QtConcurrent>

#include <QCoro/QCoroFuture>

namespace {


// Returns nullopt only when the file cannot be opened. An empty file gives an empty string, and
// the bytes are decoded as UTF-8.
std::optional<QString> readText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return QString::fromUtf8(file.readAll());
}

// Empty on success, else the reason.
QString writeText(const QString& path, const QString& text)
{
    // writeFileAtomically yields no value on success and a reason on failure. An empty reason is
    // replaced, so an empty return always means success to callers that test isEmpty.
    const std::optional<QString> failure = writeFileAtomically(path, text.toUtf8());
    if (!failure)
        return {};
    return failure->isEmpty() ? QStringLiteral("write failed") : *failure;
}

// Plain values copied into the worker lambda, so the pool thread touches no main-thread object.
struct FolderMove {
    QString root;  // the output folder's Meetings folder
    QString oldFolder;
    QString title;
    QDateTime date;
};

struct FolderMoveOutcome {
    QString name;  // the folder's name afterwards; the old one when it did not move
    std::optional<QString> summary;  // summary.md with its new heading, once written
};

// Runs on a pool thread. The heading of summary.md is rewritten in the old folder before the move,
// so outcome.summary can be set even when the folder then fails to move. uniqueFolderName is given
// the old name; getting it back unchanged means no move is needed.
FolderMoveOutcome moveFolder(const FolderMove& move)
{
    FolderMoveOutcome outcome{move.oldFolder, std::nullopt};
    const QString oldPath = QDir(move.root).filePath(move.oldFolder);
    const QString summaryPath = QDir(oldPath).filePath(QStringLiteral("summary.md"));
    // A missing or unreadable summary.md is skipped, and the folder still moves.
    if (const std::optional<QString> summary = readText(summaryPath)) {
        const QString renamed = MeetingTexts::rewriteHeading(*summary, move.title);
        // Recorded only when the write succeeded, so the caller stores text that is really on
        // disk.
        if (writeText(summaryPath, renamed).isEmpty())
            outcome.summary = renamed;
    }
    const QString name = ExportNames::uniqueFolderName(move.title, move.date, move.root, move.oldFolder);
    if (name == move.oldFolder)
        return outcome;
    // The name was reserved by creating it empty; the move takes its place.
    QDir(move.root).rmdir(name);
    if (QDir(move.root).rename(move.oldFolder, name)) {
        outcome.name = name;
        return outcome;
    }
    // On failure the outcome keeps the old name, so the caller leaves the record's folder
    // unchanged, though the new heading may already be written.
    WendleLog::log(kMeetingsViewLog + QStringLiteral("Couldn't move the export folder ") + oldPath + QStringLiteral(" to ") + name);
    return outcome;
}

QFuture<FolderMoveOutcome> moveFolderOffThread(FolderMove move)
{
    return QtConcurrent::run([move] { return moveFolder(move); });
}

// output is the folder in which the new unique file name is chosen and written.
struct SummaryFileRename {
    QString output;
    std::optional<QString> oldFile;  // none for a path that leads outside
    QString oldPath;
    QString title;
};

struct SummaryFileOutcome {
    bool read = false;
    std::optional<QString> newPath;  // set once the new file is written
    QString text;  // what the new file holds
};

// The new file is written before the old one is removed, so a failed write loses nothing. When the
// unique name equals the old path, the write replaced the file in place and nothing is removed.
SummaryFileOutcome renameSummaryFileNow(const SummaryFileRename& rename)
{
    SummaryFileOutcome outcome;
    // With no absolute file, nothing is read: read stays false and no new path is set.
    const std::optional<QString> text = rename.oldFile ? readText(*rename.oldFile) : std::nullopt;
    if (!text)
        return outcome;
    outcome.read = true;
    const QString name = ExportNames::uniqueMarkdownFilename(rename.title, rename.output, rename.oldPath);
    const QString renamed = MeetingTexts::rewriteHeading(*text, rename.title);
    const QString failure = writeText(QDir(rename.output).filePath(name), renamed);
    if (!failure.isEmpty()) {
        WendleLog::log(kMeetingsViewLog + QStringLiteral("Rename write failed: ") + failure);
        return outcome;
    }
    if (name != rename.oldPath)
        QFile::remove(*rename.oldFile);
    outcome.newPath = name;
    outcome.text = renamed;
    return outcome;
}

QFuture<SummaryFileOutcome> renameSummaryFileOffThread(SummaryFileRename rename)
{
    return QtConcurrent::run([rename] { return renameSummaryFileNow(rename); });
}

// Folders are removed first, then the file. Failures of removeRecursively and remove are not
// reported back.
QFuture<void> removeOffThread(QStringList folders, std::optional<QString> file)
{
    return QtConcurrent::run([folders, file] {
        for (const QString& folder : folders)
            QDir(folder).removeRecursively();
        if (file)
            QFile::remove(*file);
    });
}

// A summary file, when given, takes precedence. If it is unreadable or empty, the result is
// nullopt and the stored summary is not used instead. Only without a file does the stored summary
// become clipboard text.
QFuture<std::optional<QString>> readSummaryOffThread(std::optional<QString> file, std::optional<MeetingSummary> summary)
{
    return QtConcurrent::run([file, summary]() -> std::optional<QString> {
        if (file) {
            const std::optional<QString> text = readText(*file);
            if (!text || text->isEmpty())
                return std::nullopt;
            return text;
        }
        if (summary)
            return MeetingTexts::clipboardSummary(*summary);
        return std::nullopt;
    });
}

// `known`: the texts summary.md may hold without anyone else having changed it.
MeetingFileActions::SummarySave writeSummaryNow(const QString& file, const QString& text, const QStringList& known)
{
    MeetingFileActions::SummarySave outcome;
    const std::optional<QString> current = readText(file);
    // If summary.md exists and holds none of the known texts, it is copied beside itself first.
    // The loop takes the first free name: with summary-regenerated.md and summary-regenerated-2.md
    // present, n reaches 3 and the copy is summary-regenerated-3.md. A missing or unreadable file
    // skips the copy and is simply written.
    if (current && !known.contains(*current)) {
        const QDir folder = QFileInfo(file).dir();
        QString name = QStringLiteral("summary-regenerated.md");
        for (int n = 2; folder.exists(name); ++n)
            name = QStringLiteral("summary-regenerated-%1.md").arg(n);
        // If the copy fails, nothing is written, so the outside change is not overwritten and
        // written stays false.
        if (!QFile::copy(file, folder.filePath(name))) {
            WendleLog::log(kMeetingsViewLog + QStringLiteral("Summary edit save failed: couldn't keep the changed summary.md"));
            return outcome;
        }
        outcome.keptAs = name;
    }
    const QString failure = writeText(file, text);
    if (!failure.isEmpty()) {
        WendleLog::log(kMeetingsViewLog + QStringLiteral("Summary edit save failed: ") + failure);
        return outcome;
    }
    outcome.written = true;
    return outcome;
}

QFuture<MeetingFileActions::SummarySave> writeSummaryOffThread(QString file, QString text, QStringList known)
{
    return QtConcurrent::run([file, text, known] { return writeSummaryNow(file, text, known); });
}

// The meeting's turn in the pipeline's file queue, held until destroyed;
// empty without a pipeline.
using QueueTurn = std::optional<MeetingFileQueue::Lease>;

// Without a pipeline, the task finishes at once with an empty turn and the caller's work goes
// ahead without waiting. Otherwise it suspends until acquire grants the lease for this id, which
// lasts as long as the caller holds the returned value.
QCoro::Task<QueueTurn> queueTurn(QPointer<MeetingPipelineService> pipeline, QUuid id)
{
    QueueTurn turn;
    if (pipeline) {
        MeetingFileQueue::Awaiter waiting = pipeline->fileQueue().acquire(id);
        turn.emplace(co_await waiting);
    }
    co_return turn;
}

}  // namespace

// Stores the state and services by reference; both must outlive this object.
MeetingFileActions::MeetingFileActions(AppState& state, const MeetingsServices& services, QObject* parent)
    : QObject(parent), m_state(state), m_services(services)
{
}

// The export folder is named in preference to the summary file, so at most one of them is listed.
// For a meeting titled Standup with export folder F the text reads: Delete “Standup” with its
// recording and transcripts and its folder “F” in the output folder?, followed by the fixed
// warning.
QString MeetingFileActions::deletionQuestion(const MeetingEntry& meeting)
{
    QStringList parts{QStringLiteral("its recording and transcripts")};
    if (meeting.exportFolder())
        parts.append(QStringLiteral("its folder \u201C") + *meeting.exportFolder() + QStringLiteral("\u201D in the output folder"));
    else if (meeting.summaryFilePath)
        parts.append(QStringLiteral("its summary file \u201C") + *meeting.summaryFilePath + QStringLiteral("\u201D"));
    return QStringLiteral("Delete \u201C") + meeting.title + QStringLiteral("\u201D with ") + parts.join(QStringLiteral(" and "))
        + QStringLiteral("? The synced copy on your drive goes too. This can't be undone.");
}

// An unknown id is ignored. With no files to move, the title changes at once and renameFinished is
// emitted before returning. Otherwise a coroutine is started and not awaited, so the title changes
// later, after the queue turn and the disk work.
void MeetingFileActions::rename(const QUuid& id, const QString& title)
{
    const std::optional<MeetingEntry> meeting = m_state.meeting(id);
    if (!meeting)
        return;
    const std::optional<QString> oldFolder = meeting->exportFolder();
    const std::optional<QString> oldPath = meeting->summaryFilePath;
    if (!oldFolder && !oldPath) {
        setTitle(id, title);
        sync(QStringLiteral("meeting_renamed"));
        emit renameFinished(id);
        return;
    }
    const QString output = m_state.summaryDirectory();
    // An export folder takes precedence over a stored summary path.
    if (oldFolder)
        renameFolder(id, title, *oldFolder, output, meeting->date);
    else
        renameSummaryFile(id, title, *oldPath, output);
}

// Parameters are taken by value so they stay valid across suspensions.
QCoro::Task<void> MeetingFileActions::renameFolder(QUuid id, QString title, QString oldFolder, QString output,
                                                  QDateTime date)
{
    QPointer<MeetingFileActions> self(this);
    const QString root = QDir(output).filePath(QStringLiteral("Meetings"));
    QPointer<MeetingPipelineService> service = pipeline();
    {
        QCoro::Task<QueueTurn> waiting = queueTurn(service, id);
        const QueueTurn turn = co_await std::move(waiting);
        if (!self)
            co_return;
        QFuture<FolderMoveOutcome> moving = moveFolderOffThread(FolderMove{root, oldFolder, title, date});
        const FolderMoveOutcome outcome = co_await moving;
        if (!self)
            co_return;
        const QString name = outcome.name;
        // The rewritten summary.md is remembered even if the folder did not move, so a later edit
        // save treats that text as this code's own.
        if (outcome.summary)
            m_summariesWritten.insert(id, *outcome.summary);
        // The title is set whatever happened. The folder name and paths change only when the move
        // succeeded.
        const bool moved = name != oldFolder;
        const QString oldLocation = QDir::cleanPath(QDir(root).filePath(oldFolder));
        const QString newLocation = QDir::cleanPath(QDir(root).filePath(name));
        // The lambda captures by reference, which holds because setTitle calls it synchronously
        // inside modifyMeetings while these locals are alive.
        setTitle(id, title, [&](MeetingEntry& entry) {
            if (!moved)
                return;
            entry.exportFolderName = name;
            // Only a summary path inside the Meetings folder is rewritten. For example, after a
            // move from Old to New, Meetings/Old/summary.md becomes Meetings/New/summary.md.
            if (entry.summaryFilePath && entry.summaryFilePath->startsWith(QLatin1String("Meetings/")))
                entry.summaryFilePath = QStringLiteral("Meetings/") + name + QStringLiteral("/summary.md");
            if (entry.transcriptFilePath) {
                const QString transcript = QDir::cleanPath(entry.transcriptFilePath->toLocalFile());
                // The trailing slash stops a sibling folder such as Old 2 from matching Old. The
                // transcript keeps its file name inside the new folder.
                if (transcript.startsWith(oldLocation + QLatin1Char('/')))
                    entry.transcriptFilePath =
                        QUrl::fromLocalFile(QDir(newLocation).filePath(QFileInfo(transcript).fileName()));
            }
        });
        sync(QStringLiteral("meeting_renamed"));
    }
    if (service) {
        // Awaited before renameFinished, so listeners hear of the rename only after the export;
        // its result is not used.
        QCoro::Task<std::optional<QString>> exporting = service->exportMeetingFolder(id, std::nullopt);
        co_await std::move(exporting);
        if (!self)
            co_return;
    }
    emit renameFinished(id);
}

// Unlike renameFolder, the queue turn is held to the end. The title is set even when the file
// could not be read or written.
QCoro::Task<void> MeetingFileActions::renameSummaryFile(QUuid id, QString title, QString oldPath, QString output)
{
    QPointer<MeetingFileActions> self(this);
    QCoro::Task<QueueTurn> waiting = queueTurn(pipeline(), id);
    const QueueTurn turn = co_await std::move(waiting);
    if (!self)
        co_return;
    const SummaryFileRename rename{output, MeetingTexts::outputFile(output, oldPath), oldPath, title};
    QFuture<SummaryFileOutcome> renaming = renameSummaryFileOffThread(rename);
    const SummaryFileOutcome outcome = co_await renaming;
    if (!self)
        co_return;
    // Only a written file is remembered and stored as the meeting's new summary path; otherwise
    // the old path stays.
    if (outcome.newPath)
        m_summariesWritten.insert(id, outcome.text);
    setTitle(id, title, [&outcome](MeetingEntry& entry) {
        if (outcome.newPath)
            entry.summaryFilePath = outcome.newPath;
    });
    sync(QStringLiteral("meeting_renamed"));
    emit renameFinished(id);
}

// An unknown id is ignored. The working folder is named by the id's text under AppState's meetings
// directory.
void MeetingFileActions::remove(const QUuid& id)
{
    const std::optional<MeetingEntry> meeting = m_state.meeting(id);
    if (!meeting)
        return;
    const QString output = m_state.summaryDirectory();
    QStringList folders{QDir(AppState::meetingsDirectory()).filePath(wendle::json::uuidText(id))};
    if (const std::optional<QString> folder = meeting->exportFolder())
        folders.append(QDir(output).filePath(QStringLiteral("Meetings/") + *folder));
    std::optional<QString> file;
    // An older summary file beside the folders; a path into the Meetings
    // folder is the export folder's, removed above.
    if (meeting->summaryFilePath && !ExportNames::meetingFolderName(*meeting->summaryFilePath))
        file = MeetingTexts::outputFile(output, *meeting->summaryFilePath);
    removeFiles(id, folders, file);
}

QCoro::Task<void> MeetingFileActions::removeFiles(QUuid id, QStringList folders, std::optional<QString> file)
{
    QPointer<MeetingFileActions> self(this);
    {
        QCoro::Task<QueueTurn> waiting = queueTurn(pipeline(), id);
        const QueueTurn turn = co_await std::move(waiting);
        if (!self)
            co_return;
        QFuture<void> removing = removeOffThread(folders, file);
        co_await removing;
        if (!self)
            co_return;
        // The record is removed only after the files are gone. Then saving is scheduled and the
        // deletion is synced.
        m_state.modifyMeetings([&id](QList<MeetingEntry>& list) {
            list.removeIf([&id](const MeetingEntry& entry) { return entry.id == id; });
        });
        m_state.scheduleMeetingSave();
        sync(QStringLiteral("meeting_deleted"));
    }
    emit removeFinished(id);
}

// An unknown id answers false synchronously. Otherwise done is called later, after an off-thread
// read.
void MeetingFileActions::copySummary(const QUuid& id, std::function<void(bool)> done)
{
    const std::optional<MeetingEntry> meeting = m_state.meeting(id);
    if (!meeting) {
        done(false);
        return;
    }
    std::optional<QString> file;
    if (meeting->summaryFilePath)
        file = MeetingTexts::outputFile(m_state.summaryDirectory(), *meeting->summaryFilePath);
    copyText(file, meeting->summary, std::move(done));
}

QCoro::Task<void> MeetingFileActions::copyText(std::optional<QString> file, std::optional<MeetingSummary> summary,
                                               std::function<void(bool)> done)
{
    QPointer<MeetingFileActions> self(this);
    QFuture<std::optional<QString>> reading = readSummaryOffThread(file, summary);
    const std::optional<QString> text = co_await reading;
    if (!self)
        co_return;
    // done receives true only when there was text and a copyText service. If this object is gone,
    // done is never called.
    if (text && m_services.copyText)
        m_services.copyText(*text);
    done(text.has_value() && bool(m_services.copyText));
}

// Forwards to the writeSummary coroutine, which runs until its first suspension and finishes
// later.
void MeetingFileActions::saveSummary(const QUuid& id, const QString& text, std::optional<QString> known,
                                     std::function<void(SummarySave)> done)
{
    writeSummary(id, text, std::move(known), std::move(done));
}

QCoro::Task<void> MeetingFileActions::writeSummary(QUuid id, QString text, std::optional<QString> known,
                                                   std::function<void(SummarySave)> done)
{
    QPointer<MeetingFileActions> self(this);
    QCoro::Task<QueueTurn> waiting = queueTurn(pipeline(), id);
    const QueueTurn turn = co_await std::move(waiting);
    if (!self)
        co_return;
    // The path is read in the turn: a rename before it has moved the file.
    const std::optional<MeetingEntry> meeting = m_state.meeting(id);
    const std::optional<QString> stored = meeting ? meeting->summaryFilePath : std::nullopt;
    const std::optional<QString> file = stored ? MeetingTexts::outputFile(m_state.summaryDirectory(), *stored) : std::nullopt;
    if (!file) {
        WendleLog::log(kMeetingsViewLog + QStringLiteral("Summary edit save failed: the meeting has no summary file"));
        if (done)
            done(SummarySave{});
        co_return;
    }
    // The texts that count as unchanged are what the editor read and what these actions last
    // wrote. With neither, any existing file is kept beside the new one.
    QStringList unchanged;
    if (known)
        unchanged.append(*known);
    if (const auto written = m_summariesWritten.constFind(id); written != m_summariesWritten.constEnd())
        unchanged.append(*written);
    QFuture<SummarySave> writing = writeSummaryOffThread(*file, text, unchanged);
    const SummarySave outcome = co_await writing;
    if (!self)
        co_return;
    // Remembering the new text lets the next save treat this write as its own instead of keeping a
    // copy of it.
    if (outcome.written) {
        m_summariesWritten.insert(id, text);
        sync(QStringLiteral("meeting_summary_edited"));
    }
    if (done)
        done(outcome);
}

// Only the first entry with the id changes, and more runs on it after the title is set. An id
// missing from the list changes nothing.
void MeetingFileActions::setTitle(const QUuid& id, const QString& title, const std::function<void(MeetingEntry&)>& more)
{
    m_state.modifyMeetings([&](QList<MeetingEntry>& list) {
        for (MeetingEntry& entry : list) {
            if (entry.id == id) {
                entry.title = title;
                if (more)
                    more(entry);
                break;
            }
        }
    });
}

// m_services.pipeline is a callable; when it is empty the result is null, and queueTurn then skips
// waiting.
MeetingPipelineService* MeetingFileActions::pipeline() const
{
    return m_services.pipeline ? m_services.pipeline() : nullptr;
}

// Without a queueDriveSync callback, nothing is synced.
void MeetingFileActions::sync(const QString& reason) const
{
    if (m_services.queueDriveSync)
        m_services.queueDriveSync(reason);
}
