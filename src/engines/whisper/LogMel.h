#pragma once

#include <span>
#include <vector>

namespace wendle::whisper {

class ThreadPool;

inline constexpr int kFftSize = 400;         // 25 ms window
inline constexpr int kHopLength = 160;       // 10 ms hop
inline constexpr int kWindowFrames = 3000;   // frames in one 30 s window
inline constexpr int kWindowSamples = 480000;

// Log-mel spectrogram, mel-major: value(m, frame) = data[m * frames + frame].
struct LogMel {
    int bins = 0;
    int frames = 0;          // includes the 30 s of silence appended at the end
    int contentFrames = 0;   // frames that hold the caller's audio
    std::vector<float> data;
};

// The model's spectrogram of 16 kHz samples: 30 s of silence appended,
// centred STFT with reflection at the start, periodic Hann window, power
// spectrum through the model's filter bank, log10 clamped to 8 below the
// peak and scaled into roughly [-1, 1].
LogMel computeLogMel(std::span<const float> samples, std::span<const float> filters, int bins, int filterBins,
                     ThreadPool& pool);

}  // namespace wendle::whisper
