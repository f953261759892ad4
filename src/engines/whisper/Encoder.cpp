#include "engines/whisper/Encoder.h"

#include "engines/whisper/Ops.h"
#include "engines/whisper/ThreadPool.h"

#include <algorithm>

namespace wendle::whisper {

namespace {

// Positions whose MLP runs at once: the hidden rows (four times as wide as
// the state) exist for one slice at a time, small enough to stay in cache.
constexpr std::size_t kMlpRows = 384;

const float* biasOf(const Tensor* bias) { return bias ? bias->values.data() : nullptr; }

// The window's frames as rows (frame-major), between two zero rows: row
// t + 1 holds frame seek + t, zero past the spectrogram's end.
void melRows(const LogMel& mel, int seek, std::size_t frames, float* rows, ThreadPool& pool)
{
    const std::size_t bins = std::size_t(mel.bins);
    const std::size_t available = std::size_t(std::clamp(mel.frames - seek, 0, int(frames)));
    pool.parallelFor(frames + 2, [&](std::size_t begin, std::size_t end) {
        for (std::size_t r = begin; r < end; ++r)
            for (std::size_t c = 0; c < bins; ++c)
                rows[r * bins + c] = r >= 1 && r <= available
                                         ? mel.data[c * std::size_t(mel.frames) + std::size_t(seek) + r - 1]
                                         : 0.0f;
    }, 64);
}

// A kernel-3 convolution's weights, stored [out][in][3], as three matrices
// [tap][out][in], so that each tap is one product over the input rows.
const float* convTaps(const Tensor& conv, PageBuffer& store, ThreadPool& pool)
{
    const std::size_t in = std::size_t(conv.ne[1]), out = std::size_t(conv.ne[2]);
    float* taps = store.as<float>(3 * out * in);
    pool.parallelFor(out, [&](std::size_t begin, std::size_t end) {
        std::vector<float> row(in * 3);
        for (std::size_t o = begin; o < end; ++o) {
            dequantize(conv.type, conv.row(std::int64_t(o * in)), row.data(), in * 3);
            for (std::size_t c = 0; c < in; ++c)
                for (std::size_t k = 0; k < 3; ++k)
                    taps[(k * out + o) * in + c] = row[c * 3 + k];
        }
    }, 16);
    return taps;
}

// A kernel-3, padding-1 convolution of `input` (rows of `in` values, the
// first one the left padding) into `outputRows` rows of `output`, GELU
// applied. Output t sums tap k over input row t * stride + k.
void convolve(const float* input, std::size_t in, std::size_t stride, const Tensor& conv, const Tensor& bias,
              float* output, std::size_t outputRows, PageBuffer& weights, ThreadPool& pool)
{
    const std::size_t out = std::size_t(conv.ne[2]);
    const float* taps = convTaps(conv, weights, pool);
    for (std::size_t k = 0; k < 3; ++k)
        product({input + k * in, outputRows, stride * in}, taps + k * out * in, out, in, k == 0 ? biasOf(&bias) : nullptr,
                output, out, k == 0 ? Epilogue::Store : Epilogue::Accumulate, pool);
    pool.parallelFor(outputRows, [&](std::size_t begin, std::size_t end) {
        gelu(output + begin * out, (end - begin) * out);
    });
}

}  // namespace

void EncoderWorkspace::release()
{
    arena.release();
    weights.release();
}

void encodeWindow(const ModelFile& model, const LogMel& mel, int seek, ThreadPool& pool, EncoderWorkspace& work,
                  std::vector<float>& x)
{
    const HyperParams& p = model.hparams();
    const std::size_t n = std::size_t(p.audioState);
    const std::size_t positions = std::size_t(p.audioContext);
    const std::size_t frames = 2 * positions;  // conv2 halves the frames
    const std::size_t size = positions * n;

    // Every buffer is written whole in each window: room for all of them,
    // its pages mapped at once (the weights' only where they are stored
    // other than as floats).
    const std::size_t spectrogram = (frames + 2) * std::size_t(mel.bins);
    const std::size_t upRows = std::max(kMlpRows * 4 * n, spectrogram);
    const Arena::Scope scope(work.arena);
    work.arena.reserve((4 * size + upRows) * sizeof(float) + 3 * Arena::kAlignment);
    work.arena.populate();
    float* q = work.arena.take<float>(3 * size);
    float* k = q + size;
    float* v = k + size;
    float* h = work.arena.take<float>(size);
    float* up = work.arena.take<float>(upRows);
    // Room for a layer's attention or MLP weights at once: growing the
    // buffer later could move the rows already expanded.
    work.weights.reserve(8 * n * n * sizeof(float));
    if (model.encoderLayers().front().mlpUp->type != TensorType::F32)
        work.weights.populate();

    // The two convolutions. The spectrogram rows borrow the MLP's memory;
    // conv1's output, one row per frame after a zero row for conv2's left
    // padding, the queries' and keys'.
    float* melInput = up;
    melRows(mel, seek, frames, melInput, pool);
    float* conv1 = q;
    std::fill_n(conv1, n, 0.0f);
    convolve(melInput, std::size_t(mel.bins), 1, model.conv1(), model.conv1Bias(), conv1 + n, frames, work.weights,
             pool);
    x.resize(size);
    convolve(conv1, n, 2, model.conv2(), model.conv2Bias(), x.data(), positions, work.weights, pool);

    std::vector<float> rowBuffer(n);
    float* row = rowBuffer.data();
    for (std::size_t t = 0; t < positions; ++t) {
        dequantize(model.encoderPositions().type, model.encoderPositions().row(std::int64_t(t)), row, n);
        float* at = x.data() + t * n;
        for (std::size_t i = 0; i < n; ++i)
            at[i] += row[i];
    }

    for (const LayerWeights& layer : model.encoderLayers()) {
        // Self-attention over the whole window; its output projection adds
        // itself onto the residual rows.
        const AttentionWeights& attn = layer.attention;
        layerNorm(x.data(), h, positions, n, layer.attentionNorm, pool);
        const float* wq = floatWeights(*attn.query, work.weights, 0, pool);
        const float* wk = floatWeights(*attn.key, work.weights, n * n, pool);
        const float* wv = floatWeights(*attn.value, work.weights, 2 * n * n, pool);
        const float* wo = floatWeights(*attn.out, work.weights, 3 * n * n, pool);
        const FloatRows normed{h, positions, n};
        product(normed, wq, n, n, biasOf(attn.queryBias), q, n, Epilogue::Store, pool);
        product(normed, wk, n, n, nullptr, k, n, Epilogue::Store, pool);
        product(normed, wv, n, n, biasOf(attn.valueBias), v, n, Epilogue::Store, pool);
        attention(q, positions, k, v, positions, n, n, std::size_t(p.audioHeads), -1, h, pool);
        product({h, positions, n}, wo, n, n, biasOf(attn.outBias), x.data(), n, Epilogue::Accumulate, pool);

        // The MLP, one slice of positions at a time, added onto the residual
        // rows likewise.
        const float* wUp = floatWeights(*layer.mlpUp, work.weights, 0, pool);
        const float* wDown = floatWeights(*layer.mlpDown, work.weights, 4 * n * n, pool);
        for (std::size_t first = 0; first < positions; first += kMlpRows) {
            const std::size_t rows = std::min(kMlpRows, positions - first);
            float* residual = x.data() + first * n;
            layerNorm(residual, h, rows, n, layer.mlpNorm, pool);
            product({h, rows, n}, wUp, 4 * n, n, biasOf(layer.mlpUpBias), up, 4 * n, Epilogue::Gelu, pool);
            product({up, rows, 4 * n}, wDown, n, 4 * n, biasOf(layer.mlpDownBias), residual, n, Epilogue::Accumulate,
                    pool);
        }
    }
    layerNorm(x.data(), x.data(), positions, n, model.encoderNorm(), pool);
}

std::vector<float> encodeWindow(const ModelFile& model, const LogMel& mel, int seek, ThreadPool& pool)
{
    EncoderWorkspace work;
    std::vector<float> out;
    encodeWindow(model, mel, seek, pool, work, out);
    return out;
}

}  // namespace wendle::whisper
