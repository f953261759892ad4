/*
 * Numeric kernels for the model's forward pass over float rows: weight products, layer norm, GELU,
 * softmax and multi-head attention. Tiling cuts large products into tiles that the ThreadPool
 * runs, and each tile calls BLAS on its own slice. Weights stored in other types are expanded to
 * floats in per-thread scratch a few rows at a time, or expanded whole by floatWeights. The
 * elementwise kernels take an AVX2 path when avx2KernelsActive reports it and otherwise run
 * portable loops with the same approximations.
 */
#include "engines/whisper/Ops.h"

#include "engines/whisper/CpuFeatures.h"
#include "engines/whisper/MatVec.h"
#include "engines/whisper/ThreadPool.h"

#include <cblas.h>
#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <mutex>
#include <vector>

namespace wendle::whisper {

namespace {

constexpr std::size_t kSmallBatch = 4;  // below this, matrix-vector products beat sgemm
constexpr std::size_t kAttentionRows = 64;  // query rows per attention task
constexpr std::size_t kExpandedRows = 128;  // stored weight rows expanded for one product

// Per-thread scratch, grown once and reused so that the decoding loop does
// not allocate.
std::vector<float>& scratch(int slot)
{
    // thread_local, so every pool thread has its own pair and tasks never share scratch. Slot 0
    // holds expanded weight rows and slot 1 attention scores.
    thread_local std::vector<float> buffers[2];
    return buffers[slot];
}

float* scratchOf(int slot, std::size_t count)
{
    auto& buffer = scratch(slot);
    // Buffers only ever grow, so a pointer stays valid until a larger request on the same slot and
    // thread.
    if (buffer.size() < count)
        buffer.resize(count);
    return buffer.data();
}

// Weight rows [first, first + count) as floats: the stored rows themselves
// for f32, else expanded into per-thread scratch.
const float* weightRows(const Tensor& w, std::size_t first, std::size_t count)
{
    const std::size_t k = std::size_t(w.rowLength());
    // F32 rows are read in place; other types are expanded, and the next call on the same thread
    // overwrites that expansion.
    if (w.type == TensorType::F32)
        return reinterpret_cast<const float*>(w.row(std::int64_t(first)));
    float* buffer = scratchOf(0, count * k);
    dequantize(w.type, w.row(std::int64_t(first)), buffer, count * k);
    return buffer;
}

// exp for the softmax and GELU hot loops, written so that the compiler
// vectorises it: 2^n by exponent bits times a degree-6 polynomial on the
// remainder (relative error below 2e-7). Inputs below -87 give ~1e-38.
inline float fastExp(float x)
{
    x = x < -87.0f ? -87.0f : x;  // comparisons, not fmin/fmax calls, so the loop vectorises
    x = x > 88.0f ? 88.0f : x;
    const float shifted = x * 1.44269504f + 12582912.0f;  // round to nearest by the 1.5 * 2^23 trick
    const float n = shifted - 12582912.0f;
    // r = x - n·ln 2, with ln 2 split into a large and a small part so the subtraction loses
    // little precision.
    const float r = (x - n * 0.693145752f) - n * 1.42860677e-6f;
    const float p = 1.0f + r * (1.0f + r * (0.5f + r * (1.0f / 6 + r * (1.0f / 24 + r * (1.0f / 120 + r * (1.0f / 720))))));
    // 2^n is built directly in the exponent field, and the clamps keep n + 127 between 1 and 254.
    // Example: x = 1 gives n = 1, r ≈ 0.307, p ≈ 1.359 and scale 2, so about 2.718.
    const std::int32_t bits = (std::int32_t(n) + 127) << 23;
    float scale;
    std::memcpy(&scale, &bits, 4);
    return p * scale;
}

// erf by Abramowitz and Stegun 7.1.26 (absolute error below 1.5e-7).
inline float fastErf(float x)
{
    const float a = std::fabs(x);
    const float t = 1.0f / (1.0f + 0.3275911f * a);
    const float poly = t * (0.254829592f + t * (-0.284496736f + t * (1.421413741f + t * (-1.453152027f + t * 1.061405429f))));
    const float y = 1.0f - poly * fastExp(-a * a);
    // The formula is for non-negative input; odd symmetry gives the negative side.
    return std::copysign(y, x);
}

}  // namespace

void useSingleThreadedBlas()
{
    static std::once_flag once;
    // call_once makes repeated calls from many threads cheap; with the library on one thread,
    // parallelism comes only from the pool tasks, each of which calls it on its own tile.
    std::call_once(once, [] { openblas_set_num_threads(1); });
}

namespace {

// How a product of `rows` x `width` outputs is cut into tiles. Few, large
// products run fastest; split only as far as the threads need (about three
// tiles each), first across the weights, then across rows.
struct Tiling {
    std::size_t rowTile, weightTile, rowTiles, weightTiles;

