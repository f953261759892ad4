#include "engines/parakeet/Encoder.h"

#include "engines/whisper/Ops.h"
#include "engines/whisper/ThreadPool.h"

#include <cblas.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace wendle::parakeet {

namespace {

// A map of channels x time x frequency, in the encoder's arena.
struct Planes {
    int channels = 0;
    int height = 0;  // time
    int width = 0;   // frequency
    float* data = nullptr;
    std::size_t area() const { return std::size_t(height) * std::size_t(width); }
    float* plane(int c) const { return data + std::size_t(c) * area(); }
};

int halved(int n) { return (n + 2 - 3) / 2 + 1; }

// A 3x3, stride-2, padding-1 convolution of one input plane into one output
// plane with the given kernel and bias, then optionally ReLU.
void convolve3x3(const float* in, int height, int width, const float* kernel, float bias, float* out, bool relu)
{
    const int outHeight = halved(height), outWidth = halved(width);
    for (int t = 0; t < outHeight; ++t) {
        for (int f = 0; f < outWidth; ++f) {
            float sum = bias;
            for (int i = 0; i < 3; ++i) {
                const int y = 2 * t + i - 1;
                if (y < 0 || y >= height)
                    continue;
                for (int j = 0; j < 3; ++j) {
                    const int x = 2 * f + j - 1;
                    if (x >= 0 && x < width)
                        sum += kernel[i * 3 + j] * in[std::size_t(y) * std::size_t(width) + std::size_t(x)];
                }
            }
            out[std::size_t(t) * std::size_t(outWidth) + std::size_t(f)] = relu && sum < 0.0f ? 0.0f : sum;
        }
    }
}

// Values handed out per piece of element-wise work: a few microseconds of
// exponentials, far more than a hand-off costs.
constexpr std::size_t kValuesPerPiece = 4096;

// fn(begin, end) over [0, count) split over the pool: the element-wise
// steps between the products, which would otherwise leave every thread but
// the caller idle.
template <typename Fn>
void splitValues(std::size_t count, ThreadPool& pool, Fn fn)
{
    pool.parallelFor(count, [&](std::size_t begin, std::size_t end) { fn(begin, end); }, kValuesPerPiece);
}

// `x` += factor * delta, split over the pool.
void addScaled(Frames& x, const float* delta, float factor, ThreadPool& pool)
{
    splitValues(x.data.size(), pool, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i)
            x.data[i] += factor * delta[i];
    });
}

// The layer normalisation of `x`'s rows into `normed`, split over the pool.
void normalise(const Frames& x, const LayerNormWeights& norm, float* normed, ThreadPool& pool)
{
    whisper::layerNorm(x.data.data(), normed, std::size_t(x.count), std::size_t(x.width), norm, pool);
}

// y = x W^T (+ bias) for activations `x` (rows x W's row length).
void project(const float* x, std::size_t rows, const whisper::Tensor& weight, const whisper::Tensor* bias, float* y,
             ThreadPool& pool)
{
    whisper::linear(x, rows, weight, bias, y, pool);
}

// Rows of a per-head scratch area, rounded up to whole cache lines so that
// heads on different threads never write to one line.
std::size_t cacheLines(std::size_t floats) { return (floats + 15) / 16 * 16; }

}  // namespace

void swish(float* x, std::size_t count, ThreadPool& pool)
{
    splitValues(count, pool, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i)
            x[i] = x[i] / (1.0f + std::exp(-x[i]));
    });
}

