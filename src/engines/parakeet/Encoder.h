#pragma once

#include "engines/parakeet/CancelFlag.h"
#include "engines/parakeet/EncoderWeights.h"
#include "engines/parakeet/FrontEnd.h"
#include "engines/parakeet/ModelConfig.h"

#include "engines/whisper/Arena.h"

#include <memory>
#include <vector>

namespace wendle::whisper {
class ThreadPool;
}

namespace wendle::parakeet {

using whisper::Arena;
using whisper::ThreadPool;

// Rows of `width` floats.
struct Frames {
    int count = 0;
    int width = 0;
    std::vector<float> data;
    float* row(int r) { return data.data() + std::size_t(r) * std::size_t(width); }
    const float* row(int r) const { return data.data() + std::size_t(r) * std::size_t(width); }
};

// The FastConformer encoder, stage by stage (the stages are public so tests
// can compare each with a reference). Every working buffer comes from the
// arena it is given, so a model that encodes again and again reuses the
// same memory; without one it keeps an arena of its own.
class Encoder {
public:
    Encoder(const EncoderConfig& config, const EncoderWeights& weights, Arena& arena)
        : config_(config), weights_(weights), arena_(arena)
    {
    }
    Encoder(const EncoderConfig& config, const EncoderWeights& weights)
        : config_(config), weights_(weights), ownArena_(std::make_unique<Arena>()), arena_(*ownArena_)
    {
    }

    // Depthwise-striding subsampling and its output projection, scaled by
    // sqrt(width) when the model says so.
    Frames subsample(const Features& features, ThreadPool& pool) const;
    // The sinusoidal encodings of relative positions count-1 down to
    // -(count-1), one row each.
    static Frames relativePositions(int count, int width);
    // How many encoder frames `frames` feature frames give.
    int subsampledLength(int frames) const;
    // One conformer block, in place. Frames from `clip` on are padding: no
    // frame attends to them and the convolution sees zeros there (negative:
    // none is).
    void layer(int index, Frames& x, const Frames& positions, ThreadPool& pool, int clip = -1) const;
    // All of it: the frames of the clip's own feature frames, the padding
    // after them left out. Stops before the next block once `cancel` is raised.
    Frames encode(const Features& features, ThreadPool& pool, CancelFlag cancel = nullptr) const;

private:
    // Each adds its result, times `factor`, onto the rows of `x`.
    void feedForward(Frames& x, const LayerNormWeights& norm, const whisper::Tensor& up, const whisper::Tensor* upBias,
                     const whisper::Tensor& down, const whisper::Tensor* downBias, float factor, ThreadPool& pool) const;
    void selfAttention(const ConformerLayerWeights& w, Frames& x, const Frames& positions, int clip,
                       ThreadPool& pool) const;
    void convolution(const ConformerLayerWeights& w, Frames& x, int clip, ThreadPool& pool) const;

    const EncoderConfig& config_;
    const EncoderWeights& weights_;
    std::unique_ptr<Arena> ownArena_;
    Arena& arena_;
};

// x * sigmoid(x), in place, split over the pool.
void swish(float* x, std::size_t count, ThreadPool& pool);

}  // namespace wendle::parakeet
