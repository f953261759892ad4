// Bringing records and files left by older versions to the current layout of
// the output folder. Each step picks only the records still in the old shape,
// so a failed one is simply tried again at the next launch.
#include "app/AppState.h"
#include "base/AtomicFile.h"

#include "base/WendleLog.h"
#include "base/records/ExportNames.h"
#include "base/records/JsonValues.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QThreadPool>

#include <algorithm>
#include <numeric>

namespace {

// Runs `work` on the thread pool, then `done` with its result on the main
// thread if `state` still exists.
template <class Work, class Done>
void runInBackground(AppState* state, Work work, Done done)
{
    // Holding the state through a QPointer lets the queued completion see that the AppState was
    // destroyed while the work ran, so `done` is skipped rather than called on a dead object.
    QPointer<AppState> self(state);
    QThreadPool::globalInstance()->start([self, work = std::move(work), done = std::move(done)]() mutable {
        auto result = work();
        // The completion is queued on the application object, so it runs on the main thread's
        // event loop, with `result` moved across from the pool thread.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, result = std::move(result), done = std::move(done)]() mutable {
                if (self)
                    done(*self, std::move(result));
            },
            Qt::QueuedConnection);
    });
}

}  // namespace

void AppState::migrateSummariesToMarkdown()
{
    // Meetings are visited in date order through an index list; stable_sort keeps meetings with
    // equal dates in their list order, so the file names are chosen in that same sequence.
    QList<qsizetype> order(m_meetings.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [this](qsizetype a, qsizetype b) { return m_meetings.at(a).date < m_meetings.at(b).date; });
    bool converted = false;
    const QString root = summaryDirectory();
    for (const qsizetype index : order) {
        const MeetingEntry& meeting = m_meetings.at(index);
        // Only meetings that still hold an inline summary and have no summary file are converted,
        // so meetings already converted are skipped on a later run.
        if (!meeting.summary || meeting.summaryFilePath)
            continue;
        const QString markdown = meeting.summary->toMarkdown(meeting.title);
        const QString name = ExportNames::uniqueMarkdownFilename(meeting.title, root);
        // If the write fails, the meeting keeps its inline summary and no path, so it is picked up
        // again the next time this runs.
        if (const std::optional<QString> failure = writeFileAtomically(QDir(root).filePath(name), markdown.toUtf8())) {
            WendleLog::log(QStringLiteral("[AppState] Migration failed for meeting ") + wendle::json::uuidText(meeting.id) +
                           QStringLiteral(": ") + *failure);
            continue;
        }
        // The one-liner is copied before the edit because the edit resets the summary it comes
        // from.
        const QString oneLiner = meeting.summary->oneLiner;
        modifyMeetings([&](QList<MeetingEntry>& meetings) {
            // `index` came from positions in m_meetings, so it points at the same meeting as long
            // as nothing in this loop adds or removes entries.
            MeetingEntry& m = meetings[index];
            m.summaryFilePath = name;
            m.oneLiner = oneLiner;
            m.summary.reset();
        });
        converted = true;
    }
    // Everything converted in this pass is saved with a single save.
    if (converted)
        saveMeetings();
}

