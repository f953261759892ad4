#pragma once

#include "engines/whisper/ModelFile.h"

#include <span>
#include <vector>

namespace wendle::whisper {

class ThreadPool;

// The text decoder's state for one transcription: the self-attention key and
// value cache and the cross-attention keys and values of the current window.
// Everything is allocated up front for the full text context, so stepping
// through tokens allocates nothing.
class DecoderState {
public:
    explicit DecoderState(const ModelFile& model);

    // Projects the encoder output of a new window into every layer's
    // cross-attention keys and values, once per window, and clears the text.
    void setAudio(const float* encoderOutput, ThreadPool& pool);
    // Forgets the text so far (a new attempt on the same window).
    void clearText() { length_ = 0; }
    int length() const { return length_; }
    int capacity() const { return context_; }

    // Appends `tokens` at the next positions. For each index in `logitRows`
    // (positions within `tokens`) writes that row's logits over the whole
    // vocabulary into `logits`, one row after the other.
    void forward(std::span<const int> tokens, std::span<const int> logitRows, float* logits, ThreadPool& pool);

private:
    const ModelFile& model_;
    int state_ = 0;
    int context_ = 0;
    int audioContext_ = 0;
    int length_ = 0;
    std::vector<float> selfKeys_, selfValues_;    // layer x context x state
    std::vector<float> crossKeys_, crossValues_;  // layer x audioContext x state
    std::vector<float> x_, h_, q_, a_, up_, rowBuffer_, picked_;
};

}  // namespace wendle::whisper
