#pragma once

#include "engines/whisper/ModelFile.h"
#include "engines/whisper/PageBuffer.h"

#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

namespace wendle::whisper {

class ThreadPool;

// The text decoder's state for one transcription: the self-attention key and
// value cache and the cross-attention keys and values of the current window.
// The cross-attention keys and values hold half floats: for every token the
// decoder reads them all, in every layer, and halves halve both that time
// and their memory, the largest a transcription needs besides the model,
// while moving the logits by a few ten-thousandths. The self-attention cache
// stays in floats, where halves would move the logits ten times as much, but
// only the positions written take memory. Everything is reserved up front
// for the full text context, so stepping through tokens allocates nothing.
class DecoderState {
public:
    explicit DecoderState(const ModelFile& model);

    // Projects the encoder output of a new window into every layer's
    // cross-attention keys and values, once per window, and clears the text.
    void setAudio(const float* encoderOutput, ThreadPool& pool);
    // Forgets the text so far (a new attempt on the same window).
    void clearText() { length_ = 0; }
    // Gives the caches' memory back until the next setAudio(), while another
    // stage (the encoder) needs memory.
    void releaseCaches();
    int length() const { return length_; }
    int capacity() const { return context_; }

    // Appends `tokens` at the next positions. For each index in `logitRows`
    // (positions within `tokens`) writes that row's logits over the whole
    // vocabulary into `logits`, one row after the other.
    void forward(std::span<const int> tokens, std::span<const int> logitRows, float* logits, ThreadPool& pool);

private:
    // `layer`'s keys or values in a cache of `positions` rows per layer.
    template <typename T>
    T* layerOf(PageBuffer& cache, std::size_t layer, std::size_t positions) const
    {
        return static_cast<T*>(cache.data()) + layer * positions * state_;
    }
    struct Projection {
        const Tensor* weight;
        const Tensor* bias;  // may be null
        float* y;
    };
    // Projects `count` rows of `in` by each weight. A step's products (one
    // row) that share their input go to the pool as one job; a prompt's
    // rows go through the matrix products.
    void project(const float* in, std::size_t count, std::initializer_list<Projection> projections, ThreadPool& pool);
    // Rounds `count` float rows into the half-float `cache`, head by head
    // (the layout cachedAttention() reads: each head one contiguous stream).
    void storeHalves(const float* rows, std::size_t count, std::uint16_t* cache) const;

    const ModelFile& model_;
    std::size_t state_ = 0;
    std::size_t context_ = 0;
    std::size_t audioContext_ = 0;
    int length_ = 0;
    PageBuffer selfKeys_, selfValues_;    // layer x context x state floats
    PageBuffer crossKeys_, crossValues_;  // layer x head x audioContext x d halves
    std::vector<float> x_, h_, q_, a_, up_, picked_, rowBuffer_;
};

}  // namespace wendle::whisper
