#pragma once

#include "dictation/AudioRecording.h"

// A microphone that is always recording, at the level the test sets, having
// heard as many blocks as the test counts.
class LevelRecorder final : public AudioRecording {
public:
    QCoro::Task<std::optional<RecordingError>> startRecording() override { co_return std::nullopt; }
    std::vector<float> stopRecording() override { return {}; }
    bool isRecording() const override { return true; }
    float currentLevel() const override { return level; }
    quint64 levelReadings() const override { return readings; }
    float level = 0;
    quint64 readings = 0;
};
