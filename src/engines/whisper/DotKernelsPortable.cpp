/*
 * Scalar dot-product kernels: float and half-float dots, half-float attention helpers, and integer
 * dots between quantised weight blocks and activations quantised per block. quantizeActivations
 * turns a float row into ActivationBlocks, each holding a coarse int8 level and a finer int8
 * remainder per value, plus the block's scale and exact float sum. dotBlockRows unpacks each
 * stored block through levelsOf and restores the block's scale, zero offset and minimum using that
 * sum, so the integer loops see only levels.
 */
#include "engines/whisper/DotKernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace wendle::whisper {

namespace {

// Copies the two bytes rather than casting, so a half may sit at any alignment inside a stored
// row; the bytes are read in host order.
std::uint16_t readHalf(const std::uint8_t* p)
{
    std::uint16_t h;
    std::memcpy(&h, p, 2);
    return h;
}

// The integer levels of one stored block (0..15, 0..31 or -127..127), its
// scale, and what each level is offset by: value = scale * (level + zero) +
// minimum.
struct BlockLevels {
    int level[kQuantBlock];
    float scale;
    float minimum = 0;
    int zero = 0;
};

BlockLevels levelsOf(TensorType type, const std::uint8_t* p)
{
    BlockLevels b;
    b.scale = halfToFloat(readHalf(p));
    if (type == TensorType::Q8_0) {
        for (int j = 0; j < kQuantBlock; ++j)
            b.level[j] = int(std::int8_t(p[2 + j]));
        return b;
    }
    const bool offset = type == TensorType::Q4_1 || type == TensorType::Q5_1;
    const bool fiveBits = type == TensorType::Q5_0 || type == TensorType::Q5_1;
    const std::uint8_t* rest = p + (offset ? 4 : 2);
    if (offset)
        b.minimum = halfToFloat(readHalf(p + 2));
    std::uint32_t high = 0;
    if (fiveBits) {
        std::memcpy(&high, rest, 4);
        rest += 4;
    }
    // Byte j gives level j from its low nibble and level j + 16 from its high one, each topped
    // with bit j or j + 16 of the fifth bits; e.g. byte 0x3A gives levels 10 and 3, or 26 and 19
    // when both fifth bits are set.
    for (int j = 0; j < 16; ++j) {
        b.level[j] = (rest[j] & 0x0F) | int(((high >> j) & 1u) << 4);
        b.level[j + 16] = (rest[j] >> 4) | int(((high >> (j + 16)) & 1u) << 4);
    }
    // Types without a stored minimum are centred instead: a Q4_0 level of 10 stands for scale * 2,
    // a Q5_0 level of 3 for scale * -13.
    if (!offset)
        b.zero = fiveBits ? -16 : -8;
    return b;
}

}  // namespace

namespace portable {

// Writes k / kQuantBlock blocks. Each block's peak magnitude maps to level 127; an all-zero block
// gets scale 0 and zero levels, because inverse is then 0 rather than a division by zero.
void quantizeActivations(const float* x, std::size_t k, ActivationBlock* out)
{
    for (std::size_t b = 0; b < k / kQuantBlock; ++b) {
        const float* v = x + b * kQuantBlock;
        ActivationBlock& block = out[b];
        block.sum = 0;
        float peak = 0;
        for (int j = 0; j < kQuantBlock; ++j) {
            block.sum += v[j];
            peak = std::max(peak, std::fabs(v[j]));
        }
        block.scale = peak / 127.0f;
        const float inverse = peak > 0 ? 127.0f / peak : 0.0f;
        // The remainder is counted in steps of scale / 2^kFineShift: with peak 2.54 (scale 0.02),
        // v = 0.013 rounds to coarse 1, leaving -0.007, which is stored as lrint(-0.35 *
        // 2^kFineShift).
        const float fineInverse = inverse * float(1 << kFineShift);
        for (int j = 0; j < kQuantBlock; ++j) {
            const long coarse = std::lrintf(v[j] * inverse);
            block.q[j] = std::int8_t(coarse);
            // What is left is at most half a coarse step: within +-128 fine
            // steps, and 128 itself only at an exact tie.
            const float leftOver = v[j] - block.scale * float(coarse);
            block.fine[j] = std::int8_t(std::clamp<long>(std::lrintf(leftOver * fineInverse), -127, 127));
        }
    }
}

float dotF32(const float* w, const float* x, std::size_t k)
{
    float sum = 0;
    for (std::size_t i = 0; i < k; ++i)
        sum += w[i] * x[i];
    return sum;
}

float dotF16(const std::uint8_t* w, const float* x, std::size_t k)
{
    float sum = 0;
    for (std::size_t i = 0; i < k; ++i)
        sum += halfToFloat(readHalf(w + 2 * i)) * x[i];
    return sum;
}

void dotRowsF16(const std::uint8_t* rows, std::size_t count, std::size_t stride, const float* q, std::size_t d,
                float scale, float* scores)
{
    for (std::size_t j = 0; j < count; ++j)
        scores[j] = scale * dotF16(rows + j * stride, q, d);
}

void weightedRowsF16(const float* p, const std::uint8_t* rows, std::size_t count, std::size_t stride, std::size_t d,
                     float* out)
{
    std::fill(out, out + d, 0.0f);
    for (std::size_t j = 0; j < count; ++j)
        for (std::size_t i = 0; i < d; ++i)
            out[i] += p[j] * halfToFloat(readHalf(rows + j * stride + 2 * i));
}

void toHalves(const float* x, std::uint8_t* out, std::size_t k)
{
    for (std::size_t i = 0; i < k; ++i) {
        const std::uint16_t h = floatToHalf(x[i]);
        std::memcpy(out + 2 * i, &h, 2);
    }
}

void dotBlockRows(TensorType type, const std::uint8_t* w, std::size_t rows, const ActivationBlock* x,
                  std::size_t blocks, float* out)
{
    const std::size_t bytes = blockBytes(type);
    for (std::size_t r = 0; r < rows; ++r) {
        const std::uint8_t* row = w + r * blocks * bytes;
        float sum = 0;
        for (std::size_t b = 0; b < blocks; ++b) {
            const BlockLevels levels = levelsOf(type, row + b * bytes);
            int coarse = 0, fine = 0;
            for (int j = 0; j < kQuantBlock; ++j) {
                coarse += levels.level[j] * int(x[b].q[j]);
                fine += levels.level[j] * int(x[b].fine[j]);
            }
            // coarse * 2^kFineShift + fine counts the activations in fine steps, so products
            // approximates the sum of level times activation; since each value is scale * (level +
            // zero) + minimum, the zero and minimum terms need only the block's exact activation
            // sum.
            const float products =
                x[b].scale / float(1 << kFineShift) * float(coarse * (1 << kFineShift) + fine);
            sum += levels.scale * (products + float(levels.zero) * x[b].sum) + levels.minimum * x[b].sum;
        }
        out[r] = sum;
    }
}

}  // namespace portable

}  // namespace wendle::whisper
