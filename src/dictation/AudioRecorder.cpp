/*
 * Records the microphone through a MicrophoneCapture into an in-memory buffer and keeps a smoothed
 * input level for display. startRecording opens the capture and waits, with a time-out, for the
 * first block, retrying once on the next input. appendBlock collects every block while a session
 * is open. Device failures and device-list changes are handled on a later event-loop turn by
 * reopenAfterChange, which keeps appending to the same buffer. The generation_ counter, bumped by
 * each start and stop, lets suspended starts and queued reopens see that they have been overtaken
 * and back out.
 */
#include "dictation/AudioRecorder.h"

#include "base/WendleLog.h"
#include "platform/audio/MicrophoneCapture.h"

#include <QAudioDevice>
#include <QCoroSignal>
#include <QPointer>

#include <algorithm>

AudioRecorder::AudioRecorder(Timings timings, QObject* parent)
    : QObject(parent), timings_(timings), capture_(std::make_unique<audio::MicrophoneCapture>())
{
    // Started before the decay timer can fire, since decayLevel compares against its elapsed time.
    monotonic_.start();
    decayTimer_.setInterval(timings_.levelDecayInterval);
    connect(&decayTimer_, &QTimer::timeout, this, [this] { decayLevel(monotonic_.elapsed()); });
    connect(capture_.get(), &audio::MicrophoneCapture::samplesReady, this, &AudioRecorder::appendBlock);
    connect(capture_.get(), &audio::MicrophoneCapture::failed, this,
            [this](const QString& reason) { handleDeviceChange(reason); });
    connect(capture_.get(), &audio::MicrophoneCapture::devicesChanged, this,
            [this] { handleDeviceChange(QStringLiteral("input devices changed")); });
}

AudioRecorder::~AudioRecorder()
{
    capture_->close();
}

void AudioRecorder::setRecording(bool recording)
{
    if (recording_ == recording)
        return;
    recording_ = recording;
    emit isRecordingChanged();
}

void AudioRecorder::setLevel(float level)
{
    if (level_ == level)
        return;
    level_ = level;
    emit currentLevelChanged();
}

