#include "engines/whisper/Decoder.h"

#include "engines/whisper/Ops.h"
#include "engines/whisper/ThreadPool.h"

#include <algorithm>
#include <cstring>

namespace wendle::whisper {

DecoderState::DecoderState(const ModelFile& model)
    : model_(model)
    , state_(model.hparams().textState)
    , context_(model.hparams().textContext)
    , audioContext_(model.hparams().audioContext)
{
    const std::size_t n = std::size_t(state_);
    const std::size_t layers = model.decoderLayers().size();
    selfKeys_.resize(layers * std::size_t(context_) * n);
    selfValues_.resize(selfKeys_.size());
    crossKeys_.resize(layers * std::size_t(audioContext_) * n);
    crossValues_.resize(crossKeys_.size());
    const std::size_t rows = std::size_t(context_);
    x_.resize(rows * n);
    h_.resize(rows * n);
    q_.resize(rows * n);
    a_.resize(rows * n);
    up_.resize(rows * 4 * n);
    rowBuffer_.resize(n);
    picked_.resize(rows * n);
}

void DecoderState::setAudio(const float* encoderOutput, ThreadPool& pool)
{
    const std::size_t block = std::size_t(audioContext_) * std::size_t(state_);
    for (std::size_t l = 0; l < model_.decoderLayers().size(); ++l) {
        const AttentionWeights& cross = model_.decoderLayers()[l].cross;
        linear(encoderOutput, std::size_t(audioContext_), *cross.key, nullptr, crossKeys_.data() + l * block, pool);
        linear(encoderOutput, std::size_t(audioContext_), *cross.value, cross.valueBias, crossValues_.data() + l * block,
               pool);
    }
    length_ = 0;
}

void DecoderState::forward(std::span<const int> tokens, std::span<const int> logitRows, float* logits, ThreadPool& pool)
{
    const std::size_t n = std::size_t(state_);
    const std::size_t count = tokens.size();
    const std::size_t start = std::size_t(length_);
    const std::size_t heads = std::size_t(model_.hparams().textHeads);
    const Tensor& embedding = model_.tokenEmbedding();
    const Tensor& positions = model_.decoderPositions();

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
    const std::size_t selfBlock = std::size_t(context_) * n;
    const std::size_t crossBlock = std::size_t(audioContext_) * n;
    for (std::size_t l = 0; l < model_.decoderLayers().size(); ++l) {
        const LayerWeights& layer = model_.decoderLayers()[l];
        float* keys = selfKeys_.data() + l * selfBlock;
        float* values = selfValues_.data() + l * selfBlock;

        std::copy_n(x_.data(), count * n, h_.data());
        layerNorm(h_.data(), count, n, layer.attentionNorm);
        linear(h_.data(), count, *layer.attention.query, layer.attention.queryBias, q_.data(), pool);
        linear(h_.data(), count, *layer.attention.key, nullptr, keys + start * n, pool);
        linear(h_.data(), count, *layer.attention.value, layer.attention.valueBias, values + start * n, pool);
        attention(q_.data(), count, keys, values, start + count, n, n, heads, long(start), a_.data(), pool);
        linear(a_.data(), count, *layer.attention.out, layer.attention.outBias, h_.data(), pool);
        addTo(h_.data());

        std::copy_n(x_.data(), count * n, h_.data());
        layerNorm(h_.data(), count, n, layer.crossNorm);
        linear(h_.data(), count, *layer.cross.query, layer.cross.queryBias, q_.data(), pool);
        attention(q_.data(), count, crossKeys_.data() + l * crossBlock, crossValues_.data() + l * crossBlock,
                  std::size_t(audioContext_), n, n, heads, -1, a_.data(), pool);
        linear(a_.data(), count, *layer.cross.out, layer.cross.outBias, h_.data(), pool);
        addTo(h_.data());

        std::copy_n(x_.data(), count * n, h_.data());
        layerNorm(h_.data(), count, n, layer.mlpNorm);
        linear(h_.data(), count, *layer.mlpUp, layer.mlpUpBias, up_.data(), pool);
        gelu(up_.data(), count * 4 * n);
        linear(up_.data(), count, *layer.mlpDown, layer.mlpDownBias, h_.data(), pool);
        addTo(h_.data());
    }
    length_ += int(count);

    for (std::size_t i = 0; i < logitRows.size(); ++i)
        std::copy_n(x_.data() + std::size_t(logitRows[i]) * n, n, picked_.data() + i * n);
    layerNorm(picked_.data(), logitRows.size(), n, model_.decoderNorm());
    linear(picked_.data(), logitRows.size(), embedding, nullptr, logits, pool);
}

}  // namespace wendle::whisper
