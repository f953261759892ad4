#pragma once

// What the AVX2 kernels share with the AVX-512 ones, which build on them.
// The vector functions carry the AVX2 target only; the compiler inlines
// them into callers whose target includes it.

#include "engines/whisper/DotKernels.h"

#include <immintrin.h>

#include <cstddef>
#include <cstring>

#define WENDLE_AVX2 __attribute__((target("avx2,fma,f16c")))

namespace wendle::whisper::avx2 {

WENDLE_AVX2 inline float horizontalSum(__m256 v)
{
    const __m128 half = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
    const __m128 pair = _mm_add_ps(half, _mm_movehl_ps(half, half));
    return _mm_cvtss_f32(_mm_add_ss(pair, _mm_movehdup_ps(pair)));
}

WENDLE_AVX2 inline float halfAt(const std::uint8_t* p)
{
    std::uint16_t h;
    std::memcpy(&h, p, 2);
    return _cvtsh_ss(h);
}

// The 32 levels of a 4- or 5-bit block as unsigned bytes in element order
// (low nibbles are elements 0..15, high nibbles 16..31). The 16 bytes go
// into both halves and the upper half is shifted by a nibble: a broadcast
// from memory costs no arithmetic, where putting two halves together would.
WENDLE_AVX2 inline __m256i nibbleLevels(const std::uint8_t* nibbles)
{
    const __m256i raw = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(nibbles)));
    const __m256i shifted = _mm256_srlv_epi32(raw, _mm256_setr_epi32(0, 0, 0, 0, 4, 4, 4, 4));
    return _mm256_and_si256(shifted, _mm256_set1_epi8(0x0F));
}

// What a stored block holds besides its scale (first) and its levels.
template <TensorType Type>
struct BlockForm {
    // A minimum after the scale: value = scale * level + minimum.
    static constexpr bool offset = Type == TensorType::Q4_1 || Type == TensorType::Q5_1;
    // 32 fifth bits, one per element, before the nibbles.
    static constexpr bool fiveBits = Type == TensorType::Q5_0 || Type == TensorType::Q5_1;
    // The level of value 0 for the symmetric nibble types: value = scale * (level + zero).
    static constexpr float zero = Type == TensorType::Q4_0 ? -8.0f : Type == TensorType::Q5_0 ? -16.0f : 0.0f;

    // Where the fifth bits or else the nibbles start.
    static const std::uint8_t* levelBytes(const std::uint8_t* block) { return block + (offset ? 4 : 2); }
};

inline constexpr float kFineStep = 1.0f / float(1 << kFineShift);

// The 32-bit word at the start of a block: its scale half, then its minimum
// half or its first level bytes.
WENDLE_AVX2 inline __m128i blockWord(const std::uint8_t* p)
{
    std::int32_t word;
    std::memcpy(&word, p, 4);
    return _mm_cvtsi32_si128(word);
}

// The words of four consecutive blocks. A gather would read them in one
// instruction, but on Zen 4 it costs more than four loads.
WENDLE_AVX2 inline __m128i fourBlockWords(const std::uint8_t* p, std::size_t bytes)
{
    return _mm_unpacklo_epi64(_mm_unpacklo_epi32(blockWord(p), blockWord(p + bytes)),
                              _mm_unpacklo_epi32(blockWord(p + 2 * bytes), blockWord(p + 3 * bytes)));
}

// The halves of up to four block words side by side as floats, each scale
// followed by its block's minimum for the types that have one and else by
// itself: {d0, m0, d1, m1, ...} or {d0, d0, d1, d1, ...}.
template <TensorType Type>
WENDLE_AVX2 inline __m256 blockScales(__m128i words)
{
    const __m256 halves = _mm256_cvtph_ps(words);
    if constexpr (BlockForm<Type>::offset)
        return halves;
    else
        return _mm256_moveldup_ps(halves);
}

// An activation block's scale and sum, in the two low lanes.
WENDLE_AVX2 inline __m128 activationScale(const ActivationBlock& x)
{
    static_assert(offsetof(ActivationBlock, sum) == offsetof(ActivationBlock, scale) + sizeof(float));
    return _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(&x.scale)));
}

// Four activation blocks' scales and sums, {s0, sum0, s1, sum1, ...}.
WENDLE_AVX2 inline __m256 fourActivationScales(const ActivationBlock* x)
{
    return _mm256_set_m128(_mm_movelh_ps(activationScale(x[2]), activationScale(x[3])),
                           _mm_movelh_ps(activationScale(x[0]), activationScale(x[1])));
}

// Lane i of `v` in every lane.
template <int Lane>
WENDLE_AVX2 inline __m256 lane(__m256 v)
{
    return _mm256_permutevar8x32_ps(v, _mm256_set1_epi32(Lane));
}

