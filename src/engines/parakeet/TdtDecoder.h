#pragma once

#include "engines/parakeet/CancelFlag.h"
#include "engines/parakeet/ConvertedFile.h"
#include "engines/parakeet/Encoder.h"

#include <optional>
#include <vector>

namespace wendle::parakeet {

struct LstmLayerWeights {
    const Tensor* input = nullptr;   // [4H, H], gates i, f, g, o
    const Tensor* hidden = nullptr;  // [4H, H]
    const Tensor* bias = nullptr;    // [4H], both biases summed
};

struct TransducerWeights {
    const Tensor* embedding = nullptr;  // [V + 1, H]; the blank's row is the zero padding
    std::vector<LstmLayerWeights> lstm;
    const Tensor* jointPrediction = nullptr;  // [J, H]
    const Tensor* jointPredictionBias = nullptr;
    const Tensor* jointEncoder = nullptr;     // [J, d]
    const Tensor* jointEncoderBias = nullptr;
    const Tensor* jointOut = nullptr;         // [V + 1 + durations, J]
    const Tensor* jointOutBias = nullptr;
    const Tensor* ctc = nullptr;              // [V + 1, d], the hybrid model's CTC head
    const Tensor* ctcBias = nullptr;
};

TransducerWeights bindTransducer(const ConvertedFile& file);

// One emitted token: its id, the encoder frame it was emitted at, the frames
// its duration class advanced and the probability of the token among the
// tokens and the blank at that step.
struct DecodedToken {
    int id = 0;
    int frame = 0;
    int duration = 0;
    float confidence = 0.0f;
};

// The TDT transducer's greedy decoding. At each step the joint network
// scores every token (the blank last) and every duration class; the best
// token is emitted unless it is the blank, and the best duration moves the
// frame on. A blank with duration 0 moves on one frame (it would repeat
// itself otherwise), and at most kMaxSymbolsPerFrame tokens come from one
// frame before it moves on.
class TdtDecoder {
public:
    static constexpr int kMaxSymbolsPerFrame = 10;

    TdtDecoder(const TransducerConfig& config, const TransducerWeights& weights) : config_(config), weights_(weights) {}

    struct State {
        std::vector<std::vector<float>> hidden;  // per layer
        std::vector<std::vector<float>> cell;
        std::vector<float> output;  // the prediction network's output
    };
    int blank() const { return config_.vocabularySize; }
    // The state after reading the start symbol (the blank's zero embedding).
    State start(ThreadPool& pool) const;
    // Reads one token into the state.
    void predict(int token, State& state, ThreadPool& pool) const;
    // The joint network's outputs for one encoder frame and a state:
    // V + 1 token logits, then one per duration class.
    std::vector<float> joint(const float* encoderFrame, const State& state, ThreadPool& pool) const;

    std::vector<DecodedToken> decode(const Frames& encoded, ThreadPool& pool, CancelFlag cancel = nullptr) const;

private:
    const TransducerConfig& config_;
    const TransducerWeights& weights_;
};

// The CTC head's log-probabilities, one row of V + 1 per encoder frame.
Frames ctcLogProbabilities(const Frames& encoded, const TransducerWeights& weights, ThreadPool& pool);

}  // namespace wendle::parakeet