    Tiling(std::size_t rows, std::size_t width, std::size_t threads)
    {
        // With one thread the whole product is one tile.
        const std::size_t wanted = threads == 1 ? 1 : 3 * threads;
        // Weight tiles are capped at one per 64 outputs, and row tiles at one per 128 rows.
        // Example: 4 threads, width 512 and 1500 rows give wanted 12, 8 weight tiles of 64 and 2
        // row tiles of 750, so 16 tasks.
        weightTiles = std::min((width + 63) / 64, wanted);
        rowTiles = std::min((wanted + weightTiles - 1) / weightTiles, (rows + 127) / 128);
        // Rounded up to a multiple of 16 columns, so the last tile may be short or may start past
        // the end; tasks skip such tiles.
        weightTile = ((width + weightTiles - 1) / weightTiles + 15) / 16 * 16;
        rowTile = (rows + rowTiles - 1) / rowTiles;
    }
    std::size_t count() const { return rowTiles * weightTiles; }
};

}  // namespace

void linear(const float* x, std::size_t rows, const Tensor& weight, const Tensor* bias, float* y, ThreadPool& pool)
{
    const std::size_t k = std::size_t(weight.rowLength());
    const std::size_t n = std::size_t(weight.rows());
    // The bias must already have float values, which resolveWeights gives every vector it
    // resolves.
    const float* b = bias ? bias->values.data() : nullptr;

    // With one to three input rows, a matrix-vector pass over the stored weights replaces tiling.
    if (rows < kSmallBatch) {
        matVec(x, rows, weight, b, y, pool);
        return;
    }

    const Tiling tiling(rows, n, std::size_t(pool.size()));
    pool.forEach(tiling.count(), [&](std::size_t task) {
        // Task numbers step through weight tiles first, then row tiles.
        const std::size_t wt = task % tiling.weightTiles, rt = task / tiling.weightTiles;
        const std::size_t first = wt * tiling.weightTile, row0 = rt * tiling.rowTile;
        if (first >= n || row0 >= rows)
            return;
        const std::size_t last = first + std::min(tiling.weightTile, n - first);
        const std::size_t rowCount = std::min(tiling.rowTile, rows - row0);
        // Stored weights are expanded a few rows at a time, so that the
        // scratch each thread keeps stays small.
        for (std::size_t part = first; part < last; part += kExpandedRows) {
            const std::size_t count = std::min(kExpandedRows, last - part);
            const float* w = weightRows(weight, part, count);
            float* out = y + row0 * n + part;
            // Computes this tile's rows times the transposed weight rows with beta 0; the output
            // stride n places the result in its columns of y.
            cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, int(rowCount), int(count), int(k), 1.0f, x + row0 * k,
                        int(k), w, int(k), 0.0f, out, int(n));
            // The bias goes on afterwards because sgemm was told to overwrite the output.
            if (b)
                for (std::size_t m = 0; m < rowCount; ++m)
                    for (std::size_t j = 0; j < count; ++j)
                        out[m * n + j] += b[part + j];
        }
    });
}

void product(FloatRows x, const float* w, std::size_t width, std::size_t length, const float* bias, float* y,
             std::size_t yStride, Epilogue epilogue, ThreadPool& pool)
{
    const Tiling tiling(x.rows, width, std::size_t(pool.size()));
    // x holds rows of `length` floats; w holds `width` rows of `length` floats; output row m
    // starts at y + m·yStride.
    pool.forEach(tiling.count(), [&](std::size_t task) {
        const std::size_t wt = task % tiling.weightTiles, rt = task / tiling.weightTiles;
        const std::size_t first = wt * tiling.weightTile, row0 = rt * tiling.rowTile;
        if (first >= width || row0 >= x.rows)
            return;
        const std::size_t count = std::min(tiling.weightTile, width - first);
        const std::size_t rowCount = std::min(tiling.rowTile, x.rows - row0);
        float* out = y + row0 * yStride + first;
        // The destination starts as the bias (or zero, or what it holds when
        // accumulating) and the product adds itself on: a residual connection
        // costs no separate pass, and the library's own clearing of the
        // destination, slower than this fill, is skipped.
        for (std::size_t m = 0; m < rowCount; ++m) {
            float* row = out + m * yStride;
            if (epilogue != Epilogue::Accumulate)
                std::fill_n(row, count, 0.0f);
            if (bias)
                for (std::size_t j = 0; j < count; ++j)
                    row[j] += bias[first + j];
        }
        // beta 1 adds the product onto what the loop above prepared.
        cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, int(rowCount), int(count), int(length), 1.0f,
                    x.data + row0 * x.stride, int(x.stride), w + first * length, int(length), 1.0f, out, int(yStride));
        // GELU runs on the finished tile, with the bias and any accumulated value already
        // included.
        if (epilogue == Epilogue::Gelu)
            for (std::size_t m = 0; m < rowCount; ++m)
                gelu(out + m * yStride, count);
    });
}

