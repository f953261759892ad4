// Writing the record lists and the dictionary back, at once or debounced.
#include "app/AppState.h"

#include "base/WendleLog.h"
#include "base/records/JsonValues.h"

#include <QTimer>

// Encodes the value and passes the bytes, or the encoder's error text, on to saveEncoded.
std::optional<QString> AppState::saveJson(const QString& key, const QJsonValue& value, const QString& label)
{
    QString error;
    const std::optional<QByteArray> data = wendle::json::encode(value, &error);
    return saveEncoded(key, data, error, label);
}

// Returns nullopt when the bytes were written, and also when they could not be encoded (that case
// is logged and the store is left untouched). The store's lastWriteError text is returned only
// when the write itself failed.
std::optional<QString> AppState::saveEncoded(const QString& key, const std::optional<QByteArray>& data,
                                             const QString& error, const QString& label)
{
    if (!data) {
        // The stored value stays as it was; the next change tries again.
        WendleLog::log(QStringLiteral("[AppState] Failed to encode ") + label + QStringLiteral(", kept the stored copy: ") +
                       error);
        return std::nullopt;
    }
    if (m_store->setData(key, *data))
        return std::nullopt;
    return m_store->lastWriteError();
}

// The write callback runs inside the closure handed to m_unsaved and returns true on success; a
// false result becomes the store's lastWriteError.
void AppState::saveSetting(const QString& key, std::function<bool(DefaultsStore&, const QString&)> write)
{
    m_unsaved->save(key, QStringLiteral("settings"), [this, key, write = std::move(write)]() -> std::optional<QString> {
        if (write(*m_store, key))
            return std::nullopt;
        return m_store->lastWriteError();
    });
}

void AppState::saveTranscriptionHistory()
{
    // Each retry writes the whole history held by then.
    m_unsaved->save(QStringLiteral("transcriptionHistory"), QStringLiteral("dictation history"), [this] {
        return saveJson(QStringLiteral("transcriptionHistory"), wendle::json::encodeList(m_transcriptionHistory),
                        QStringLiteral("transcription history"));
    });
}

void AppState::saveFileTranscriptionsNow()
{
    // Stopping the debounce timer first cancels the pending delayed save, because this call writes
    // the same list immediately.
    m_fileTranscriptionSaveTimer->stop();
    m_unsaved->save(QStringLiteral("fileTranscriptions"), QStringLiteral("transcriptions"), [this] {
        // Saved after every finished chunk of a running job: only the entries
        // that changed since the last save are encoded again.
        QString error;
        const std::optional<QByteArray> data = m_fileTranscriptionEncoder.encode(m_fileTranscriptions, &error);
        return saveEncoded(QStringLiteral("fileTranscriptions"), data, error, QStringLiteral("file transcriptions"));
    });
}

void AppState::scheduleFileTranscriptionSave()
{
    // QTimer::start restarts a running timer, so repeated calls push the save back. The delay is
    // chosen from the statuses at the moment of the call.
    m_fileTranscriptionSaveTimer->start(fileTranscriptionSaveDelay());
}

void AppState::saveMeetings()
{
    // As in saveFileTranscriptionsNow, a pending delayed meeting save is cancelled because this
    // call writes now.
    m_meetingSaveTimer->stop();
    m_unsaved->save(QStringLiteral("meetings"), QStringLiteral("meetings"), [this] {
        return saveJson(QStringLiteral("meetings"), wendle::json::encodeList(m_meetings), QStringLiteral("meetings"));
    });
}

void AppState::scheduleMeetingSave()
{
    m_meetingSaveTimer->start(meetingSaveDelay());
}

std::chrono::milliseconds AppState::meetingSaveDelay() const
{
    // One recording or processing meeting is enough to select busySave; otherwise quietSave
    // applies.
    for (const MeetingEntry& m : m_meetings) {
        if (m.status.isRecording() || m.status.isProcessing())
            return m_timing.busySave;
    }
    return m_timing.quietSave;
}

