/*
 * Splits a sample count into overlapping windows whose starts step by whole frames.
 */
#include "engines/parakeet/AudioWindows.h"

#include <algorithm>

namespace wendle::parakeet {

std::vector<AudioWindow> audioWindows(std::size_t samples, std::size_t window, std::size_t overlap,
                                      std::size_t frameSamples)
{
    // E.g. 100 samples, window 40, overlap 10, frame 8: step 24, starts 0, 24, 48 and 72, the last
    // 28 long.
    const std::size_t step = window > overlap ? (window - overlap) / frameSamples * frameSamples : 0;
    if (samples <= window || step == 0)
        return {AudioWindow{0, samples, 0}};
    std::vector<AudioWindow> windows;
    for (std::size_t start = 0;; start += step) {
        const std::size_t length = std::min(window, samples - start);
        windows.push_back(AudioWindow{start, length, int(start / frameSamples)});
        if (start + length >= samples)
            break;
    }
    return windows;
}

}  // namespace wendle::parakeet