// The products of Rows block-type rows with the activations, the rows
// `rowStride` bytes apart and their products `outStride` floats apart,
// computed side by side so that the rows share the activations' loads and
// scales, and give the processor independent work.
//
// Each block's scale is multiplied by its activations' scale in a vector
// lane, four blocks at a time, and the block's minimum or zero-level term,
// which needs only the activations' sum, falls out in the lane beside it;
// those lanes are summed once at the end. A block then costs only its
// integer products, one conversion and one multiply-add, and the common fine
// step is applied once to the total. Two sums per row keep consecutive
// blocks from waiting on each other. BlockProducts is the set's
// blockProducts<Type>; the set's caller is flattened, which inlines it here
// although it is built for a wider target than this loop.
template <TensorType Type, auto BlockProducts, int Rows>
WENDLE_AVX2 inline void dotBlockRowsTogether(const std::uint8_t* w, std::size_t rowStride, const ActivationBlock* x,
                                             std::size_t blocks, float* out, std::size_t outStride)
{
    constexpr std::size_t bytes = blockBytes(Type);
    __m256 acc[Rows][2], outside[Rows];
    for (int r = 0; r < Rows; ++r)
        acc[r][0] = acc[r][1] = outside[r] = _mm256_setzero_ps();
    std::size_t b = 0;
    for (; b + 4 <= blocks; b += 4) {
        const __m256 activations = fourActivationScales(x + b);
        for (int r = 0; r < Rows; ++r) {
            const std::uint8_t* p = w + r * rowStride + b * bytes;
            const __m256 scales = _mm256_mul_ps(blockScales<Type>(fourBlockWords(p, bytes)), activations);
            outside[r] = _mm256_add_ps(outside[r], scales);
            __m256* sum = acc[r];
            sum[0] = _mm256_fmadd_ps(_mm256_cvtepi32_ps(BlockProducts(p, x[b])), lane<0>(scales), sum[0]);
            sum[1] = _mm256_fmadd_ps(_mm256_cvtepi32_ps(BlockProducts(p + bytes, x[b + 1])), lane<2>(scales), sum[1]);
            sum[0] = _mm256_fmadd_ps(_mm256_cvtepi32_ps(BlockProducts(p + 2 * bytes, x[b + 2])), lane<4>(scales), sum[0]);
            sum[1] = _mm256_fmadd_ps(_mm256_cvtepi32_ps(BlockProducts(p + 3 * bytes, x[b + 3])), lane<6>(scales), sum[1]);
        }
    }
    for (; b < blocks; ++b) {
        const __m256 activations = _mm256_castps128_ps256(activationScale(x[b]));
        for (int r = 0; r < Rows; ++r) {
            const std::uint8_t* p = w + r * rowStride + b * bytes;
            const __m256 scales = _mm256_mul_ps(blockScales<Type>(blockWord(p)), activations);
            outside[r] = _mm256_add_ps(outside[r], _mm256_blend_ps(_mm256_setzero_ps(), scales, 0x03));
            acc[r][0] = _mm256_fmadd_ps(_mm256_cvtepi32_ps(BlockProducts(p, x[b])), lane<0>(scales), acc[r][0]);
        }
    }
    for (int r = 0; r < Rows; ++r) {
        __m256 total = _mm256_mul_ps(_mm256_add_ps(acc[r][0], acc[r][1]), _mm256_set1_ps(kFineStep));
        if constexpr (BlockForm<Type>::offset || BlockForm<Type>::zero != 0.0f) {
            // The odd lanes: minimum * sum, or scale * sum for the zero level.
            const float factor = BlockForm<Type>::offset ? 1.0f : BlockForm<Type>::zero;
            const __m256 terms = _mm256_blend_ps(_mm256_setzero_ps(), outside[r], 0xAA);
            total = _mm256_fmadd_ps(terms, _mm256_set1_ps(factor), total);
        }
        out[r * outStride] = horizontalSum(total);
    }
}

// The products of `rows` consecutive rows of `blocks` blocks, in a loop
// built once per type and set so that a row costs no call and no dispatch.
// Rows go four side by side, one from each quarter of the range, and then
// the few left over one by one. Each quarter is then read in order, four
// long streams through memory that the processor's prefetchers follow;
// four neighbouring rows side by side came out up to three times slower
// for some row lengths when the weights came from memory rather than the
// caches.
template <TensorType Type, auto BlockProducts>
WENDLE_AVX2 inline void dotBlockRows(const std::uint8_t* w, std::size_t rows, const ActivationBlock* x,
                                     std::size_t blocks, float* out)
{
    const std::size_t rowBytes = blocks * blockBytes(Type);
    const std::size_t quarter = rows / 4;
    for (std::size_t r = 0; r < quarter; ++r)
        dotBlockRowsTogether<Type, BlockProducts, 4>(w + r * rowBytes, quarter * rowBytes, x, blocks, out + r,
                                                     quarter);
    for (std::size_t r = 4 * quarter; r < rows; ++r)
        dotBlockRowsTogether<Type, BlockProducts, 1>(w + r * rowBytes, rowBytes, x, blocks, out + r, 1);
}

// Kernel::rows<Type> for the block type `type`. The dispatch needs no
// target of its own: each set's `rows` carries it.
template <class Kernel>
void blockRowsOfType(TensorType type, const std::uint8_t* w, std::size_t rows, const ActivationBlock* x,
                     std::size_t blocks, float* out)
{
    switch (type) {
    case TensorType::Q4_0: return Kernel::template rows<TensorType::Q4_0>(w, rows, x, blocks, out);
    case TensorType::Q4_1: return Kernel::template rows<TensorType::Q4_1>(w, rows, x, blocks, out);
    case TensorType::Q5_0: return Kernel::template rows<TensorType::Q5_0>(w, rows, x, blocks, out);
    case TensorType::Q5_1: return Kernel::template rows<TensorType::Q5_1>(w, rows, x, blocks, out);
    case TensorType::Q8_0: return Kernel::template rows<TensorType::Q8_0>(w, rows, x, blocks, out);
    case TensorType::F32:
    case TensorType::F16:
        break;
    }
}

}  // namespace wendle::whisper::avx2
