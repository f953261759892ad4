/*
 * Shows whether dictation clips are kept, how many exist and how much disk they use, and puts
 * turning retention off or purging all clips behind a confirmation. Statistics are read on the
 * private pool m_jobs and handed back to the main thread through a queued call, then stored by
 * setStats. Turning retention off first reads fresh figures and asks only when clips exist. The
 * confirm methods close the prompt and leave the deletion to AppState or the store, whose storage
 * version signal then triggers refresh.
 */
#include "ui/settings/AudioHistoryModel.h"

#include "app/AppState.h"
#include "dictation/DictationAudioStore.h"
#include "models/records/ByteCountText.h"

#include <QCoreApplication>
#include <QThreadPool>

AudioHistoryModel::AudioHistoryModel(AppState& state, DictationAudioStore* clips, QObject* parent)
    : QObject(parent)
    , m_state(&state)
    , m_clips(clips)
{
    connect(&state, &AppState::retainDictationAudioChanged, this, &AudioHistoryModel::retainChanged);
    // The state raises the version once a purge has finished, so the figures
    // read then never count clips that were about to go.
    connect(&state, &AppState::dictationAudioStorageVersionChanged, this, &AudioHistoryModel::refresh);
    // Reads the figures once at construction, so the card does not show zero until the first
    // storage change.
    refresh();
}

bool AudioHistoryModel::retain() const { return m_state && m_state->retainDictationAudio(); }

QString AudioHistoryModel::clips(int count)
{
    // Example: 1 gives "1 clip"; 0 and 2 give "0 clips" and "2 clips".
    return QString::number(count) + (count == 1 ? QStringLiteral(" clip") : QStringLiteral(" clips"));
}

QString AudioHistoryModel::size() const
{
    // Formats m_bytes with units ranging from kilobytes up to gigabytes.
    return fileSizeText(m_bytes, ByteUnit::kilobytes, ByteUnit::gigabytes);
}

QString AudioHistoryModel::statsText() const { return clips(m_count) + QStringLiteral(" \u00b7 ") + size(); }

QString AudioHistoryModel::disableMessage() const
{
    return QStringLiteral("Existing audio (") + size()
        + QStringLiteral(") will be deleted. Future dictations won't be saved.");
}

QString AudioHistoryModel::disableButton() const { return QStringLiteral("Stop and delete ") + clips(m_count); }

QString AudioHistoryModel::purgeMessage() const
{
    return QStringLiteral("This removes ") + size()
        + QStringLiteral(" from disk. Transcription text in History stays intact.");
}

QString AudioHistoryModel::purgeButton() const { return QStringLiteral("Delete ") + clips(m_count); }

void AudioHistoryModel::setRetain(bool on)
{
    if (!m_state)
        return;
    // Turning retention on needs no confirmation and is written at once.
    if (on) {
        m_state->setRetainDictationAudio(true);
        return;
    }
    // Fresh figures are read before deciding, so the choice does not rest on counts that may be
    // stale.
    readStats([this](Stats stats) {
        setStats(stats);
        // With no clips there is nothing to delete, so retention turns off without asking.
        if (stats.count < 1) {
            m_state->setRetainDictationAudio(false);
            return;
        }
        m_confirmingDisable = true;
        emit confirmationChanged();
        // The switch keeps showing on until the user confirms.
        emit retainChanged();
    });
}

void AudioHistoryModel::confirmDisable()
{
    // Both confirmation flags are cleared first, so the prompt closes before the state starts
    // deleting.
    cancelConfirmation();
    // The state deletes the clips and then raises the storage version, which
    // refreshes the figures here.
    if (m_state)
        m_state->setRetainDictationAudio(false);
}

void AudioHistoryModel::askPurge()
{
    m_confirmingPurge = true;
    emit confirmationChanged();
}

void AudioHistoryModel::confirmPurge()
{
    cancelConfirmation();
    if (!m_clips)
        return;
    // Copied into locals so the job captures the store and a guarded state pointer rather than
    // this; the store is used off the main thread.
    DictationAudioStore* clips = m_clips;
    QPointer<AppState> state = m_state;
    m_jobs.start([clips, state] {
        clips->purgeAll();
        // dictationClipsRemoved is queued to the main thread through the application object, and
        // skipped if the state was destroyed meanwhile.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [state] {
                if (!state)
                    return;
                state->dictationClipsRemoved();
            },
            Qt::QueuedConnection);
    });
}

void AudioHistoryModel::cancelConfirmation()
{
    // Nothing is emitted when no prompt is open. retainChanged also fires, so a switch held on
    // during the disable prompt re-reads the real setting.
    if (!m_confirmingDisable && !m_confirmingPurge)
        return;
    m_confirmingDisable = false;
    m_confirmingPurge = false;
    emit confirmationChanged();
    emit retainChanged();
}

void AudioHistoryModel::refresh()
{
    readStats([this](Stats stats) { setStats(stats); });
}

void AudioHistoryModel::readStats(std::function<void(Stats)> done)
{
    // Without a store, the callback runs at once with zero counts.
    if (!m_clips) {
        done(Stats{});
        return;
    }
    DictationAudioStore* clips = m_clips;
    QPointer<AudioHistoryModel> self(this);
    m_jobs.start([clips, self, done = std::move(done)] {
        const DictationAudioStore::Stats read = clips->storageStats();
        const Stats stats{read.count, read.bytes};
        // The model may be destroyed while the job runs; the QPointer check then drops the result,
        // so done never reaches a deleted model.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, done, stats] {
                if (self)
                    done(stats);
            },
            Qt::QueuedConnection);
    });
}

void AudioHistoryModel::setStats(Stats stats)
{
    m_count = stats.count;
    m_bytes = stats.bytes;
    emit statsChanged();
}