Frames Encoder::subsample(const Features& features, ThreadPool& pool) const
{
    const Arena::Scope scope(arena_);
    const int channels = config_.subsamplingChannels;
    Planes current{channels, halved(features.frames), halved(features.bins), nullptr};
    current.data = arena_.take<float>(std::size_t(channels) * current.area());
    const float* first = weights_.firstConv->values.data();
    pool.parallelFor(std::size_t(channels), [&](std::size_t begin, std::size_t end) {
        for (std::size_t c = begin; c < end; ++c)
            convolve3x3(features.data.data(), features.frames, features.bins, first + c * 9,
                        weights_.firstConvBias->values[c], current.plane(int(c)), true);
    });

    // Two maps serve every further stage: the depthwise convolution writes
    // the second (a quarter of the first), and the pointwise one writes back
    // over the first, whose contents are spent by then.
    float* spare = arena_.take<float>(std::size_t(channels) * std::size_t(halved(current.height)) *
                                      std::size_t(halved(current.width)));
    for (const SubsamplingStage& stage : weights_.stages) {
        const Planes depthwise{channels, halved(current.height), halved(current.width), spare};
        const std::size_t area = depthwise.area();
        pool.parallelFor(std::size_t(channels), [&](std::size_t begin, std::size_t end) {
            for (std::size_t c = begin; c < end; ++c)
                convolve3x3(current.plane(int(c)), current.height, current.width, stage.depthwise->values.data() + c * 9,
                            stage.depthwiseBias->values[c], depthwise.plane(int(c)), false);
        });
        // The pointwise convolution mixes channels at every position: a
        // product of the C x C weights with the C x area map, one slice of
        // positions at a time, each slice's bias and ReLU applied while it
        // is still in cache.
        const Planes mixed{channels, depthwise.height, depthwise.width, current.data};
        pool.parallelFor(
            area,
            [&](std::size_t begin, std::size_t end) {
                for (int c = 0; c < channels; ++c)
                    std::fill(mixed.plane(c) + begin, mixed.plane(c) + end, stage.pointwiseBias->values[std::size_t(c)]);
                cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, channels, int(end - begin), channels, 1.0f,
                            stage.pointwise->values.data(), channels, depthwise.data + begin, int(area), 1.0f,
                            mixed.data + begin, int(area));
                for (int c = 0; c < channels; ++c)
                    for (float* v = mixed.plane(c) + begin; v != mixed.plane(c) + end; ++v)
                        *v = *v < 0.0f ? 0.0f : *v;
            },
            64);
        current = mixed;
    }

    // Time-major rows of channel-major frequencies, into the projection.
    const std::size_t flat = std::size_t(channels) * std::size_t(current.width);
    const std::size_t width = std::size_t(current.width);
    float* rows = arena_.take<float>(std::size_t(current.height) * flat);
    pool.parallelFor(std::size_t(current.height), [&](std::size_t begin, std::size_t end) {
        for (std::size_t t = begin; t < end; ++t)
            for (int c = 0; c < channels; ++c)
                std::copy_n(current.plane(c) + t * width, width, rows + t * flat + std::size_t(c) * width);
    }, 16);
    Frames out;
    out.count = current.height;
    out.width = config_.modelWidth;
    out.data.resize(std::size_t(out.count) * std::size_t(out.width));
    project(rows, std::size_t(out.count), *weights_.subsamplingOut, weights_.subsamplingOutBias, out.data.data(), pool);
    if (config_.xscaling) {
        const float scale = std::sqrt(float(config_.modelWidth));
        splitValues(out.data.size(), pool, [&](std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i)
                out.data[i] *= scale;
        });
    }
    return out;
}

Frames Encoder::relativePositions(int count, int width)
{
    Frames pe;
    pe.count = 2 * count - 1;
    pe.width = width;
    pe.data.resize(std::size_t(pe.count) * std::size_t(width));
    std::vector<double> frequencies(std::size_t(width / 2));
    for (int i = 0; i < width / 2; ++i)
        frequencies[std::size_t(i)] = std::exp(-double(2 * i) * std::log(10000.0) / width);
    for (int m = 0; m < pe.count; ++m) {
        const double position = double(count - 1 - m);
        for (int i = 0; i < width / 2; ++i) {
            const double frequency = frequencies[std::size_t(i)];
            pe.row(m)[2 * i] = float(std::sin(position * frequency));
            pe.row(m)[2 * i + 1] = float(std::cos(position * frequency));
        }
    }
    return pe;
}