std::chrono::milliseconds AppState::fileTranscriptionSaveDelay() const
{
    using S = FileTranscriptionStatus;
    for (const FileTranscriptionEntry& e : m_fileTranscriptions) {
        // Downloading, Processing and Analyzing count as busy. Queued, Diarizing and the other
        // states use quietSave.
        if (e.status.is<S::Downloading>() || e.status.is<S::Processing>() || e.status.is<S::Analyzing>())
            return m_timing.busySave;
    }
    return m_timing.quietSave;
}

void AppState::saveDictionary()
{
    m_unsaved->save(QStringLiteral("personalDictionary"), QStringLiteral("personal dictionary"),
                    [this]() -> std::optional<QString> {
                        const std::optional<PersonalDictionaryFileError> error =
                            m_personalDictionary.save(m_personalDictionaryPath);
                        if (!error)
                            return std::nullopt;
                        WendleLog::log(QStringLiteral("[AppState] Failed to save the personal dictionary: ") +
                                       error->message);
                        return error->message;
                    });
    // Cached prompt tokens are dropped on every dictionary save, whether or not the write
    // succeeded.
    if (m_cachedPromptTokens)
        setCachedPromptTokens(std::nullopt);
    if (m_services.reconfigureVocabularyBiasing) {
        // Queued, so the reconfiguration runs from the event loop after this method returns rather
        // than inside the caller's stack.
        QMetaObject::invokeMethod(
            this, [this] { m_services.reconfigureVocabularyBiasing(m_personalDictionary); }, Qt::QueuedConnection);
    }
}

void AppState::saveGoogleDriveSyncConfig()
{
    m_unsaved->save(QStringLiteral("googleDriveSync"), QStringLiteral("Google Drive settings"), [this] {
        return saveJson(QStringLiteral("googleDriveSync"), m_googleDriveSync.toJson(),
                        QStringLiteral("Google Drive sync config"));
    });
}

void AppState::saveGoogleDriveSyncManifest()
{
    m_unsaved->save(QStringLiteral("googleDriveSyncManifest"), QStringLiteral("Google Drive sync state"), [this] {
        // The manifest is assembled from the three members when the closure runs, so a retry
        // writes the state as it is then.
        const GoogleDriveSyncManifestStorage manifest{m_googleDriveSyncedFiles, m_googleDriveSyncedFolders,
                                                      m_googleDriveSyncManifestRoot};
        return saveJson(QStringLiteral("googleDriveSyncManifest"), manifest.toJson(),
                        QStringLiteral("Google Drive sync manifest"));
    });
}

bool AppState::hasPendingSaves() const
{
    // True while either debounce timer runs or a note still has a save timer. Writes held in
    // m_unsaved are not counted.
    return m_meetingSaveTimer->isActive() || m_fileTranscriptionSaveTimer->isActive() || !m_noteSaveTasks.isEmpty();
}

void AppState::flushPendingSaves()
{
    // What a full disk kept back gets one more try before the app goes.
    m_unsaved->retryNow();
    if (m_meetingSaveTimer->isActive())
        saveMeetings();
    if (m_fileTranscriptionSaveTimer->isActive())
        saveFileTranscriptionsNow();
    // The keys are copied first because take removes each timer from the map during the loop.
    const QList<QUuid> pendingNotes = m_noteSaveTasks.keys();
    for (const QUuid& id : pendingNotes) {
        QTimer* timer = m_noteSaveTasks.take(id);
        timer->stop();
        timer->deleteLater();
        // A note id with no matching note only has its timer discarded; nothing is written for it.
        for (const NoteEntry& note : std::as_const(m_notes)) {
            if (note.id == id) {
                saveNoteToDisk(note);
                break;
            }
        }
    }
    // Whatever is still unsaved after these attempts is only logged, by label.
    if (!m_unsaved->isEmpty())
        WendleLog::log(QStringLiteral("[Saving] still not saved: ") + m_unsaved->unsavedRecords().join(QStringLiteral(", ")));
}
