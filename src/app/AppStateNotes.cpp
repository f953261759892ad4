// Notes: one JSON file per note in the output folder, edits saved debounced
// per note, every write or deletion followed by a drive-sync request.
#include "app/AppState.h"
#include "base/AtomicFile.h"

#include "base/WendleLog.h"
#include "base/records/JsonValues.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTimer>

#include <algorithm>

namespace {

// Sorts on updatedAt, latest first. The sort is stable, so notes with equal timestamps keep the
// order they already had. For example, a note just prepended by addNote stays ahead of an older
// note that has the same time.
void sortNewestFirst(QList<NoteEntry>& notes)
{
    std::stable_sort(notes.begin(), notes.end(),
                     [](const NoteEntry& a, const NoteEntry& b) { return a.updatedAt > b.updatedAt; });
}

// The file name is the note's id text plus ".json". writeNoteFile and deleteNoteFromDisk rebuild
// the same name from the id, and loadNotesFromDisk picks files by that suffix.
QString noteFileName(const QUuid& id)
{
    return wendle::json::uuidText(id) + QStringLiteral(".json");
}

// This key names the note's pending write in m_unsaved. removeNote drops it, and loadNotesFromDisk
// asks whether it is still held.
QString noteSaveKey(const QUuid& id)
{
    return QStringLiteral("note:") + wendle::json::uuidText(id);
}

}  // namespace

// Every call runs mkpath, so each caller gets a folder that exists whenever mkpath succeeds. A
// failed mkpath is not reported here.
QString AppState::notesDirectory()
{
    const QString dir = QDir(summaryDirectory()).filePath(QStringLiteral("Notes/default"));
    QDir().mkpath(dir);
    return dir;
}

void AppState::addNote(const NoteEntry& note)
{
    // The new note goes first and is written at once, not through the debounce timer.
    modifyNotes([&](QList<NoteEntry>& notes) { notes.prepend(note); });
    setActiveNoteId(note.id);
    saveNoteToDisk(note);
}

void AppState::updateNote(const QUuid& noteId, const std::function<void(NoteEntry&)>& update)
{
    // A copy: callers often pass the id of a note in m_notes, which the
    // update replaces.
    const QUuid id = noteId;
    // The update runs on a copy, so m_notes is replaced in one step and notesChanged fires once.
    QList<NoteEntry> working = m_notes;
    const auto it = std::find_if(working.begin(), working.end(), [&](const NoteEntry& n) { return n.id == id; });
    if (it == working.end())
        return;
    const QDateTime before = it->updatedAt;
    update(*it);
    // The list is re-sorted only when the update touched updatedAt. Otherwise the order stays as
    // it was.
    if (it->updatedAt != before)
        sortNewestFirst(working);
    modifyNotes([&](QList<NoteEntry>& notes) { notes = std::move(working); });
    // The disk write is deferred; repeated edits within m_timing.noteSave collapse into one write.
    scheduleNoteSave(id);
}

void AppState::scheduleNoteSave(const QUuid& id)
{
    // Each new edit cancels the previous timer for this note. For example, three edits 100 ms
    // apart with a longer interval give one write, after the last edit.
    if (QTimer* old = m_noteSaveTasks.take(id)) {
        old->stop();
        old->deleteLater();
    }
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [this, id, timer] {
        // The note is looked up when the timer fires, so the latest in-memory version is written.
        // A note already gone from the list is not written.
        const auto note = std::find_if(m_notes.cbegin(), m_notes.cend(), [&](const NoteEntry& n) { return n.id == id; });
        if (note == m_notes.cend())
            return;
        saveNoteToDisk(*note);
        // The entry is removed only if it still points to this timer, so a newer timer for the
        // same id is not dropped.
        if (m_noteSaveTasks.value(id) == timer)
            m_noteSaveTasks.remove(id);
        timer->deleteLater();
    });
    m_noteSaveTasks.insert(id, timer);
    timer->start(m_timing.noteSave);
}