const float* floatWeights(const Tensor& w, PageBuffer& store, std::size_t offset, ThreadPool& pool)
{
    // F32 weights are returned straight from the mapping, and the store is left untouched.
    if (w.type == TensorType::F32)
        return reinterpret_cast<const float*>(w.data);
    const std::size_t k = std::size_t(w.rowLength()), rows = std::size_t(w.rows());
    // Asks the store for room for offset plus rows·k floats and writes after offset, so several
    // tensors can share one store at different offsets.
    float* out = store.as<float>(offset + rows * k) + offset;
    pool.parallelFor(rows, [&](std::size_t begin, std::size_t end) {
        dequantize(w.type, w.row(std::int64_t(begin)), out + begin * k, (end - begin) * k);
    }, 16);
    return out;
}

namespace {

void normaliseRow(const float* v, float* out, std::size_t width, const float* w, const float* b)
{
    // Two passes in double, mean then variance, for precision on wide rows; the 1e-5 added to the
    // variance keeps a constant row from dividing by zero.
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
    // Each v[i] is read before out[i] is written, and the mean and variance are already final, so
    // v and out may be the same row.
    for (std::size_t i = 0; i < width; ++i)
        out[i] = (v[i] - mu) * inv * w[i] + b[i];
}

}  // namespace

void layerNorm(float* x, std::size_t rows, std::size_t width, const LayerNormWeights& norm)
{
    // In place and on the calling thread.
    for (std::size_t r = 0; r < rows; ++r)
        normaliseRow(x + r * width, x + r * width, width, norm.weight->values.data(), norm.bias->values.data());
}

void layerNorm(const float* from, float* to, std::size_t rows, std::size_t width, const LayerNormWeights& norm,
               ThreadPool& pool)
{
    // Rows are independent, so the pool splits them into ranges.
    pool.parallelFor(rows, [&](std::size_t begin, std::size_t end) {
        for (std::size_t r = begin; r < end; ++r)
            normaliseRow(from + r * width, to + r * width, width, norm.weight->values.data(), norm.bias->values.data());
    }, 16);
}

namespace {

// exp of eight lanes, the same steps as fastExp.
__attribute__((target("avx2,fma"))) inline __m256 exp8(__m256 x)
{
    // Same clamps as fastExp; rounding uses the round instruction instead of adding a constant.
    x = _mm256_min_ps(_mm256_max_ps(x, _mm256_set1_ps(-87.0f)), _mm256_set1_ps(88.0f));
    const __m256 n = _mm256_round_ps(_mm256_mul_ps(x, _mm256_set1_ps(1.44269504f)), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    __m256 r = _mm256_fnmadd_ps(n, _mm256_set1_ps(0.693145752f), x);
    r = _mm256_fnmadd_ps(n, _mm256_set1_ps(1.42860677e-6f), r);
    __m256 p = _mm256_set1_ps(1.0f / 720);
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(1.0f / 120));
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(1.0f / 24));
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(1.0f / 6));
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(0.5f));
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(1.0f));
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(1.0f));
    // Converting n to an integer and shifting it into the exponent field gives 2^n.
    const __m256i bits = _mm256_slli_epi32(_mm256_add_epi32(_mm256_cvtps_epi32(n), _mm256_set1_epi32(127)), 23);
    return _mm256_mul_ps(p, _mm256_castsi256_ps(bits));
}

