/*
 * Binds and runs a token-and-duration transducer decoder, plus an optional CTC head.
 * `bindTransducer` gets the LSTM prediction network, the joint network and the CTC weights from
 * the converted file. `decode` projects every encoder frame through the joint's encoder half once.
 * Starting from a state primed with blank, each step then scores one frame against the prediction
 * output and picks the best token and the best duration. An emitted token is fed back through
 * `predict`, and the durations decide how far the frame index moves.
 */
#include "engines/parakeet/TdtDecoder.h"

#include "engines/parakeet/EncoderWeights.h"
#include "engines/parakeet/EngineError.h"
#include "engines/whisper/Ops.h"

#include <algorithm>
#include <cmath>

namespace wendle::parakeet {

namespace {

float sigmoid(float x) { return 1.0f / (1.0f + std::exp(-x)); }

// Subtracting the peak keeps exp from overflowing, and the sum is kept in double. For row {2, 1}:
// sum = 1 + e^-1 ≈ 1.368 and shift ≈ 2.313, giving {-0.313, -1.313}.
void logSoftmax(float* row, std::size_t width)
{
    const float peak = *std::max_element(row, row + width);
    double sum = 0;
    for (std::size_t i = 0; i < width; ++i)
        sum += std::exp(double(row[i] - peak));
    const float shift = peak + float(std::log(sum));
    for (std::size_t i = 0; i < width; ++i)
        row[i] -= shift;
}

}  // namespace

TransducerWeights bindTransducer(const ConvertedFile& file)
{
    const ModelConfig& config = file.config();
    const TransducerConfig& t = config.transducer;
    const std::int64_t v = t.vocabularySize, h = t.predictionWidth, j = t.jointWidth;
    TransducerWeights w;
    // One more row than the vocabulary; `predict` never reads a row for the blank token.
    w.embedding = &file.tensor("decoder.prediction.embed.weight", {v + 1, h});
    for (int l = 0; l < t.predictionLayers; ++l) {
        const std::string p = "decoder.prediction.dec_rnn.lstm.";
        // Gate matrices of 4h rows, read by `predict` as input, forget, candidate and output
        // blocks of h each.
        w.lstm.push_back(LstmLayerWeights{&file.tensor(p + "weight_ih_l" + std::to_string(l), {4 * h, h}),
                                          &file.tensor(p + "weight_hh_l" + std::to_string(l), {4 * h, h}),
                                          &file.tensor(lstmBiasName(l), {4 * h})});
    }
    w.jointPrediction = &file.tensor("joint.pred.weight", {j, h});
    w.jointPredictionBias = &file.tensor("joint.pred.bias", {j});
    w.jointEncoder = &file.tensor("joint.enc.weight", {j, config.encoder.modelWidth});
    w.jointEncoderBias = &file.tensor("joint.enc.bias", {j});
    // Token logits (vocabulary plus one) followed by one logit per duration, e.g. 1024 tokens and
    // 5 durations give 1030.
    const std::int64_t outputs = v + 1 + std::int64_t(t.durations.size());
    w.jointOut = &file.tensor("joint.joint_net.2.weight", {outputs, j});
    w.jointOutBias = &file.tensor("joint.joint_net.2.bias", {outputs});
    // Without a CTC head `ctc` stays null, and `ctcLogProbabilities` refuses such a model.
    if (config.ctcClasses) {
        w.ctc = &file.tensor("ctc_decoder.decoder_layers.0.weight", {*config.ctcClasses, config.encoder.modelWidth});
        w.ctcBias = &file.tensor("ctc_decoder.decoder_layers.0.bias", {*config.ctcClasses});
    }
    return w;
}

TdtDecoder::State TdtDecoder::start(ThreadPool& pool) const
{
    State state;
    const std::size_t h = std::size_t(config_.predictionWidth);
    // Zero hidden and cell vectors for every layer.
    state.hidden.assign(std::size_t(config_.predictionLayers), std::vector<float>(h, 0.0f));
    state.cell = state.hidden;
    // Primes `state.output` so the first `joint` call has a prediction to add.
    predict(blank(), state, pool);
    return state;
}

void TdtDecoder::predict(int token, State& state, ThreadPool& pool) const
{
    const std::size_t h = std::size_t(config_.predictionWidth);
    std::vector<float> input(h, 0.0f);
    // Blank feeds a zero vector instead of an embedding row.
    if (token != blank())
        std::copy_n(weights_.embedding->values.begin() + std::ptrdiff_t(std::size_t(token) * h), h, input.begin());
    std::vector<float> gates(4 * h), recurrent(4 * h);
    for (std::size_t l = 0; l < weights_.lstm.size(); ++l) {
        const LstmLayerWeights& w = weights_.lstm[l];
        whisper::linear(input.data(), 1, *w.input, w.bias, gates.data(), pool);
        // No bias here: the single bias added on the input side serves both halves.
        whisper::linear(state.hidden[l].data(), 1, *w.hidden, nullptr, recurrent.data(), pool);
        for (std::size_t i = 0; i < h; ++i) {
            const float in = sigmoid(gates[i] + recurrent[i]);
            const float forget = sigmoid(gates[h + i] + recurrent[h + i]);
            const float candidate = std::tanh(gates[2 * h + i] + recurrent[2 * h + i]);
            const float out = sigmoid(gates[3 * h + i] + recurrent[3 * h + i]);
            // Standard LSTM update: the cell keeps the forgotten share of itself plus the gated
            // candidate.
            state.cell[l][i] = forget * state.cell[l][i] + in * candidate;
            state.hidden[l][i] = out * std::tanh(state.cell[l][i]);
        }
        // Each layer's new hidden state is the next layer's input; the last one feeds the joint
        // projection.
        input = state.hidden[l];
    }
    state.output.resize(std::size_t(config_.jointWidth));
    whisper::linear(input.data(), 1, *weights_.jointPrediction, weights_.jointPredictionBias, state.output.data(), pool);
}

std::vector<float> TdtDecoder::joint(const float* encoderFrame, const State& state, ThreadPool& pool) const
{
    const std::size_t j = std::size_t(config_.jointWidth);
    std::vector<float> hidden(j);
    for (std::size_t i = 0; i < j; ++i) {
        // `encoderFrame` is already projected to joint width by `decode`, so the two halves are
        // only added and passed through ReLU.
        const float sum = encoderFrame[i] + state.output[i];
        hidden[i] = sum > 0.0f ? sum : 0.0f;
    }
    std::vector<float> logits(std::size_t(weights_.jointOut->rows()));
    whisper::linear(hidden.data(), 1, *weights_.jointOut, weights_.jointOutBias, logits.data(), pool);
    return logits;
}

std::vector<DecodedToken> TdtDecoder::decode(const Frames& encoded, ThreadPool& pool, CancelFlag cancel) const
{
    // The joint network's encoder half, for every frame at once.
    const std::size_t j = std::size_t(config_.jointWidth);
    std::vector<float> projected(std::size_t(encoded.count) * j);
    whisper::linear(encoded.data.data(), std::size_t(encoded.count), *weights_.jointEncoder, weights_.jointEncoderBias,
                    projected.data(), pool);

    const std::size_t tokens = std::size_t(config_.vocabularySize) + 1;
    std::vector<DecodedToken> out;
    State state = start(pool);
    int frame = 0;
    int emittedHere = 0;
    while (frame < encoded.count) {
        throwIfCancelled(cancel);
        std::vector<float> logits = joint(projected.data() + std::size_t(frame) * j, state, pool);
        // The best token is chosen among the first `tokens` logits only, and the best duration
        // among the rest.
        const auto best = std::max_element(logits.begin(), logits.begin() + std::ptrdiff_t(tokens));
        const int token = int(best - logits.begin());
        const auto bestDuration = std::max_element(logits.begin() + std::ptrdiff_t(tokens), logits.end());
        // Offset of the duration logit past the token logits, used as an index into `durations`.
        int duration = config_.durations[std::size_t(bestDuration - logits.begin()) - tokens];
        if (token == blank()) {
            // Blank moves at least one frame, so a zero duration cannot stall the loop; the
            // prediction state stays unchanged.
            frame += std::max(duration, 1);
            emittedHere = 0;
            continue;
        }
        // Normalised over the token logits only, so the reported probability ignores the duration
        // logits.
        logSoftmax(logits.data(), tokens);
        out.push_back(DecodedToken{token, frame, duration, std::exp(logits[std::size_t(token)])});
        // Only emitted tokens advance the prediction network.
        predict(token, state, pool);
        if (duration > 0) {
            frame += duration;
            emittedHere = 0;
        } else if (++emittedHere >= kMaxSymbolsPerFrame) {
            ++frame;
            emittedHere = 0;
        }
    }
    return out;
}

Frames ctcLogProbabilities(const Frames& encoded, const TransducerWeights& weights, ThreadPool& pool)
{
    if (!weights.ctc)
        throw EngineError(EngineError::Kind::InvalidArgument, "this model has no CTC head");
    Frames out;
    out.count = encoded.count;
    out.width = int(weights.ctc->rows());
    out.data.resize(std::size_t(out.count) * std::size_t(out.width));
    whisper::linear(encoded.data.data(), std::size_t(encoded.count), *weights.ctc, weights.ctcBias, out.data.data(), pool);
    // Each frame becomes log-probabilities over the CTC classes.
    for (int r = 0; r < out.count; ++r)
        logSoftmax(out.row(r), std::size_t(out.width));
    return out;
}

}  // namespace wendle::parakeet