int Encoder::subsampledLength(int frames) const
{
    int length = halved(frames);
    for (std::size_t stage = 0; stage < weights_.stages.size(); ++stage)
        length = halved(length);
    return length;
}

void Encoder::feedForward(Frames& x, const LayerNormWeights& norm, const whisper::Tensor& up,
                          const whisper::Tensor* upBias, const whisper::Tensor& down, const whisper::Tensor* downBias,
                          float factor, ThreadPool& pool) const
{
    const Arena::Scope scope(arena_);
    const std::size_t t = std::size_t(x.count), d = std::size_t(x.width);
    float* normed = arena_.take<float>(t * d);
    normalise(x, norm, normed, pool);
    float* inner = arena_.take<float>(t * std::size_t(config_.feedForwardWidth));
    project(normed, t, up, upBias, inner, pool);
    swish(inner, t * std::size_t(config_.feedForwardWidth), pool);
    float* out = arena_.take<float>(t * d);
    project(inner, t, down, downBias, out, pool);
    addScaled(x, out, factor, pool);
}

void Encoder::selfAttention(const ConformerLayerWeights& w, Frames& x, const Frames& positions, int clip,
                            ThreadPool& pool) const
{
    const Arena::Scope scope(arena_);
    const std::size_t t = std::size_t(x.count), d = std::size_t(x.width);
    const std::size_t heads = std::size_t(config_.heads), dk = d / heads;
    const std::size_t span = positions.data.size() / d;  // 2t - 1
    float* normed = arena_.take<float>(t * d);
    normalise(x, w.attentionNorm, normed, pool);
    float* q = arena_.take<float>(t * d);
    float* k = arena_.take<float>(t * d);
    float* v = arena_.take<float>(t * d);
    float* p = arena_.take<float>(span * d);
    float* context = arena_.take<float>(t * d);
    project(normed, t, *w.query, w.queryBias, q, pool);
    project(normed, t, *w.key, w.keyBias, k, pool);
    project(normed, t, *w.value, w.valueBias, v, pool);
    project(positions.data.data(), span, *w.position, nullptr, p, pool);
    const float scale = 1.0f / std::sqrt(float(dk));

    // Each head's queries with the two position biases added, its content
    // and position scores.
    const std::size_t perHead = cacheLines(2 * t * dk + t * t + t * span);
    float* scratch = arena_.take<float>(heads * perHead);
    pool.forEach(heads, [&](std::size_t h) {
        float* qu = scratch + h * perHead;
        float* qv = qu + t * dk;
        float* ac = qv + t * dk;
        float* bd = ac + t * t;
        for (std::size_t i = 0; i < t; ++i)
            for (std::size_t j = 0; j < dk; ++j) {
                qu[i * dk + j] = q[i * d + h * dk + j] + w.positionBiasU->values[h * dk + j];
                qv[i * dk + j] = q[i * d + h * dk + j] + w.positionBiasV->values[h * dk + j];
            }
        // Content scores against the keys, position scores against every
        // relative position; score(i, j) takes the position i - j, which is
        // row (t - 1) - (i - j) of the position encodings.
        cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, int(t), int(t), int(dk), 1.0f, qu, int(dk), k + h * dk,
                    int(d), 0.0f, ac, int(t));
        cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, int(t), int(span), int(dk), 1.0f, qv, int(dk), p + h * dk,
                    int(d), 0.0f, bd, int(span));
        const std::size_t keys = std::size_t(clip);
        for (std::size_t i = 0; i < t; ++i)
            for (std::size_t j = 0; j < t; ++j)
                ac[i * t + j] = j < keys ? (ac[i * t + j] + bd[i * span + (t - 1 - i + j)]) * scale
                                         : -std::numeric_limits<float>::infinity();
        whisper::softmaxRows(ac, t, t, t);
        cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, int(t), int(dk), int(t), 1.0f, ac, int(t), v + h * dk,
                    int(d), 0.0f, context + h * dk, int(d));
    });
    float* out = arena_.take<float>(t * d);
    project(context, t, *w.out, w.outBias, out, pool);
    addScaled(x, out, 1.0f, pool);
}

