#pragma once

#include "dictation/AudioRecording.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <memory>

namespace audio {
class MicrophoneCapture;
}

struct AudioRecorderTimings {
    std::chrono::milliseconds startTimeout{5000};
    std::chrono::milliseconds levelDecayInterval{50};
    std::chrono::milliseconds levelStaleAfter{80};
};

// The live microphone recorder: the default input, mixed down and converted
// to 16 kHz mono float, kept in memory until the recording stops. Survives a
// change of the default input by reopening on the new one and appending to
// the same recording. Everything runs on the thread that owns it (the main
// thread); Qt delivers the audio blocks there.
class AudioRecorder final : public QObject, public AudioRecording {
    Q_OBJECT
    Q_PROPERTY(float currentLevel READ currentLevel NOTIFY currentLevelChanged)
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY isRecordingChanged)
public:
    using Timings = AudioRecorderTimings;

    explicit AudioRecorder(Timings timings = {}, QObject* parent = nullptr);
    ~AudioRecorder() override;

    QCoro::Task<std::optional<RecordingError>> startRecording() override;
    std::vector<float> stopRecording() override;
    bool isRecording() const override { return recording_; }
    float currentLevel() const override { return level_; }
    quint64 levelReadings() const override { return levelReadings_; }

    // A level from one audio block: louder lifts at once, quieter moves 30 %
    // of the way down.
    void applyBlockLevel(float peak, float rms);
    // One tick of the decay timer, with the monotonic time in milliseconds.
    void decayLevel(qint64 nowMs);

signals:
    void currentLevelChanged();
    void isRecordingChanged();
    // The first block of a new session arrived.
    void samplesFlowing();

private:
    void appendBlock(const std::vector<float>& samples, float peak, float rms);
    void handleDeviceChange(const QString& why);
    void reopenAfterChange(const QString& why);
    // True once the open input delivered its first block, false when it
    // stayed silent for the start time-out.
    QCoro::Task<bool> awaitFirstBlock();
    void setRecording(bool recording);
    void setLevel(float level);

    Timings timings_;
    std::unique_ptr<audio::MicrophoneCapture> capture_;
    std::vector<float> buffer_;
    int blocksSeen_ = 0;
    // The default input that stalled at the start while the next one records.
    QByteArray stalledDefault_;
    bool sessionOpen_ = false;
    bool recording_ = false;
    float level_ = 0;
    quint64 levelReadings_ = 0;
    qint64 lastLevelMs_ = 0;
    quint64 generation_ = 0;
    QTimer decayTimer_;
    QElapsedTimer monotonic_;
};
