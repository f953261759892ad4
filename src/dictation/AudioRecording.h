#pragma once

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

// Why the microphone could not start, with the text shown to the user.
struct RecordingError {
    enum class Kind { noMicrophone, converterFailed, engineSetupTimeout, engineSetupSuperseded, deviceError };
    Kind kind = Kind::noMicrophone;
    QString detail;  // the audio system's own text, for deviceError

    QString userText() const;
};

// The recorder the dictation controller holds: 16 kHz mono float samples from
// the microphone. AudioRecorder is the live one; tests script it.
class AudioRecording {
public:
    virtual ~AudioRecording() = default;

    // Called on the main thread when the recorder gave up after the audio
    // device changed under it; the recording is over.
    std::function<void()> onRecordingInterrupted;

    // Returns once samples flow, or the reason it could not start.
    virtual QCoro::Task<std::optional<RecordingError>> startRecording() = 0;
    // Ends the recording and hands over every sample since the start.
    virtual std::vector<float> stopRecording() = 0;
    virtual bool isRecording() const = 0;
    // 0..1, for the overlay's waveform.
    virtual float currentLevel() const = 0;
    // How many audio blocks have set the level so far. A new count means sound
    // arrived since the last look, even when the level stayed the same (loud
    // speech holds it at 1).
    virtual quint64 levelReadings() const = 0;
};
