#include "engines/whisper/CachedAttention.h"

#include "engines/whisper/CpuFeatures.h"
#include "engines/whisper/DotKernels.h"
#include "engines/whisper/Ops.h"
#include "engines/whisper/ThreadPool.h"

#include <cblas.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace wendle::whisper {

namespace {

constexpr std::size_t kRowBlock = 64;    // query rows per task
constexpr std::size_t kExpandRows = 8;   // from this many rows on, expand and use sgemm
constexpr std::size_t kSerialWork = std::size_t(1) << 18;  // below this, not worth handing out

// Per-thread buffers, grown once and reused so that decoding does not allocate.
float* scratch(int slot, std::size_t count)
{
    thread_local std::vector<float> buffers[4];
    std::vector<float>& buffer = buffers[slot];
    if (buffer.size() < count)
        buffer.resize(count);
    return buffer.data();
}

const std::uint8_t* bytesOf(const std::uint16_t* halves) { return reinterpret_cast<const std::uint8_t*>(halves); }

// One query row of one head straight over the head's contiguous halves.
void attendRow(const float* q, const std::uint16_t* keys, const std::uint16_t* values, std::size_t keyCount,
               std::size_t d, float scale, float* scores, float* o)
{
    const std::size_t stride = d * sizeof(std::uint16_t);
    if (avx2KernelsActive()) {
        avx2::dotRowsF16(bytesOf(keys), keyCount, stride, q, d, scale, scores);
        softmaxRows(scores, 1, keyCount, keyCount);
        avx2::weightedRowsF16(scores, bytesOf(values), keyCount, stride, d, o);
    } else {
        portable::dotRowsF16(bytesOf(keys), keyCount, stride, q, d, scale, scores);
        softmaxRows(scores, 1, keyCount, keyCount);
        portable::weightedRowsF16(scores, bytesOf(values), keyCount, stride, d, o);
    }
}

// One head's `keyCount` rows of d halves as floats.
float* expandHead(int slot, const std::uint16_t* halves, std::size_t keyCount, std::size_t d)
{
    float* out = scratch(slot, keyCount * d);
    dequantize(TensorType::F16, halves, out, keyCount * d);
    return out;
}

}  // namespace

void cachedAttention(const float* queries, std::size_t rows, const std::uint16_t* keys, const std::uint16_t* values,
                     std::size_t keyCount, std::size_t width, std::size_t heads, long causalOffset, float* out,
                     ThreadPool& pool)
{
    const std::size_t d = width / heads;
    const float scale = 1.0f / std::sqrt(float(d));
    const std::size_t rowBlock = std::min(rows, kRowBlock);
    const std::size_t rowBlocks = (rows + rowBlock - 1) / rowBlock;
    auto visible = [&](std::size_t row) {
        return causalOffset >= 0 ? std::min(keyCount, std::size_t(causalOffset) + row + 1) : keyCount;
    };
    // A block of a few rows (a decoding step, or the last rows of a prompt)
    // goes row by row, with one row of scores per head that the calling
    // thread provides: it is the one thread sure to have run every earlier
    // step, so a step allocates nothing, whichever threads take its heads.
    float* rowScores = scratch(3, heads * keyCount);
    auto oneTask = [&](std::size_t task) {
        const std::size_t h = task % heads, row0 = task / heads * rowBlock;
        const std::size_t count = std::min(rowBlock, rows - row0);
        const std::uint16_t* headKeys = keys + h * keyCount * d;
        const std::uint16_t* headValues = values + h * keyCount * d;
        if (count < kExpandRows) {
            for (std::size_t r = row0; r < row0 + count; ++r)
                attendRow(queries + r * width + h * d, headKeys, headValues, visible(r), d, scale,
                          rowScores + h * keyCount, out + r * width + h * d);
            return;
        }
        float* scores = scratch(0, count * keyCount);
        const float* k = expandHead(1, headKeys, keyCount, d);
        const float* v = expandHead(2, headValues, keyCount, d);
        cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, int(count), int(keyCount), int(d), scale,
                    queries + row0 * width + h * d, int(width), k, int(d), 0.0f, scores, int(keyCount));
        for (std::size_t r = 0; r < count; ++r)
            std::fill(scores + r * keyCount + visible(row0 + r), scores + (r + 1) * keyCount,
                      -std::numeric_limits<float>::infinity());
        softmaxRows(scores, count, keyCount, keyCount);
        cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, int(count), int(d), int(keyCount), 1.0f, scores,
                    int(keyCount), v, int(d), 0.0f, out + row0 * width + h * d, int(width));
    };
    if (rows * keyCount * width < kSerialWork) {
        for (std::size_t task = 0; task < heads * rowBlocks; ++task)
            oneTask(task);
        return;
    }
    pool.forEach(heads * rowBlocks, oneTask);
}

}  // namespace wendle::whisper
