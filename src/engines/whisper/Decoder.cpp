/*
 * Runs the text decoder over a growing token sequence. setAudio projects the encoder output into
 * each layer's cross-attention keys and values, stored as halves head by head, and resets the
 * length. forward then appends tokens, writing their self-attention keys and values as floats at
 * the current length, and fills logits for the chosen rows. releaseCaches frees the four caches.
 * Work buffers are grown and never shrunk, so steps of the same size reuse them.
 */
#include "engines/whisper/Decoder.h"

#include "engines/whisper/CachedAttention.h"
#include "engines/whisper/CpuFeatures.h"
#include "engines/whisper/DotKernels.h"
#include "engines/whisper/MatVec.h"
#include "engines/whisper/Ops.h"
#include "engines/whisper/ThreadPool.h"

#include <algorithm>
#include <array>

namespace wendle::whisper {

DecoderState::DecoderState(const ModelFile& model)
    : model_(model)
    , state_(std::size_t(model.hparams().textState))
    , context_(std::size_t(model.hparams().textContext))
    , audioContext_(std::size_t(model.hparams().audioContext))
{
    const std::size_t layers = model.decoderLayers().size();
    // The caches are reserved for the full context of every layer up front: self-attention in
    // 4-byte floats, cross-attention in 2-byte halves.
    selfKeys_.reserve(layers * context_ * state_ * sizeof(float));
    selfValues_.reserve(layers * context_ * state_ * sizeof(float));
    crossKeys_.reserve(layers * audioContext_ * state_ * sizeof(std::uint16_t));
    crossValues_.reserve(layers * audioContext_ * state_ * sizeof(std::uint16_t));
    rowBuffer_.resize(state_);
}

// Reorders token-major rows (head h of row p at p * state + h * d) into head-major halves at (h *
// count + p) * d, the layout cachedAttention reads; with state 384 and 6 heads, d = 64, so head 1
// of row 2 lands at (count + 2) * 64.
void DecoderState::storeHalves(const float* rows, std::size_t count, std::uint16_t* cache) const
{
    const std::size_t heads = std::size_t(model_.hparams().textHeads);
    const std::size_t d = state_ / heads;
    const auto toHalves = avx2KernelsActive() ? avx2::toHalves : portable::toHalves;
    for (std::size_t h = 0; h < heads; ++h)
        for (std::size_t p = 0; p < count; ++p)
            toHalves(rows + p * state_ + h * d, reinterpret_cast<std::uint8_t*>(cache + (h * count + p) * d), d);
}

void DecoderState::project(const float* in, std::size_t count, std::initializer_list<Projection> projections,
                           ThreadPool& pool)
{
    // Several rows go through linear one projection at a time; a single row joins its projections
    // into one matVecs call.
    if (count > 1) {
        for (const Projection& p : projections)
            linear(in, count, *p.weight, p.bias, p.y, pool);
        return;
    }
    std::array<MatVecProduct, 3> products;
    std::size_t used = 0;
    for (const Projection& p : projections)
        products.at(used++) = {p.weight, p.bias ? p.bias->values.data() : nullptr, p.y};
    matVecs(in, 1, std::span<const MatVecProduct>(products.data(), used), pool);
}

void DecoderState::releaseCaches()
{
    selfKeys_.release();
    selfValues_.release();
    crossKeys_.release();
    crossValues_.release();
    length_ = 0;
}

void DecoderState::setAudio(const float* encoderOutput, ThreadPool& pool)
{
    // One layer's projection at a time in floats, then rounded into the cache.
    PageBuffer projected;
    float* rows = projected.as<float>(audioContext_ * state_);
    for (std::size_t l = 0; l < model_.decoderLayers().size(); ++l) {
        const AttentionWeights& cross = model_.decoderLayers()[l].cross;
        // Cross keys are projected without bias; the values add cross.valueBias.
        linear(encoderOutput, audioContext_, *cross.key, nullptr, rows, pool);
        storeHalves(rows, audioContext_, layerOf<std::uint16_t>(crossKeys_, l, audioContext_));
        linear(encoderOutput, audioContext_, *cross.value, cross.valueBias, rows, pool);
        storeHalves(rows, audioContext_, layerOf<std::uint16_t>(crossValues_, l, audioContext_));
    }
    // New audio restarts decoding at position 0, so the self-attention cache is overwritten from
    // its first row.
    length_ = 0;
}

void DecoderState::forward(std::span<const int> tokens, std::span<const int> logitRows, float* logits, ThreadPool& pool)
{
    const std::size_t n = state_;
    const std::size_t count = tokens.size();
    // This call's tokens go from start on: their positions, their cache rows and the causal offset
    // all count from it.
    const std::size_t start = std::size_t(length_);
    const std::size_t heads = std::size_t(model_.hparams().textHeads);
    const Tensor& embedding = model_.tokenEmbedding();
    const Tensor& positions = model_.decoderPositions();
    // Sized for the rows at hand: a step has one, a prompt a few dozen.
    for (auto* buffer : {&x_, &h_, &q_, &a_})
        if (buffer->size() < count * n)
            buffer->resize(count * n);
    if (up_.size() < count * 4 * n)
        up_.resize(count * 4 * n);
    if (picked_.size() < logitRows.size() * n)
        picked_.resize(logitRows.size() * n);

    // Each row is the token's embedding plus the embedding of its absolute position start + t.
    for (std::size_t t = 0; t < count; ++t) {
        float* row = x_.data() + t * n;
        dequantize(embedding.type, embedding.row(tokens[t]), row, n);
        dequantize(positions.type, positions.row(std::int64_t(start + t)), rowBuffer_.data(), n);
        for (std::size_t i = 0; i < n; ++i)
            row[i] += rowBuffer_[i];
    }

    auto addTo = [&](const float* y) {
        for (std::size_t i = 0; i < count * n; ++i)
            x_[i] += y[i];
    };
    for (std::size_t l = 0; l < model_.decoderLayers().size(); ++l) {
        const LayerWeights& layer = model_.decoderLayers()[l];
        float* keys = layerOf<float>(selfKeys_, l, context_);
        float* values = layerOf<float>(selfValues_, l, context_);

        std::copy_n(x_.data(), count * n, h_.data());
        layerNorm(h_.data(), count, n, layer.attentionNorm);
        // The new tokens' keys and values are written straight into the cache at row start, so the
        // attention that follows sees start + count keys.
        project(h_.data(), count,
                {{layer.attention.query, layer.attention.queryBias, q_.data()},
                 {layer.attention.key, nullptr, keys + start * n},
                 {layer.attention.value, layer.attention.valueBias, values + start * n}},
                pool);
        // Causal offset start: row t sees keys up to start + t, itself included, and none of the
        // later rows in this call.
        attention(q_.data(), count, keys, values, start + count, n, n, heads, long(start), a_.data(), pool);
        project(a_.data(), count, {{layer.attention.out, layer.attention.outBias, h_.data()}}, pool);
        addTo(h_.data());

        std::copy_n(x_.data(), count * n, h_.data());
        layerNorm(h_.data(), count, n, layer.crossNorm);
        project(h_.data(), count, {{layer.cross.query, layer.cross.queryBias, q_.data()}}, pool);
        // A causal offset of -1 lets every query row see all audioContext_ cross keys.
        cachedAttention(q_.data(), count, layerOf<std::uint16_t>(crossKeys_, l, audioContext_),
                        layerOf<std::uint16_t>(crossValues_, l, audioContext_), audioContext_, n, heads, -1, a_.data(), pool);
        project(a_.data(), count, {{layer.cross.out, layer.cross.outBias, h_.data()}}, pool);
        addTo(h_.data());

        std::copy_n(x_.data(), count * n, h_.data());
        layerNorm(h_.data(), count, n, layer.mlpNorm);
        project(h_.data(), count, {{layer.mlpUp, layer.mlpUpBias, up_.data()}}, pool);
        gelu(up_.data(), count * 4 * n);
        project(up_.data(), count, {{layer.mlpDown, layer.mlpDownBias, h_.data()}}, pool);
        addTo(h_.data());
    }
    // The length advances only after every layer has written at the old start.
    length_ += int(count);

    // logitRows index this call's rows (0 to count - 1); only those are normalised and projected,
    // so a prompt can ask for just its last row.
    for (std::size_t i = 0; i < logitRows.size(); ++i)
        std::copy_n(x_.data() + std::size_t(logitRows[i]) * n, n, picked_.data() + i * n);
    layerNorm(picked_.data(), logitRows.size(), n, model_.decoderNorm());
    // The token embedding doubles as the output weights, giving one row of logits per entry of
    // logitRows.
    project(picked_.data(), logitRows.size(), {{&embedding, nullptr, logits}}, pool);
}

}  // namespace wendle::whisper
