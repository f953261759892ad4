#pragma once

#include "dictation/AudioRecording.h"

// A microphone that is always recording, at the level the test sets.
class LevelRecorder final : public AudioRecording {
public:
    QCoro::Task<std::optional<RecordingError>> startRecording() override { co_return std::nullopt; }
    std::vector<float> stopRecording() override { return {}; }
    bool isRecording() const override { return true; }
    float currentLevel() const override { return level; }
    float level = 0;
};