QCoro::Task<std::optional<RecordingError>> AudioRecorder::startRecording()
{
    // Taking a new generation here makes any earlier start still waiting for its first block give
    // up with engineSetupSuperseded when it resumes.
    const quint64 generation = ++generation_;
    // A recording flag left set while the capture is closed is cleared, so the start below
    // proceeds instead of reporting success for a dead session.
    if (recording_ && !capture_->isOpen()) {
        WendleLog::log(QStringLiteral("Engine stopped unexpectedly \u2014 resetting stale recording state"));
        setRecording(false);
    }
    // Already recording: the running session and its buffer are left untouched.
    if (recording_)
        co_return std::nullopt;

    // Each new session starts from an empty buffer and a zero block count, which awaitFirstBlock
    // relies on.
    buffer_.clear();
    blocksSeen_ = 0;
    stalledDefault_.clear();
    WendleLog::log(QStringLiteral("Mic permission status: granted (no permission prompt on Linux)"));
    const auto opened = capture_->open();
    switch (opened) {
    case audio::MicrophoneCapture::OpenResult::opened: break;
    case audio::MicrophoneCapture::OpenResult::noDevice:
        co_return RecordingError{RecordingError::Kind::noMicrophone, {}};
    case audio::MicrophoneCapture::OpenResult::unsupportedFormat:
        WendleLog::log(QStringLiteral("Audio converter unavailable: ") + capture_->lastErrorText());
        co_return RecordingError{RecordingError::Kind::converterFailed, {}};
    case audio::MicrophoneCapture::OpenResult::deviceError:
        co_return RecordingError{RecordingError::Kind::deviceError,
                                 QStringLiteral("The microphone could not be opened (%1)").arg(capture_->lastErrorText())};
    }
    const QAudioFormat format = capture_->format();
    WendleLog::log(QStringLiteral("Hardware audio format: %1 Hz, %2 channels, %3 bytes per sample (%4)")
                       .arg(format.sampleRate())
                       .arg(format.channelCount())
                       .arg(format.bytesPerSample())
                       .arg(capture_->deviceDescription()));
    // Set before waiting so that appendBlock accepts the first block; blocks that arrive while no
    // session is open are dropped.
    sessionOpen_ = true;

    // The coroutine may resume after the recorder is destroyed, so members are touched only after
    // self is checked.
    QPointer<AudioRecorder> self(this);
    QCoro::Task<bool> firstBlock = awaitFirstBlock();
    bool flowing = co_await std::move(firstBlock);
    // The generation differs when stopRecording or a newer startRecording ran during the wait.
    if (!self || generation != generation_)
        co_return RecordingError{RecordingError::Kind::engineSetupSuperseded, {}};
    if (!flowing) {
        WendleLog::log(QStringLiteral("Audio engine setup TIMED OUT after %1s \u2014 audio subsystem may be stuck")
                           .arg(timings_.startTimeout.count() / 1000.0, 0, 'f', 1));
        // A default source that opens and never delivers: one more try, on
        // the next input.
        const QAudioDevice stalled = capture_->device();
        const QAudioDevice next = capture_->nextInput(stalled);
        if (next.isNull()) {
            WendleLog::log(QStringLiteral("Default device timed out and no other input available"));
        } else {
            WendleLog::log(QStringLiteral("Default device timed out \u2014 retrying with %1 (%2)")
                               .arg(next.description(), QString::fromUtf8(next.id())));
            if (capture_->open(next) == audio::MicrophoneCapture::OpenResult::opened) {
                // Remembered so that a later device-list change that still reports the stalled
                // input as default does not reopen away from the working one.
                stalledDefault_ = stalled.id();
                // blocksSeen_ is still 0 here, so this waits again for the full time-out.
                QCoro::Task<bool> retried = awaitFirstBlock();
                flowing = co_await std::move(retried);
                if (!self || generation != generation_)
                    co_return RecordingError{RecordingError::Kind::engineSetupSuperseded, {}};
            }
        }
        // Both inputs stayed silent, or the retry failed to open: the session is closed before the
        // time-out is reported.
        if (!flowing) {
            sessionOpen_ = false;
            capture_->close();
            co_return RecordingError{RecordingError::Kind::engineSetupTimeout, {}};
        }
    }
    WendleLog::log(QStringLiteral("Engine started"));
    // Marks now as the last level update, so decay begins only once levelStaleAfter passes without
    // a block.
    lastLevelMs_ = monotonic_.elapsed();
    decayTimer_.start();
    setRecording(true);
    co_return std::nullopt;
}

QCoro::Task<bool> AudioRecorder::awaitFirstBlock()
{
    // Checked first because samplesFlowing fires only for block 1; a block that arrived before the
    // wait would otherwise leave it waiting until the time-out.
    if (blocksSeen_ > 0)
        co_return true;
    const auto flowing = co_await qCoro(this, &AudioRecorder::samplesFlowing, timings_.startTimeout);
    co_return flowing.has_value();
}

std::vector<float> AudioRecorder::stopRecording()
{
    // Invalidates any start still waiting and any reopen already queued.
    ++generation_;
    decayTimer_.stop();
    // Cleared before closing so that any late block is ignored.
    sessionOpen_ = false;
    capture_->close();
    setRecording(false);
    setLevel(0);
    return std::exchange(buffer_, {});
}

void AudioRecorder::appendBlock(const std::vector<float>& samples, float peak, float rms)
{
    if (!sessionOpen_)
        return;
    ++blocksSeen_;
    if (blocksSeen_ <= 3) {
        WendleLog::log(QStringLiteral("Raw input buffer #%1: %2 samples, maxAmp=%3")
                           .arg(blocksSeen_)
                           .arg(samples.size())
                           .arg(double(peak), 0, 'f', 6));
    }
    buffer_.insert(buffer_.end(), samples.begin(), samples.end());
    applyBlockLevel(peak, rms);
    // Only the first block signals, and that is what awaitFirstBlock waits for.
    if (blocksSeen_ == 1)
        emit samplesFlowing();
}

