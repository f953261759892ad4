#pragma once

#include "engines/whisper/TensorType.h"

#include <functional>
#include <string>

namespace wendle::parakeet {

struct ConversionOptions {
    // The type of the large matrices (linear layers, pointwise convolutions,
    // the LSTM); vectors and small convolutions stay in f32. Rows too short
    // for a block type fall back to f16.
    whisper::TensorType matrixType = whisper::TensorType::F16;
};

// Converts a .nemo checkpoint into our own model file at `outPath`: checks
// every tensor against the configuration, folds each conformer block's batch
// norm into its depthwise convolution, sums the LSTM's two biases and
// reshapes pointwise convolutions into matrices. The checkpoint's weights
// are unpacked next to `outPath` and removed afterwards. `progress` gets
// 0..1. Throws EngineError naming the file and the tensor at fault; nothing
// is left at `outPath` then.
void convertNemo(const std::string& nemoPath, const std::string& outPath, const ConversionOptions& options = {},
                 const std::function<void(double)>& progress = {});

}  // namespace wendle::parakeet