void Encoder::convolution(const ConformerLayerWeights& w, Frames& x, int clip, ThreadPool& pool) const
{
    const Arena::Scope scope(arena_);
    const std::size_t t = std::size_t(x.count), d = std::size_t(x.width);
    const std::size_t kernel = std::size_t(config_.convKernel), half = kernel / 2;
    float* normed = arena_.take<float>(t * d);
    normalise(x, w.convNorm, normed, pool);
    float* doubled = arena_.take<float>(t * 2 * d);
    project(normed, t, *w.convIn, w.convInBias, doubled, pool);
    // Gated linear unit over channels: the first half gated by the second.
    float* gated = arena_.take<float>(t * d);
    splitValues(t * d, pool, [&](std::size_t begin, std::size_t end) {
        for (std::size_t at = begin; at < end; ++at) {
            const std::size_t i = at / d, c = at % d;
            const float gate = doubled[i * 2 * d + d + c];
            gated[at] = i < std::size_t(clip) ? doubled[i * 2 * d + c] / (1.0f + std::exp(-gate)) : 0.0f;
        }
    });
    // Depthwise over time with batch norm folded in, then swish.
    float* mixed = arena_.take<float>(t * d);
    const float* kernels = w.depthwise->values.data();
    pool.parallelFor(
        t,
        [&](std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i)
                for (std::size_t c = 0; c < d; ++c) {
                    float sum = w.depthwiseBias->values[c];
                    for (std::size_t j = 0; j < kernel; ++j) {
                        const long at = long(i + j) - long(half);
                        if (at >= 0 && at < long(t))
                            sum += kernels[c * kernel + j] * gated[std::size_t(at) * d + c];
                    }
                    mixed[i * d + c] = sum;
                }
        },
        16);
    swish(mixed, t * d, pool);
    float* out = arena_.take<float>(t * d);
    project(mixed, t, *w.convOut, w.convOutBias, out, pool);
    addScaled(x, out, 1.0f, pool);
}

void Encoder::layer(int index, Frames& x, const Frames& positions, ThreadPool& pool, int clip) const
{
    const ConformerLayerWeights& w = weights_.layers[std::size_t(index)];
    clip = clip < 0 ? x.count : std::min(clip, x.count);
    feedForward(x, w.feedForward1Norm, *w.feedForward1Up, w.feedForward1UpBias, *w.feedForward1Down,
                w.feedForward1DownBias, 0.5f, pool);
    selfAttention(w, x, positions, clip, pool);
    convolution(w, x, clip, pool);
    feedForward(x, w.feedForward2Norm, *w.feedForward2Up, w.feedForward2UpBias, *w.feedForward2Down,
                w.feedForward2DownBias, 0.5f, pool);
    whisper::layerNorm(x.data.data(), x.data.data(), std::size_t(x.count), std::size_t(x.width), w.outNorm, pool);
}

Frames Encoder::encode(const Features& features, ThreadPool& pool, CancelFlag cancel) const
{
    Frames x = subsample(features, pool);
    const Frames positions = relativePositions(x.count, x.width);
    const int clip = features.clipFrames > 0 ? std::min(subsampledLength(features.clipFrames), x.count) : x.count;
    for (int l = 0; l < config_.layers; ++l) {
        throwIfCancelled(cancel);
        layer(l, x, positions, pool, clip);
    }
    x.count = clip;
    x.data.resize(std::size_t(clip) * std::size_t(x.width));
    return x;
}

}  // namespace wendle::parakeet
