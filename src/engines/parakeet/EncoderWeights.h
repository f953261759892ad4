#pragma once

#include "engines/parakeet/ConvertedFile.h"

#include <vector>

namespace wendle::parakeet {

using whisper::LayerNormWeights;
using whisper::Tensor;

// The front end's stored window and mel filter bank.
struct FrontEndWeights {
    const Tensor* window = nullptr;   // [windowLength]
    const Tensor* filters = nullptr;  // [melBins, fftSize / 2 + 1]
};

struct SubsamplingStage {
    const Tensor* depthwise = nullptr;      // [C, 1, 3, 3]
    const Tensor* depthwiseBias = nullptr;  // [C]
    const Tensor* pointwise = nullptr;      // [C, C]
    const Tensor* pointwiseBias = nullptr;  // [C]
};

struct ConformerLayerWeights {
    LayerNormWeights feedForward1Norm;
    const Tensor* feedForward1Up = nullptr;
    const Tensor* feedForward1UpBias = nullptr;  // null without use_bias
    const Tensor* feedForward1Down = nullptr;
    const Tensor* feedForward1DownBias = nullptr;
    LayerNormWeights attentionNorm;
    const Tensor* query = nullptr;
    const Tensor* queryBias = nullptr;
    const Tensor* key = nullptr;
    const Tensor* keyBias = nullptr;
    const Tensor* value = nullptr;
    const Tensor* valueBias = nullptr;
    const Tensor* out = nullptr;
    const Tensor* outBias = nullptr;
    const Tensor* position = nullptr;          // linear_pos, no bias
    const Tensor* positionBiasU = nullptr;     // [heads, headWidth]
    const Tensor* positionBiasV = nullptr;
    LayerNormWeights convNorm;
    const Tensor* convIn = nullptr;            // [2d, d]
    const Tensor* convInBias = nullptr;
    const Tensor* depthwise = nullptr;         // [d, kernel], batch norm folded in
    const Tensor* depthwiseBias = nullptr;     // [d], always present once folded
    const Tensor* convOut = nullptr;           // [d, d]
    const Tensor* convOutBias = nullptr;
    LayerNormWeights feedForward2Norm;
    const Tensor* feedForward2Up = nullptr;
    const Tensor* feedForward2UpBias = nullptr;
    const Tensor* feedForward2Down = nullptr;
    const Tensor* feedForward2DownBias = nullptr;
    LayerNormWeights outNorm;
};

struct EncoderWeights {
    FrontEndWeights frontEnd;
    const Tensor* firstConv = nullptr;      // [C, 1, 3, 3]
    const Tensor* firstConvBias = nullptr;  // [C]
    std::vector<SubsamplingStage> stages;   // one per further halving
    const Tensor* subsamplingOut = nullptr; // [d, C * subsampled features]
    const Tensor* subsamplingOutBias = nullptr;
    std::vector<ConformerLayerWeights> layers;
};

// Frequencies left after the subsampling's stride-2 convolutions.
int subsampledFeatures(int features, int factor);
// Frames left after it.
int subsampledFrames(int frames, int factor);

// Binds the converted file's tensors, checking every shape against the
// configuration; throws EngineError naming the file and the tensor.
EncoderWeights bindEncoder(const ConvertedFile& file);

// The converted tensors' names, where they differ from the checkpoint's.
std::string foldedDepthwiseName(int layer);
std::string foldedDepthwiseBiasName(int layer);
std::string lstmBiasName(int layer);

}  // namespace wendle::parakeet