__attribute__((target("avx2,fma"))) ExpSum expShiftedAvx2(float* v, std::size_t width)
{
    // First pass: lane-wise maximum, then across the eight lanes and over the tail past the last
    // full group of eight.
    __m256 peak8 = _mm256_set1_ps(-std::numeric_limits<float>::infinity());
    std::size_t i = 0;
    for (; i + 8 <= width; i += 8)
        peak8 = _mm256_max_ps(peak8, _mm256_loadu_ps(v + i));
    alignas(32) float lanes[8];
    _mm256_store_ps(lanes, peak8);
    float peak = lanes[0];
    for (float lane : lanes)
        peak = std::max(peak, lane);
    for (std::size_t j = i; j < width; ++j)
        peak = std::max(peak, v[j]);

    // Subtracting the peak makes every exponent at most zero, so the largest entry becomes 1 and
    // none overflow.
    const __m256 shift = _mm256_set1_ps(peak);
    __m256 sum8 = _mm256_setzero_ps();
    for (i = 0; i + 8 <= width; i += 8) {
        const __m256 e = exp8(_mm256_sub_ps(_mm256_loadu_ps(v + i), shift));
        _mm256_storeu_ps(v + i, e);
        sum8 = _mm256_add_ps(sum8, e);
    }
    // Lane sums plus the tail; the summing order differs from the portable path, so totals can
    // differ in the last bits.
    _mm256_store_ps(lanes, sum8);
    float sum = 0;
    for (float lane : lanes)
        sum += lane;
    for (std::size_t j = i; j < width; ++j) {
        v[j] = fastExp(v[j] - peak);
        sum += v[j];
    }
    return {peak, sum};
}

__attribute__((target("avx2,fma"))) void scaleAvx2(float* v, std::size_t width, float factor)
{
    const __m256 factor8 = _mm256_set1_ps(factor);
    std::size_t i = 0;
    for (; i + 8 <= width; i += 8)
        _mm256_storeu_ps(v + i, _mm256_mul_ps(_mm256_loadu_ps(v + i), factor8));
    for (; i < width; ++i)
        v[i] *= factor;
}

// The GELU of eight lanes, the same steps as the portable loop.
__attribute__((target("avx2,fma"))) void geluAvx2(float* x, std::size_t count)
{
    const __m256 sign = _mm256_set1_ps(-0.0f);
    const __m256 one = _mm256_set1_ps(1.0f);
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256 v = _mm256_loadu_ps(x + i);
        const __m256 z = _mm256_mul_ps(v, _mm256_set1_ps(0.70710678118654752f));
        // a = |z|, made by clearing the sign bit.
        const __m256 a = _mm256_andnot_ps(sign, z);
        const __m256 t = _mm256_div_ps(one, _mm256_fmadd_ps(_mm256_set1_ps(0.3275911f), a, one));
        __m256 poly = _mm256_set1_ps(1.061405429f);
        poly = _mm256_fmadd_ps(poly, t, _mm256_set1_ps(-1.453152027f));
        poly = _mm256_fmadd_ps(poly, t, _mm256_set1_ps(1.421413741f));
        poly = _mm256_fmadd_ps(poly, t, _mm256_set1_ps(-0.284496736f));
        poly = _mm256_fmadd_ps(poly, t, _mm256_set1_ps(0.254829592f));
        poly = _mm256_mul_ps(poly, t);
        const __m256 e = exp8(_mm256_sub_ps(_mm256_setzero_ps(), _mm256_mul_ps(a, a)));
        // z's sign bit is ORed into erf(|z|), the vector form of copysign.
        const __m256 erf = _mm256_or_ps(_mm256_fnmadd_ps(poly, e, one), _mm256_and_ps(z, sign));
        // 0.5·v·(1 + erf(v/√2)), the erf form of GELU.
        _mm256_storeu_ps(x + i, _mm256_mul_ps(_mm256_mul_ps(_mm256_set1_ps(0.5f), v), _mm256_add_ps(one, erf)));
    }
    constexpr float kInvSqrt2 = 0.70710678118654752f;
    // Elements past the last group of eight use the scalar approximation.
    for (; i < count; ++i)
        x[i] = 0.5f * x[i] * (1.0f + fastErf(x[i] * kInvSqrt2));
}

}  // namespace

void gelu(float* x, std::size_t count)
{
    // Checked on every call; both paths use the same exp and erf approximations.
    if (avx2KernelsActive()) {
        geluAvx2(x, count);
        return;
    }
    constexpr float kInvSqrt2 = 0.70710678118654752f;
    for (std::size_t i = 0; i < count; ++i)
        x[i] = 0.5f * x[i] * (1.0f + fastErf(x[i] * kInvSqrt2));
}

ExpSum expShifted(float* v, std::size_t width)
{
    if (avx2KernelsActive())
        return expShiftedAvx2(v, width);
    // Portable path: the maximum, then the exponentials shifted by it, then their sum.
    const float peak = *std::max_element(v, v + width);
    for (std::size_t i = 0; i < width; ++i)
        v[i] = fastExp(v[i] - peak);
    float sum = 0;
    for (std::size_t i = 0; i < width; ++i)
        sum += v[i];
    return {peak, sum};
}

