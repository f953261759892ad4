#include "engines/whisper/Encoder.h"

#include "engines/whisper/Ops.h"
#include "engines/whisper/ThreadPool.h"

namespace wendle::whisper {

namespace {

// A kernel-3 convolution stored as [out][in][3] is a matrix with rows of
// in*3 values; the same bytes, viewed as such.
Tensor convAsMatrix(const Tensor& conv)
{
    Tensor view;
    view.name = conv.name;
    view.type = conv.type;
    view.ne = {conv.ne[0] * conv.ne[1], conv.ne[2], 1, 1};
    view.data = conv.data;
    return view;
}

// Columns for a kernel-3, padding-1 convolution: col[t][c * 3 + k] is
// input(c, t * stride + k - 1), zero outside the input.
template <typename Input>
void im2col(Input input, int channels, int inLength, int outLength, int stride, std::vector<float>& col)
{
    col.assign(std::size_t(outLength) * std::size_t(channels) * 3, 0.0f);
    for (int t = 0; t < outLength; ++t) {
        float* row = col.data() + std::size_t(t) * std::size_t(channels) * 3;
        for (int k = 0; k < 3; ++k) {
            const int at = t * stride + k - 1;
            if (at < 0 || at >= inLength)
                continue;
            for (int c = 0; c < channels; ++c)
                row[c * 3 + k] = input(c, at);
        }
    }
}

void geluRows(float* x, std::size_t rows, std::size_t width, ThreadPool& pool)
{
    pool.parallelFor(rows, [&](std::size_t begin, std::size_t end) { gelu(x + begin * width, (end - begin) * width); });
}

void addInPlace(float* x, const float* y, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        x[i] += y[i];
}

}  // namespace

std::vector<float> encodeWindow(const ModelFile& model, const LogMel& mel, int seek, ThreadPool& pool)
{
    const HyperParams& p = model.hparams();
    const std::size_t n = std::size_t(p.audioState);
    const int frames = 2 * p.audioContext;  // conv2 halves the frames
    const std::size_t positions = std::size_t(p.audioContext);

    std::vector<float> col;
    im2col([&](int c, int t) { return mel.data[std::size_t(c) * std::size_t(mel.frames) + std::size_t(seek + t)]; },
           mel.bins, std::min(frames, mel.frames - seek), frames, 1, col);
    std::vector<float> h1(std::size_t(frames) * n);
    const Tensor conv1 = convAsMatrix(model.conv1());
    linear(col.data(), std::size_t(frames), conv1, &model.conv1Bias(), h1.data(), pool);
    geluRows(h1.data(), std::size_t(frames), n, pool);

    im2col([&](int c, int t) { return h1[std::size_t(t) * n + std::size_t(c)]; }, int(n), frames, int(positions), 2, col);
    std::vector<float> x(positions * n);
    const Tensor conv2 = convAsMatrix(model.conv2());
    linear(col.data(), positions, conv2, &model.conv2Bias(), x.data(), pool);
    geluRows(x.data(), positions, n, pool);

    std::vector<float> rowBuffer(n);
    for (std::size_t t = 0; t < positions; ++t) {
        dequantize(model.encoderPositions().type, model.encoderPositions().row(std::int64_t(t)), rowBuffer.data(), n);
        addInPlace(x.data() + t * n, rowBuffer.data(), n);
    }

    std::vector<float> h(positions * n), q(positions * n), k(positions * n), v(positions * n), a(positions * n);
    std::vector<float> up(positions * 4 * n);
    for (const LayerWeights& layer : model.encoderLayers()) {
        h = x;
        layerNorm(h.data(), positions, n, layer.attentionNorm);
        linear(h.data(), positions, *layer.attention.query, layer.attention.queryBias, q.data(), pool);
        linear(h.data(), positions, *layer.attention.key, nullptr, k.data(), pool);
        linear(h.data(), positions, *layer.attention.value, layer.attention.valueBias, v.data(), pool);
        attention(q.data(), positions, k.data(), v.data(), positions, n, n, std::size_t(p.audioHeads), -1, a.data(), pool);
        linear(a.data(), positions, *layer.attention.out, layer.attention.outBias, h.data(), pool);
        addInPlace(x.data(), h.data(), x.size());

        h = x;
        layerNorm(h.data(), positions, n, layer.mlpNorm);
        linear(h.data(), positions, *layer.mlpUp, layer.mlpUpBias, up.data(), pool);
        geluRows(up.data(), positions, 4 * n, pool);
        linear(up.data(), positions, *layer.mlpDown, layer.mlpDownBias, h.data(), pool);
        addInPlace(x.data(), h.data(), x.size());
    }
    layerNorm(x.data(), positions, n, model.encoderNorm());
    return x;
}

}  // namespace wendle::whisper
