#include "engines/whisper/Encoder.h"

#include "engines/whisper/Ops.h"
#include "engines/whisper/ThreadPool.h"

#include <algorithm>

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
float* im2col(Input input, int channels, int inLength, int outLength, int stride, PageBuffer& columns)
{
    float* col = columns.as<float>(std::size_t(outLength) * std::size_t(channels) * 3);
    for (int t = 0; t < outLength; ++t) {
        float* row = col + std::size_t(t) * std::size_t(channels) * 3;
        for (int k = 0; k < 3; ++k) {
            const int at = t * stride + k - 1;
            const bool inside = at >= 0 && at < inLength;
            for (int c = 0; c < channels; ++c)
                row[c * 3 + k] = inside ? input(c, at) : 0.0f;
        }
    }
    return col;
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

void EncoderWorkspace::release()
{
    for (PageBuffer* buffer : {&columns, &conv, &h, &q, &k, &v, &a, &up})
        buffer->release();
}

void encodeWindow(const ModelFile& model, const LogMel& mel, int seek, ThreadPool& pool, EncoderWorkspace& work,
                  std::vector<float>& x)
{
    const HyperParams& p = model.hparams();
    const std::size_t n = std::size_t(p.audioState);
    const int frames = 2 * p.audioContext;  // conv2 halves the frames
    const std::size_t positions = std::size_t(p.audioContext);

    const float* columns1 =
        im2col([&](int c, int t) { return mel.data[std::size_t(c) * std::size_t(mel.frames) + std::size_t(seek + t)]; },
               mel.bins, std::min(frames, mel.frames - seek), frames, 1, work.columns);
    float* h1 = work.conv.as<float>(std::size_t(frames) * n);
    const Tensor conv1 = convAsMatrix(model.conv1());
    linear(columns1, std::size_t(frames), conv1, &model.conv1Bias(), h1, pool);
    geluRows(h1, std::size_t(frames), n, pool);

    const float* columns2 = im2col([&](int c, int t) { return h1[std::size_t(t) * n + std::size_t(c)]; }, int(n), frames,
                                   int(positions), 2, work.columns);
    x.resize(positions * n);
    const Tensor conv2 = convAsMatrix(model.conv2());
    linear(columns2, positions, conv2, &model.conv2Bias(), x.data(), pool);
    geluRows(x.data(), positions, n, pool);
    // The layers need the memory the convolutions held.
    work.columns.release();
    work.conv.release();

    std::vector<float> rowBuffer(n);
    float* row = rowBuffer.data();
    for (std::size_t t = 0; t < positions; ++t) {
        dequantize(model.encoderPositions().type, model.encoderPositions().row(std::int64_t(t)), row, n);
        addInPlace(x.data() + t * n, row, n);
    }

    const std::size_t size = positions * n;
    float* h = work.h.as<float>(size);
    float* q = work.q.as<float>(size);
    float* k = work.k.as<float>(size);
    float* v = work.v.as<float>(size);
    float* a = work.a.as<float>(size);
    float* up = work.up.as<float>(size * 4);
    for (const LayerWeights& layer : model.encoderLayers()) {
        std::copy_n(x.data(), size, h);
        layerNorm(h, positions, n, layer.attentionNorm);
        linear(h, positions, *layer.attention.query, layer.attention.queryBias, q, pool);
        linear(h, positions, *layer.attention.key, nullptr, k, pool);
        linear(h, positions, *layer.attention.value, layer.attention.valueBias, v, pool);
        attention(q, positions, k, v, positions, n, n, std::size_t(p.audioHeads), -1, a, pool);
        linear(a, positions, *layer.attention.out, layer.attention.outBias, h, pool);
        addInPlace(x.data(), h, size);

        std::copy_n(x.data(), size, h);
        layerNorm(h, positions, n, layer.mlpNorm);
        linear(h, positions, *layer.mlpUp, layer.mlpUpBias, up, pool);
        geluRows(up, positions, 4 * n, pool);
        linear(up, positions, *layer.mlpDown, layer.mlpDownBias, h, pool);
        addInPlace(x.data(), h, size);
    }
    layerNorm(x.data(), positions, n, model.encoderNorm());
}

std::vector<float> encodeWindow(const ModelFile& model, const LogMel& mel, int seek, ThreadPool& pool)
{
    EncoderWorkspace work;
    std::vector<float> out;
    encodeWindow(model, mel, seek, pool, work, out);
    return out;
}

}  // namespace wendle::whisper
