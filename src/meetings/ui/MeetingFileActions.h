#pragma once

#include "meetings/records/MeetingEntry.h"
#include "meetings/ui/MeetingsServices.h"

#include <QHash>
#include <QObject>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class AppState;
class MeetingPipelineService;

// The file work behind renaming, deleting and copying a meeting. Renames and
// deletions join the meeting's serial file queue, so they never overlap an
// export or a summary write. Owned for the app's life (not by the page),
// so work already begun always reaches its record update. Main thread.
class MeetingFileActions : public QObject {
    Q_OBJECT
public:
    MeetingFileActions(AppState& state, const MeetingsServices& services, QObject* parent = nullptr);

    // Gives the meeting a new (already trimmed, non-empty) title; its export
    // folder or older summary file follows the title.
    void rename(const QUuid& id, const QString& title);
    // Removes the meeting's working folder, its export folder or older
    // summary file, then the record.
    void remove(const QUuid& id);
    // The summary file's Markdown, else the stored summary as plain text, on
    // the clipboard; `done` learns whether anything was copied.
    void copySummary(const QUuid& id, std::function<void(bool)> done);

    struct SummarySave {
        bool written = false;
        QString keptAs;  // the name a changed summary.md was kept under
    };
    // Writes an edited summary.md at the path the meeting has when the write's
    // turn comes, so a rename queued before it moves the edit along. A file
    // that changed since the editor read it (`known`) and since these actions
    // last wrote it is kept beside it under a numbered name first, so neither
    // text is lost.
    void saveSummary(const QUuid& id, const QString& text, std::optional<QString> known,
                     std::function<void(SummarySave)> done);

    // What deleting a meeting takes with it, for the confirmation.
    static QString deletionQuestion(const MeetingEntry& meeting);

signals:
    // A rename or deletion finished its file work (tests wait on these).
    void renameFinished(const QUuid& id);
    void removeFinished(const QUuid& id);

private:
    QCoro::Task<void> renameFolder(QUuid id, QString title, QString oldFolder, QString output, QDateTime date);
    QCoro::Task<void> renameSummaryFile(QUuid id, QString title, QString oldPath, QString output);
    QCoro::Task<void> removeFiles(QUuid id, QStringList folders, std::optional<QString> file);
    QCoro::Task<void> copyText(std::optional<QString> file, std::optional<MeetingSummary> summary,
                               std::function<void(bool)> done);
    QCoro::Task<void> writeSummary(QUuid id, QString text, std::optional<QString> known,
                                   std::function<void(SummarySave)> done);
    void setTitle(const QUuid& id, const QString& title, const std::function<void(MeetingEntry&)>& more = {});
    void sync(const QString& reason) const;
    MeetingPipelineService* pipeline() const;

    AppState& m_state;
    const MeetingsServices& m_services;
    // summary.md of each meeting as these actions last wrote it (an edit, or
    // a rename's new heading): a file still holding it changed by no one else.
    QHash<QUuid, QString> m_summariesWritten;
};