void AppState::migrateMeetingSummariesToFolders()
{
    // Copies of the matching meetings are made here so the background work never reads m_meetings.
    QList<MeetingEntry> selected;
    for (const MeetingEntry& m : std::as_const(m_meetings)) {
        // Paths that already start with "Meetings/" are in the new layout, which keeps this step
        // from moving a summary twice.
        if (m.status.isCompleted() && m.summaryFilePath && !m.summaryFilePath->startsWith(QLatin1String("Meetings/")))
            selected.append(m);
    }
    if (selected.isEmpty())
        return;
    const QString root = summaryDirectory();
    struct Moved {
        QList<std::pair<QUuid, QString>> paths;
        qsizetype selectedCount = 0;
    };
    runInBackground(
        this,
        [selected, root]() {
            Moved moved;
            moved.selectedCount = selected.size();
            const QString meetingsRoot = QDir(root).filePath(QStringLiteral("Meetings"));
            QDir().mkpath(meetingsRoot);
            for (const MeetingEntry& m : selected) {
                const QString& stored = *m.summaryFilePath;
                const QString source = QDir(root).filePath(stored);
                // Only bare file names directly in the root are moved; a stored name holding a
                // slash or "..", or one whose file is missing, is left as it is.
                if (stored.contains(QLatin1Char('/')) || stored.contains(QLatin1String("..")) || !QFileInfo::exists(source))
                    continue;
                const std::optional<QString> named = m.exportFolder();
                // A meeting that already names its export folder reuses it; otherwise a free
                // folder name is chosen under Meetings.
                const QString folder = named ? *named : ExportNames::uniqueFolderName(m.title, m.date, meetingsRoot);
                const QString folderPath = QDir(meetingsRoot).filePath(folder);
                const QString target = QDir(folderPath).filePath(QStringLiteral("summary.md"));
                QString error;
                // The checks run in order and stop at the first failure, and an existing
                // summary.md is never overwritten.
                if (!QDir().mkpath(folderPath))
                    error = QStringLiteral("could not create ") + folderPath;
                else if (QFileInfo::exists(target))
                    error = QStringLiteral("\"summary.md\" already exists in ") + folderPath;
                else if (!QFile::rename(source, target))
                    error = QStringLiteral("could not move ") + source;
                if (!error.isEmpty()) {
                    WendleLog::log(QStringLiteral("[MeetingMigration] Failed to migrate ") + m.title + QStringLiteral(": ") + error);
                    continue;
                }
                // The transcript is copied, not moved, and whether the copy succeeds does not
                // change the outcome for the summary.
                if (m.transcriptFilePath && QFileInfo::exists(m.transcriptFilePath->toLocalFile()))
                    QFile::copy(m.transcriptFilePath->toLocalFile(), QDir(folderPath).filePath(QStringLiteral("transcript.txt")));
                // The stored path is relative to the root. For folder "Standup" it becomes
                // "Meetings/Standup/summary.md", which the prefix check above then skips.
                const QString newPath = QStringLiteral("Meetings/") + folder + QStringLiteral("/summary.md");
                moved.paths.append({m.id, newPath});
                WendleLog::log(QStringLiteral("[MeetingMigration] Migrated ") + m.title + QStringLiteral(" to Meetings/") +
                               folder + QLatin1Char('/'));
            }
            return moved;
        },
        [](AppState& state, Moved moved) {
            if (moved.paths.isEmpty())
                return;
            // Each meeting is found by id rather than by position, since the list may have changed
            // while the files were being moved.
            for (const auto& [id, path] : std::as_const(moved.paths)) {
                state.modifyMeetings([&](QList<MeetingEntry>& meetings) {
                    const auto it = std::find_if(meetings.begin(), meetings.end(),
                                                 [&](const MeetingEntry& m) { return m.id == id; });
                    if (it != meetings.end())
                        it->summaryFilePath = path;
                });
            }
            // The log reports moved over selected, for example 3/5 when two meetings failed or
            // were skipped.
            WendleLog::log(QStringLiteral("[MeetingMigration] Complete — ") + QString::number(moved.paths.size()) +
                           QLatin1Char('/') + QString::number(moved.selectedCount) + QStringLiteral(" migrated"));
        });
}

void AppState::migrateFileTranscriptionsToFolders()
{
    const bool anyWithoutFolder =
        std::any_of(m_fileTranscriptions.cbegin(), m_fileTranscriptions.cend(), [](const FileTranscriptionEntry& e) {
            return e.status.is<FileTranscriptionStatus::Completed>() && (!e.folderName || e.folderName->isEmpty());
        });
    // Nothing runs unless a completed transcription lacks a folder name and the export service is
    // set.
    if (!anyWithoutFolder || !m_services.exportTranscriptionsWithoutFolder)
        return;
    // The whole list goes to the exporter, and the copy keeps it unchanged while the work runs.
    const QList<FileTranscriptionEntry> entries = m_fileTranscriptions;
    const QString root = summaryDirectory();
    const auto exportAll = m_services.exportTranscriptionsWithoutFolder;
    runInBackground(
        this, [entries, root, exportAll]() { return exportAll(entries, root); },
        [](AppState& state, QList<std::pair<QUuid, QString>> exported) {
            if (exported.isEmpty())
                return;
            // Folder names are matched back by id, so entries removed in the meantime are passed
            // over.
            for (const auto& [id, folder] : std::as_const(exported)) {
                state.modifyFileTranscriptions([&](QList<FileTranscriptionEntry>& list) {
                    const auto it = std::find_if(list.begin(), list.end(),
                                                 [&](const FileTranscriptionEntry& e) { return e.id == id; });
                    if (it != list.end())
                        it->folderName = folder;
                });
            }
            // The list is saved at once, so the new folder names are not lost if the app exits
            // soon after.
            state.saveFileTranscriptionsNow();
        });
}
