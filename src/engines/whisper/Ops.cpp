#include "engines/whisper/Ops.h"

#include "engines/whisper/ThreadPool.h"

#include <cblas.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <vector>

namespace wendle::whisper {

namespace {

constexpr std::size_t kRowTile = 256;    // rows of X per product
constexpr std::size_t kWeightTile = 64;  // weight rows expanded at once
constexpr std::size_t kSmallBatch = 4;   // below this, dot products beat sgemm

// Per-thread scratch, grown once and reused so that the decoding loop does
// not allocate.
std::vector<float>& scratch(int slot)
{
    thread_local std::vector<float> buffers[2];
    return buffers[slot];
}

float* scratchOf(int slot, std::size_t count)
{
    auto& buffer = scratch(slot);
    if (buffer.size() < count)
        buffer.resize(count);
    return buffer.data();
}

// Weight rows [first, first + count) as floats: the stored rows themselves
// for f32, else expanded into per-thread scratch.
const float* weightRows(const Tensor& w, std::size_t first, std::size_t count)
{
    const std::size_t k = std::size_t(w.rowLength());
    if (w.type == TensorType::F32)
        return reinterpret_cast<const float*>(w.row(std::int64_t(first)));
    float* buffer = scratchOf(0, count * k);
    dequantize(w.type, w.row(std::int64_t(first)), buffer, count * k);
    return buffer;
}

}  // namespace

void useSingleThreadedBlas()
{
    static std::once_flag once;
    std::call_once(once, [] { openblas_set_num_threads(1); });
}

void linear(const float* x, std::size_t rows, const Tensor& weight, const Tensor* bias, float* y, ThreadPool& pool)
{
    const std::size_t k = std::size_t(weight.rowLength());
    const std::size_t n = std::size_t(weight.rows());
    const float* b = bias ? bias->values.data() : nullptr;

    if (rows < kSmallBatch) {
        pool.parallelFor((n + kWeightTile - 1) / kWeightTile, [&](std::size_t begin, std::size_t end) {
            for (std::size_t tile = begin; tile < end; ++tile) {
                const std::size_t first = tile * kWeightTile;
                const std::size_t count = std::min(kWeightTile, n - first);
                const float* w = weightRows(weight, first, count);
                for (std::size_t m = 0; m < rows; ++m)
                    for (std::size_t j = 0; j < count; ++j)
                        y[m * n + first + j] = cblas_sdot(int(k), x + m * k, 1, w + j * k, 1) + (b ? b[first + j] : 0.0f);
            }
        });
        return;
    }

    const std::size_t rowTiles = (rows + kRowTile - 1) / kRowTile;
    const std::size_t weightTiles = (n + kWeightTile - 1) / kWeightTile;
    pool.forEach(rowTiles * weightTiles, [&](std::size_t task) {
        const std::size_t wt = task % weightTiles, rt = task / weightTiles;
        const std::size_t first = wt * kWeightTile, count = std::min(kWeightTile, n - first);
        const std::size_t row0 = rt * kRowTile, rowCount = std::min(kRowTile, rows - row0);
        const float* w = weightRows(weight, first, count);
        float* out = y + row0 * n + first;
        cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, int(rowCount), int(count), int(k), 1.0f, x + row0 * k,
                    int(k), w, int(k), 0.0f, out, int(n));
        if (b)
            for (std::size_t m = 0; m < rowCount; ++m)
                for (std::size_t j = 0; j < count; ++j)
                    out[m * n + j] += b[first + j];
    });
}

void layerNorm(float* x, std::size_t rows, std::size_t width, const LayerNormWeights& norm)
{
    const float* w = norm.weight->values.data();
    const float* b = norm.bias->values.data();
    for (std::size_t r = 0; r < rows; ++r) {
        float* v = x + r * width;
        double mean = 0;
        for (std::size_t i = 0; i < width; ++i)
            mean += v[i];
        mean /= double(width);
        double var = 0;
        for (std::size_t i = 0; i < width; ++i)
            var += (v[i] - mean) * (v[i] - mean);
        var /= double(width);
        const float inv = float(1.0 / std::sqrt(var + 1e-5));
        const float mu = float(mean);
        for (std::size_t i = 0; i < width; ++i)
            v[i] = (v[i] - mu) * inv * w[i] + b[i];
    }
}

void gelu(float* x, std::size_t count)
{
    constexpr float kInvSqrt2 = 0.70710678118654752f;
    for (std::size_t i = 0; i < count; ++i)
        x[i] = 0.5f * x[i] * (1.0f + std::erf(x[i] * kInvSqrt2));
}

void softmaxRows(float* x, std::size_t rows, std::size_t width, std::size_t stride)
{
    for (std::size_t r = 0; r < rows; ++r) {
        float* v = x + r * stride;
        const float peak = *std::max_element(v, v + width);
        float sum = 0;
        for (std::size_t i = 0; i < width; ++i) {
            v[i] = std::exp(v[i] - peak);
            sum += v[i];
        }
        const float inv = 1.0f / sum;
        for (std::size_t i = 0; i < width; ++i)
            v[i] *= inv;
    }
}

void attention(const float* queries, std::size_t rows, const float* keys, const float* values, std::size_t keyCount,
               std::size_t kvStride, std::size_t width, std::size_t heads, long causalOffset, float* out,
               ThreadPool& pool)
{
    const std::size_t d = width / heads;
    const float scale = 1.0f / std::sqrt(float(d));
    // Long query blocks (the encoder) are split by rows too, so that every
    // thread has work even with few heads.
    const std::size_t rowBlock = rows > 512 ? 256 : rows;
    const std::size_t rowBlocks = (rows + rowBlock - 1) / rowBlock;
    pool.forEach(heads * rowBlocks, [&](std::size_t task) {
        const std::size_t h = task % heads, rb = task / heads;
        const std::size_t row0 = rb * rowBlock, count = std::min(rowBlock, rows - row0);
        float* scores = scratchOf(1, count * keyCount);
        cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, int(count), int(keyCount), int(d), scale,
                    queries + row0 * width + h * d, int(width), keys + h * d, int(kvStride), 0.0f, scores,
                    int(keyCount));
        if (causalOffset >= 0)
            for (std::size_t r = 0; r < count; ++r)
                for (std::size_t c = std::size_t(causalOffset) + row0 + r + 1; c < keyCount; ++c)
                    scores[r * keyCount + c] = -std::numeric_limits<float>::infinity();
        softmaxRows(scores, count, keyCount, keyCount);
        cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, int(count), int(d), int(keyCount), 1.0f, scores,
                    int(keyCount), values + h * d, int(kvStride), 0.0f, out + row0 * width + h * d, int(width));
    });
}

}  // namespace wendle::whisper
