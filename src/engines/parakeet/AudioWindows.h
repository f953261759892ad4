#pragma once

#include <cstddef>
#include <vector>

namespace wendle::parakeet {

// A stretch of long audio processed on its own, so memory stays bounded.
struct AudioWindow {
    std::size_t start = 0;   // first sample
    std::size_t length = 0;  // samples
    int firstFrame = 0;      // its first encoder frame in the whole audio
};

// Windows of `window` samples overlapping by `overlap`, each starting on a
// whole encoder frame (`frameSamples` samples) so frames line up across
// windows; the last one ends with the audio. One window when the audio fits.
std::vector<AudioWindow> audioWindows(std::size_t samples, std::size_t window, std::size_t overlap,
                                      std::size_t frameSamples);

}  // namespace wendle::parakeet