void AudioRecorder::applyBlockLevel(float peak, float rms)
{
    // Peak 0.1 and RMS 0.02 give max(0.4, 0.24) = 0.4, capped at 1.
    const float level = std::min(std::max(peak * 4.0f, rms * 12.0f), 1.0f);
    lastLevelMs_ = monotonic_.elapsed();
    ++levelReadings_;
    // From 0.6, a reading of 0.4 gives 0.3·0.4 + 0.7·0.6 = 0.54; from 0.2, it jumps straight to
    // 0.4.
    setLevel(level > level_ ? level : 0.3f * level + 0.7f * level_);
}

void AudioRecorder::decayLevel(qint64 nowMs)
{
    // Decays only while recording and once no block has come for longer than levelStaleAfter (80
    // ms by default), so a steady stream of blocks leaves the meter to applyBlockLevel.
    if (!recording_ || nowMs - lastLevelMs_ <= timings_.levelStaleAfter.count())
        return;
    // Each tick keeps 85 %, so 0.5 becomes 0.425; at 0.01 or below the level snaps to 0 so the
    // meter settles.
    setLevel(level_ <= 0.01f ? 0.0f : level_ * 0.85f);
}

void AudioRecorder::handleDeviceChange(const QString& why)
{
    // Never inside the failing source's own signal: reopening there would
    // delete the source under its emitter.
    QPointer<AudioRecorder> self(this);
    // The queued reopen is dropped if a stop or a new start changes the generation before it runs.
    const quint64 generation = generation_;
    QMetaObject::invokeMethod(this, [self, why, generation] {
        if (self && self->generation_ == generation)
            self->reopenAfterChange(why);
    }, Qt::QueuedConnection);
}

void AudioRecorder::reopenAfterChange(const QString& why)
{
    // After stopRecording or a failed start there is no session to reopen.
    if (!sessionOpen_)
        return;
    // Reopen only when the input we record from is no longer the default one
    // or stopped delivering; other device-list changes leave it alone, and so
    // does a default that is still the one that stalled at the start.
    const QByteArray defaultInput = audio::MicrophoneCapture::defaultInput().id();
    const bool keep = capture_->isOpen() && why == QLatin1String("input devices changed")
        && (capture_->device().id() == defaultInput || (!stalledDefault_.isEmpty() && defaultInput == stalledDefault_));
    if (keep)
        return;
    WendleLog::log(QStringLiteral("Audio engine config changed (") + why + QLatin1Char(')'));
    setLevel(0);
    stalledDefault_.clear();
    const QAudioDevice failing = capture_->device();
    // First tries a plain open, as startRecording does; samples from it continue the same buffer.
    if (capture_->open() == audio::MicrophoneCapture::OpenResult::opened) {
        WendleLog::log(QStringLiteral("Engine resumed after config change"));
        return;
    }
    const QString defaultError = capture_->lastErrorText();
    // Falls back to the input after the one that failed, keeping the first attempt's error for the
    // log.
    const QAudioDevice next = capture_->nextInput(failing);
    if (!next.isNull() && capture_->open(next) == audio::MicrophoneCapture::OpenResult::opened) {
        WendleLog::log(QStringLiteral("Engine resumed on the next input, %1 (%2), after: %3")
                           .arg(next.description(), QString::fromUtf8(next.id()), defaultError));
        return;
    }
    WendleLog::log(QStringLiteral("Engine resume FAILED: ") + capture_->lastErrorText());
    // The samples recorded so far stay in buffer_ for a later stopRecording; only the session
    // ends.
    sessionOpen_ = false;
    capture_->close();
    decayTimer_.stop();
    setRecording(false);
    QPointer<AudioRecorder> self(this);
    // The owner's callback runs from the event loop after this method returns, and only if the
    // recorder still exists and a callback is set.
    QMetaObject::invokeMethod(this, [self] {
        if (self && self->onRecordingInterrupted)
            self->onRecordingInterrupted();
    }, Qt::QueuedConnection);
}