void scaleValues(float* v, std::size_t count, float factor)
{
    if (avx2KernelsActive()) {
        scaleAvx2(v, count, factor);
        return;
    }
    for (std::size_t i = 0; i < count; ++i)
        v[i] *= factor;
}

void softmaxRows(float* x, std::size_t rows, std::size_t width, std::size_t stride)
{
    for (std::size_t r = 0; r < rows; ++r) {
        float* v = x + r * stride;
        // Each row is exponentiated in place and scaled by the reciprocal of its sum so that it
        // adds up to about 1. stride lets the rows sit in a wider buffer where only the first
        // width entries are used.
        scaleValues(v, width, 1.0f / expShifted(v, width).sum);
    }
}

void attention(const float* queries, std::size_t rows, const float* keys, const float* values, std::size_t keyCount,
               std::size_t kvStride, std::size_t width, std::size_t heads, long causalOffset, float* out,
               ThreadPool& pool)
{
    // Each head works on a d-wide column slice: queries and out use row stride width, keys and
    // values use kvStride.
    const std::size_t d = width / heads;
    const float scale = 1.0f / std::sqrt(float(d));
    // Long query blocks (the encoder) go in blocks of rows whose scores stay
    // in the core's cache between the two products and the softmax.
    const std::size_t rowBlock = std::min<std::size_t>(rows, kAttentionRows);
    // Head numbers vary fastest within a task number: with 4 heads, task 5 is head 1 of row block
    // 1.
    const std::size_t rowBlocks = (rows + rowBlock - 1) / rowBlock;
    auto oneTask = [&](std::size_t task) {
        const std::size_t h = task % heads, rb = task / heads;
        const std::size_t row0 = rb * rowBlock, count = std::min(rowBlock, rows - row0);
        // Slot 1, so the scores never clash with weight rows expanded in slot 0 on the same
        // thread.
        float* scores = scratchOf(1, count * keyCount);
        const float* q = queries + row0 * width + h * d;
        float* o = out + row0 * width + h * d;
        if (count == 1) {
            // A decoding step: two matrix-vector products over the cached keys and values.
            cblas_sgemv(CblasRowMajor, CblasNoTrans, int(keyCount), int(d), scale, keys + h * d, int(kvStride), q, 1,
                        0.0f, scores, 1);
            // Query row i may see keys up to causalOffset + i, and later keys get minus infinity;
            // a negative causalOffset turns masking off. Example: with offset 10, row 0 sees keys
            // 0 to 10.
            if (causalOffset >= 0)
                for (std::size_t c = std::size_t(causalOffset) + row0 + 1; c < keyCount; ++c)
                    scores[c] = -std::numeric_limits<float>::infinity();
            softmaxRows(scores, 1, keyCount, keyCount);
            cblas_sgemv(CblasRowMajor, CblasTrans, int(keyCount), int(d), 1.0f, values + h * d, int(kvStride), scores,
                        1, 0.0f, o, 1);
            return;
        }
        // Scores are q·kᵀ scaled by 1/√d, one row per query and one column per key.
        cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, int(count), int(keyCount), int(d), scale, q, int(width),
                    keys + h * d, int(kvStride), 0.0f, scores, int(keyCount));
        // The same mask row by row: with offset 10, row0 64 and r 2, keys from 77 on are masked.
        // fastExp's clamp gives a masked key a weight of about 1e-38 rather than exactly zero.
        if (causalOffset >= 0)
            for (std::size_t r = 0; r < count; ++r)
                for (std::size_t c = std::size_t(causalOffset) + row0 + r + 1; c < keyCount; ++c)
                    scores[r * keyCount + c] = -std::numeric_limits<float>::infinity();
        softmaxRows(scores, count, keyCount, keyCount);
        // A weighted sum of value rows, written into this head's slice of each output row.
        cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, int(count), int(d), int(keyCount), 1.0f, scores,
                    int(keyCount), values + h * d, int(kvStride), 0.0f, o, int(width));
    };
    // A single token's attention is too little work to hand out.
    if (rows * keyCount * width < (1u << 18)) {
        // Example: one row over 100 keys at width 512 gives 51200, under the limit, so every task
        // runs in order on the calling thread.
        for (std::size_t task = 0; task < heads * rowBlocks; ++task)
            oneTask(task);
        return;
    }
    // Otherwise each head-and-row-block pair is one pool task; tasks write disjoint slices of out.
    pool.forEach(heads * rowBlocks, oneTask);
}

}  // namespace wendle::whisper
