#pragma once

#include "engines/whisper/TensorType.h"

#include <cstddef>
#include <cstdint>

namespace wendle::whisper {

// One block of 32 activations quantised for the block types' integer dot
// products, in two 8-bit parts: x[j] is about scale * (q[j] + fine[j] /
// 256), where the fine part quantises what the coarse part leaves over (at
// most half a coarse step) in steps 256 times finer. One 8-bit part alone
// would move the logits by a few hundredths; the two keep the products
// within a few millionths of float arithmetic. With the fixed ratio both
// integer products of a block combine into one before the single
// conversion to float, so the second part costs only its integer products
// (the weights are read once either way). `sum` is the exact sum of the 32
// floats, for the block types with an offset or a zero level.
struct ActivationBlock {
    float scale = 0;
    float sum = 0;
    std::int8_t q[kQuantBlock] = {};
    std::int8_t fine[kQuantBlock] = {};
};

// The fine part's step as a fraction of the coarse one, as a shift.
inline constexpr int kFineShift = 8;

// Quantises `k` floats (a multiple of 32) into k / 32 blocks. Every set
// that has its own quantiser gives the same blocks.
namespace portable {
void quantizeActivations(const float* x, std::size_t k, ActivationBlock* out);
}  // namespace portable

// Half-float rows of the decoder's attention caches, `count` rows of `d`
// halves that start `stride` bytes apart (one head's slice of each row):
// scores[j] = scale * (row j . q), and out = sum over j of p[j] * row j.
// Floats are rounded to halves to nearest, ties to even, the same on both
// paths.
namespace portable {
void dotRowsF16(const std::uint8_t* rows, std::size_t count, std::size_t stride, const float* q, std::size_t d,
                float scale, float* scores);
void weightedRowsF16(const float* p, const std::uint8_t* rows, std::size_t count, std::size_t stride, std::size_t d,
                     float* out);
void toHalves(const float* x, std::uint8_t* out, std::size_t k);
}  // namespace portable

namespace avx2 {
void dotRowsF16(const std::uint8_t* rows, std::size_t count, std::size_t stride, const float* q, std::size_t d,
                float scale, float* scores);
void weightedRowsF16(const float* p, const std::uint8_t* rows, std::size_t count, std::size_t stride, std::size_t d,
                     float* out);
void toHalves(const float* x, std::uint8_t* out, std::size_t k);
}  // namespace avx2

// The dot product of one stored weight row of `k` values with activations,
// reading the row once in its stored type; for the block types, of `rows`
// consecutive rows of `blocks` blocks each, into out[0..rows). Each set
// gives the same result up to the order of float additions.
namespace portable {
float dotF32(const float* w, const float* x, std::size_t k);
float dotF16(const std::uint8_t* w, const float* x, std::size_t k);
void dotBlockRows(TensorType type, const std::uint8_t* w, std::size_t rows, const ActivationBlock* x,
                  std::size_t blocks, float* out);
}  // namespace portable

namespace avx2 {
void quantizeActivations(const float* x, std::size_t k, ActivationBlock* out);
float dotF32(const float* w, const float* x, std::size_t k);
float dotF16(const std::uint8_t* w, const float* x, std::size_t k);
void dotBlockRows(TensorType type, const std::uint8_t* w, std::size_t rows, const ActivationBlock* x,
                  std::size_t blocks, float* out);
}  // namespace avx2

// The block types' products with VNNI, and the quantiser; everything else of
// that set is AVX2's.
namespace avx512 {
void quantizeActivations(const float* x, std::size_t k, ActivationBlock* out);
void dotBlockRows(TensorType type, const std::uint8_t* w, std::size_t rows, const ActivationBlock* x,
                  std::size_t blocks, float* out);
}  // namespace avx512

}  // namespace wendle::whisper