bool AppState::saveNoteToDisk(const NoteEntry& note)
{
    const QUuid id = note.id;
    // A retry writes the note as it is by then.
    return m_unsaved->save(noteSaveKey(id), QStringLiteral("notes"), [this, id, copy = note]() -> std::optional<QString> {
        const auto held = std::find_if(m_notes.cbegin(), m_notes.cend(), [&](const NoteEntry& n) { return n.id == id; });
        return writeNoteFile(held != m_notes.cend() ? *held : copy);
    });
}

std::optional<QString> AppState::writeNoteFile(const NoteEntry& note)
{
    const QString path = QDir(notesDirectory()).filePath(noteFileName(note.id));
    QString error;
    const std::optional<QByteArray> data = wendle::json::encode(note.toJson(), &error);
    // If encoding fails, the error is logged and std::nullopt is returned; nothing is written and
    // no sync is queued.
    if (!data) {
        WendleLog::log(QStringLiteral("[AppState] Failed to encode note ") + wendle::json::uuidText(note.id) +
                       QStringLiteral(": ") + error);
        return std::nullopt;
    }
    if (const std::optional<QString> failure = writeFileAtomically(path, *data)) {
        // The earlier version of the file, if any, is left in place; no sync
        // is asked for a save that did not happen.
        WendleLog::log(QStringLiteral("[AppState] Failed to write note ") + path + QStringLiteral(": ") + *failure);
        return failure;
    }
    if (m_services.queueDriveSync)
        QMetaObject::invokeMethod(this, [this] { m_services.queueDriveSync(QStringLiteral("note_saved")); }, Qt::QueuedConnection);
    return std::nullopt;
}

void AppState::deleteNoteFromDisk(const NoteEntry& note)
{
    // The result of remove is ignored. A sync is still queued even if there was no file.
    QFile::remove(QDir(notesDirectory()).filePath(noteFileName(note.id)));
    if (m_services.queueDriveSync)
        QMetaObject::invokeMethod(this, [this] { m_services.queueDriveSync(QStringLiteral("note_deleted")); }, Qt::QueuedConnection);
}

void AppState::removeNote(const QUuid& id)
{
    // The pending debounce timer is stopped before the file goes, so it cannot write the note
    // back.
    if (QTimer* pending = m_noteSaveTasks.take(id)) {
        pending->stop();
        pending->deleteLater();
    }
    const auto note = std::find_if(m_notes.cbegin(), m_notes.cend(), [&](const NoteEntry& n) { return n.id == id; });
    if (note == m_notes.cend())
        return;
    // Dropping the held retry keeps it from recreating the deleted file.
    m_unsaved->drop(noteSaveKey(id));
    deleteNoteFromDisk(*note);
    modifyNotes([&](QList<NoteEntry>& notes) { notes.removeIf([&](const NoteEntry& n) { return n.id == id; }); });
    if (m_activeNoteId == id)
        setActiveNoteId(std::nullopt);
}

void AppState::loadNotesFromDisk()
{
    const QDir dir(notesDirectory());
    if (!dir.exists())
        return;
    QList<NoteEntry> loaded;
    // Hidden and system files are listed too. The name order does not matter, because the list is
    // sorted by time at the end.
    const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo& info : entries) {
        if (info.suffix() != QLatin1String("json"))
            continue;
        QFile file(info.filePath());
        // Files that cannot be opened, or whose JSON does not decode into a note, are skipped
        // without a log.
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const wendle::Decoded<NoteEntry> note = NoteEntry::fromJson(QJsonDocument::fromJson(file.readAll()).object());
        if (note)
            loaded.append(note.value());
    }
    // A note whose save is held is newer in memory than on disk (or not
    // there at all): the held retry writes what the list holds, so the list
    // keeps it.
    for (const NoteEntry& note : std::as_const(m_notes)) {
        if (!m_unsaved->holds(noteSaveKey(note.id)))
            continue;
        // Any disk copy of a held note is replaced by the in-memory one, or the in-memory note is
        // added if it has no file yet.
        loaded.removeIf([&](const NoteEntry& n) { return n.id == note.id; });
        loaded.append(note);
    }
    sortNewestFirst(loaded);
    // The whole list is replaced by what was read, plus the held notes.
    modifyNotes([&](QList<NoteEntry>& notes) { notes = std::move(loaded); });
}
