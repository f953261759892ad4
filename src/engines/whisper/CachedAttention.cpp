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
// Keys per task when a few rows are handed out: a head's keys and values
// are cut into parts of this many (64 KB of halves at d = 64), so that the
// tasks are many and even whatever the number of heads and threads.
constexpr std::size_t kKeysPerPart = 256;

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

// One query row of one head over keys [first, first + count) of the head's
// halves: the part's unnormalised softmax (its peak and sum) and the sum of
// the values weighted by it, for combinePartsOfRow().
ExpSum attendPart(const float* q, const std::uint16_t* keys, const std::uint16_t* values, std::size_t first,
                  std::size_t count, std::size_t d, float scale, float* scores, float* o)
{
    const std::size_t stride = d * sizeof(std::uint16_t);
    const std::uint8_t* partKeys = bytesOf(keys + first * d);
    const std::uint8_t* partValues = bytesOf(values + first * d);
    const bool avx2 = avx2KernelsActive();
    (avx2 ? avx2::dotRowsF16 : portable::dotRowsF16)(partKeys, count, stride, q, d, scale, scores);
    const ExpSum part = expShifted(scores, count);
    (avx2 ? avx2::weightedRowsF16 : portable::weightedRowsF16)(scores, partValues, count, stride, d, o);
    return part;
}

// One query row of one head straight over the head's contiguous halves: the
// whole row as one part, normalised.
void attendRow(const float* q, const std::uint16_t* keys, const std::uint16_t* values, std::size_t keyCount,
               std::size_t d, float scale, float* scores, float* o)
{
    scaleValues(o, d, 1.0f / attendPart(q, keys, values, 0, keyCount, d, scale, scores, o).sum);
}

// The attention of one row from its parts: each part's weighted values
// rescaled to the row's common peak, over the sum of all the parts' weights.
void combinePartsOfRow(const ExpSum* parts, const float* partOutputs, std::size_t partCount, std::size_t d, float* out)
{
    float peak = -std::numeric_limits<float>::infinity();
    for (std::size_t p = 0; p < partCount; ++p)
        peak = std::max(peak, parts[p].peak);
    float total = 0;
    std::fill_n(out, d, 0.0f);
    for (std::size_t p = 0; p < partCount; ++p) {
        if (parts[p].sum == 0)
            continue;  // a part wholly past a causal row's last key
        const float weight = std::exp(parts[p].peak - peak);
        total += weight * parts[p].sum;
        for (std::size_t i = 0; i < d; ++i)
            out[i] += weight * partOutputs[p * d + i];
    }
    scaleValues(out, d, 1.0f / total);
}

// One head's `keyCount` rows of d halves as floats.
float* expandHead(int slot, const std::uint16_t* halves, std::size_t keyCount, std::size_t d)
{
    float* out = scratch(slot, keyCount * d);
    dequantize(TensorType::F16, halves, out, keyCount * d);
    return out;
}

// A few query rows handed out as (row, head, part of the keys) tasks: a
// decoding step has one row and a dozen heads, too few tasks to keep every
// thread busy until the end. The calling thread provides the parts'
// results, so a step allocates nothing whichever threads take the tasks.
template <typename Visible>
void attendInParts(const float* queries, std::size_t rows, const std::uint16_t* keys, const std::uint16_t* values,
                   std::size_t keyCount, std::size_t d, std::size_t heads, float scale, Visible visible, float* out,
                   ThreadPool& pool)
{
    const std::size_t width = heads * d;
    const std::size_t partsPerRow = (keyCount + kKeysPerPart - 1) / kKeysPerPart;
    const std::size_t tasks = rows * heads * partsPerRow;
    float* partOutputs = scratch(0, tasks * d);
    float* scores = scratch(1, tasks * kKeysPerPart);
    thread_local std::vector<ExpSum> partSums;
    if (partSums.size() < tasks)
        partSums.resize(tasks);
    ExpSum* parts = partSums.data();
    pool.forEach(tasks, [&](std::size_t task) {
        const std::size_t part = task % partsPerRow, h = task / partsPerRow % heads, r = task / partsPerRow / heads;
        const std::size_t first = part * kKeysPerPart;
        const std::size_t end = std::min(first + kKeysPerPart, visible(r));
        if (first >= end) {
            parts[task] = {-std::numeric_limits<float>::infinity(), 0.0f};
            return;
        }
        parts[task] = attendPart(queries + r * width + h * d, keys + h * keyCount * d, values + h * keyCount * d, first,
                                 end - first, d, scale, scores + task * kKeysPerPart, partOutputs + task * d);
    });
    for (std::size_t r = 0; r < rows; ++r)
        for (std::size_t h = 0; h < heads; ++h) {
            const std::size_t firstTask = (r * heads + h) * partsPerRow;
            combinePartsOfRow(parts + firstTask, partOutputs + firstTask * d, partsPerRow, d, out + r * width + h * d);
        }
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
    if (rows < kExpandRows) {
        attendInParts(queries, rows, keys, values, keyCount, d, heads, scale, visible, out, pool);
        return;
    }
    pool.forEach(heads * rowBlocks, oneTask);
}

}  // namespace wendle::whisper
