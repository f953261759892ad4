/*
 * Migrates meeting files from the flat layout into per-meeting folders. migrateFlatFilesIfNeeded
 * scans the top level of the meetings directory for regular files named by a meeting id plus a
 * known suffix. It moves each into the id's folder under a fixed name, and deletes it instead when
 * that folder already holds the file. reconcileStoredPaths then rewrites each stored audio,
 * transcript or diarized location whose file is gone to the same-named file in the folder, if that
 * exists. Reconciliation looks only inside the folders, so it finds files the migration has
 * already moved.
 */
#include "meetings/MeetingsStorageMigration.h"

#include "app/AppState.h"
#include "base/WendleLog.h"
#include "base/records/JsonValues.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <optional>

namespace MeetingsStorageMigration {
namespace {

const QString kLog = QStringLiteral("[MeetingsMigration] ");

// The id text cut from a flat filename and the name the file takes inside its meeting folder.
struct FlatName {
    QString uuid;
    QString destName;
};

// The first rule whose suffix matches decides: the name must then be exactly the id's 36
// characters plus the suffix (e.g. 36 + 4 = 40 for ".wav"), otherwise nullopt with no later rule
// tried.
std::optional<FlatName> parseFlatFilename(const QString& name)
{
    struct Rule {
        const char* suffix;
        qsizetype length;
        const char* destName;
    };
    static const Rule rules[] = {
        {".wav", 40, "audio.wav"},
        {".txt", 40, "transcript.txt"},
        {"-timestamped.json", 53, "timestamped.json"},
        {"-diarized.json", 50, "diarized.json"},
    };
    for (const Rule& rule : rules) {
        const QString suffix = QString::fromLatin1(rule.suffix);
        if (name.endsWith(suffix))
            return name.size() == rule.length ? std::optional<FlatName>(FlatName{name.chopped(suffix.size()),
                                                                                 QString::fromLatin1(rule.destName)})
                                              : std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

QSet<QUuid> migrateFlatFilesIfNeeded()
{
    const QDir root(AppState::meetingsDirectory());
    QSet<QUuid> migrated;
    int moved = 0;
    const QFileInfoList entries = root.entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::NoSort);
    for (const QFileInfo& entry : entries) {
        // Symbolic links are skipped and left in place.
        if (!entry.isFile() || entry.isSymLink())
            continue;
        const std::optional<FlatName> parsed = parseFlatFilename(entry.fileName());
        if (!parsed)
            continue;
        const QUuid id = QUuid::fromString(parsed->uuid);
        // A prefix of the right length that is not an id, or is the null id, is ignored.
        if (id.isNull())
            continue;
        // The folder is named by uuidText of the parsed id, not by the filename's own spelling of
        // it.
        const QString folder = root.filePath(wendle::json::uuidText(id));
        const QString failure = kLog + QStringLiteral("failed to move ") + entry.fileName() + QStringLiteral(": ");
        if (!QDir().mkpath(folder)) {
            WendleLog::log(failure + QStringLiteral("couldn't create ") + folder);
            continue;
        }
        const QString destination = QDir(folder).filePath(parsed->destName);
        // When the folder already has the file, the folder copy wins and the flat copy is deleted;
        // this does not count as a migration.
        if (QFileInfo::exists(destination)) {
            QFile flat(entry.filePath());
            if (flat.remove())
                WendleLog::log(kLog + QStringLiteral("dropped orphan flat ") + entry.fileName()
                               + QStringLiteral(" (subfolder version exists)"));
            else
                WendleLog::log(failure + flat.errorString());
            continue;
        }
        QFile flat(entry.filePath());
        // rename moves the file; a failed move is logged and the flat file stays for the next
        // launch.
        if (flat.rename(destination)) {
            ++moved;
            migrated.insert(id);
        } else {
            WendleLog::log(failure + flat.errorString());
        }
    }
    if (moved > 0)
        WendleLog::log(kLog + QStringLiteral("migrated %1 flat file(s) covering %2 meeting(s)").arg(moved).arg(migrated.size()));
    return migrated;
}

// For every meeting, points a stored location whose file no longer exists at the same-named file
// in the meeting folder, if that file exists. Repaired entries are written back and a save is
// scheduled.
void reconcileStoredPaths(AppState& appState)
{
    int repairs = 0;
    const qsizetype count = appState.meetings().size();
    // The count is taken once and the live size is rechecked each pass, so the index never runs
    // past the list.
    for (qsizetype i = 0; i < count && i < appState.meetings().size(); ++i) {
        // Taken as a copy because modifyMeetings below replaces the entry in the list.
        const MeetingEntry meeting = appState.meetings().at(i);
        const QDir folder(QDir(AppState::meetingsDirectory()).filePath(wendle::json::uuidText(meeting.id)));
        // Returns nullopt when the stored file still exists or the folder has no candidate.
        // Example: a stored "<id>.wav" that is gone, with "<id>/audio.wav" present, yields the
        // latter's URL.
        const auto repaired = [&folder](const QUrl& stored, const QString& name) -> std::optional<QUrl> {
            const QString candidate = folder.filePath(name);
            if (QFileInfo::exists(stored.toLocalFile()) || !QFileInfo::exists(candidate))
                return std::nullopt;
            return QUrl::fromLocalFile(candidate);
        };
        MeetingEntry updated = meeting;
        int changes = 0;
        // The "/dev/null" marker for a meeting without audio is never replaced.
        if (meeting.audioFilePath.path() != QLatin1String("/dev/null")) {
            if (const auto url = repaired(meeting.audioFilePath, QStringLiteral("audio.wav"))) {
                updated.audioFilePath = *url;
                ++changes;
            }
        }
        if (meeting.transcriptFilePath) {
            if (const auto url = repaired(*meeting.transcriptFilePath, QStringLiteral("transcript.txt"))) {
                updated.transcriptFilePath = *url;
                ++changes;
            }
        }
        if (meeting.diarizedTranscriptFilePath) {
            if (const auto url = repaired(*meeting.diarizedTranscriptFilePath, QStringLiteral("diarized.json"))) {
                updated.diarizedTranscriptFilePath = *url;
                ++changes;
            }
        }
        // Meetings with nothing to repair cause no write and no save.
        if (changes == 0)
            continue;
        repairs += changes;
        // Written back by index, and a save is scheduled once per repaired meeting.
        appState.modifyMeetings([i, &updated](QList<MeetingEntry>& list) { list[i] = updated; });
        appState.scheduleMeetingSave();
    }
    if (repairs > 0)
        WendleLog::log(kLog + QStringLiteral("reconciled %1 stored path(s) to new subfolder layout").arg(repairs));
}

}  // namespace MeetingsStorageMigration
