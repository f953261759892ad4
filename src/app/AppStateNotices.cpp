// The notices that follow the state they speak of: each goes by itself once
// that state has moved on, so what the user reads is still true.
#include "app/AppState.h"

#include "base/WendleLog.h"

#include <QFileInfo>
#include <QFileSystemWatcher>

#include <algorithm>

void AppState::setDictationFailureNotice(const QString& text)
{
    setLastError(text);
    m_lastErrorSubject = NoticeSubject::dictation;
}

void AppState::setMissingKeyNotice(const QString& text, CloudTranscriptionProvider provider)
{
    setLastError(text);
    m_lastErrorSubject = NoticeSubject::missingKey;
    m_lastErrorProvider = provider;
}

void AppState::retireNotice(NoticeSubject subject)
{
    if (m_lastErrorSubject == subject)
        setLastError(std::nullopt);
}

void AppState::dictationClipsRemoved()
{
    setDictationAudioStorageVersion(m_dictationAudioStorageVersion + 1);
    if (!m_services.hasDictationClip)
        return;
    const auto clipGone = [this](const TranscriptionEntry& entry) {
        return entry.isFailed() && !m_services.hasDictationClip(entry.id);
    };
    const auto gone = std::count_if(m_transcriptionHistory.cbegin(), m_transcriptionHistory.cend(), clipGone);
    if (gone == 0)
        return;
    modifyTranscriptionHistory([&clipGone](QList<TranscriptionEntry>& history) { history.removeIf(clipGone); });
    WendleLog::log(QStringLiteral("[History] removed %1 failed dictation(s) whose recording is gone").arg(gone));
}

void AppState::watchSetupFailureFile()
{
    const QString& path = m_modelSetupState.blockingFile();
    if (path.isEmpty()) {
        m_setupFileWatch.reset();
        return;
    }
    if (m_setupFileWatch && m_setupFileWatch->files().contains(path))
        return;
    const auto settleIfGone = [this, path] {
        if (QFileInfo::exists(path) || m_modelSetupState.blockingFile() != path)
            return;
        // The failure said to remove this file: done, so it no longer holds.
        WendleLog::log(QStringLiteral("[Models] the refused file ") + path
                       + QStringLiteral(" was removed; the set-up failure no longer applies"));
        setModelSetupState(ModelSetupState::idle());
    };
    if (!QFileInfo::exists(path)) {
        QMetaObject::invokeMethod(this, settleIfGone, Qt::QueuedConnection);
        return;
    }
    m_setupFileWatch = std::make_unique<QFileSystemWatcher>(QStringList{path});
    // A removal ends the watch of the file; the folder's change covers a
    // rename away as well. Queued: settling drops the watcher that signals.
    m_setupFileWatch->addPath(QFileInfo(path).absolutePath());
    connect(m_setupFileWatch.get(), &QFileSystemWatcher::fileChanged, this, settleIfGone, Qt::QueuedConnection);
    connect(m_setupFileWatch.get(), &QFileSystemWatcher::directoryChanged, this, settleIfGone, Qt::QueuedConnection);
}
