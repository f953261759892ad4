#pragma once

#include "engines/parakeet/EncoderWeights.h"
#include "engines/parakeet/ModelConfig.h"

#include <span>
#include <vector>

namespace wendle::whisper {
class ThreadPool;
}

namespace wendle::parakeet {

// The features the encoder reads, frame-major: value(frame, bin) =
// data[frame * bins + bin].
struct Features {
    int frames = 0;
    int bins = 0;
    std::vector<float> data;
    // The frames the clip's whole hops make; the encoder treats those after
    // them as padding, as the model was trained to. Zero: all are the clip's.
    int clipFrames = 0;
};

// NeMo's log-mel front end for 16 kHz samples: pre-emphasis, a centred STFT
// with zero padding and the stored window (centred in the FFT), the power
// spectrum through the stored mel filter bank, log(x + guard), then each
// mel bin normalised to zero mean and unit (sample) deviation over the
// clip's whole hops. The frame past them (the STFT's last, half outside the
// clip) is zero. No dither: the same audio always gives the same text.
// With a pool the frames and the bins are split over its threads (the same
// values to the bit).
Features computeFeatures(std::span<const float> samples, const FrontEndConfig& config, const FrontEndWeights& weights,
                         whisper::ThreadPool* pool = nullptr);

}  // namespace wendle::parakeet
