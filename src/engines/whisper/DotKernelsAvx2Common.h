#pragma once

// What the AVX2 kernels share with the AVX-512 ones, which build on them.
// The vector functions carry the AVX2 target only; the compiler inlines
// them into callers whose target includes it.

#include "engines/whisper/DotKernels.h"

#include <immintrin.h>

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
// (low nibbles are elements 0..15, high nibbles 16..31).
WENDLE_AVX2 inline __m256i nibbleLevels(const std::uint8_t* nibbles)
{
    const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(nibbles));
    return _mm256_and_si256(_mm256_set_m128i(_mm_srli_epi16(raw, 4), raw), _mm256_set1_epi8(0x0F));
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

// Adds one block's integer product with the activations (`both`: the coarse
// products shifted by kFineShift plus the fine ones, per lane, below 2^24 in
// magnitude so that the conversion is exact) times both scales to `acc`, and
// its zero-level or minimum term, which needs only the block sum, to
// `outside`.
template <TensorType Type>
WENDLE_AVX2 inline void addScaledBlock(const std::uint8_t* p, const ActivationBlock& x, __m256i both, __m256& acc,
                                       float& outside)
{
    const float scale = halfAt(p);
    acc = _mm256_fmadd_ps(_mm256_cvtepi32_ps(both), _mm256_set1_ps(scale * x.scale * kFineStep), acc);
    if constexpr (BlockForm<Type>::offset)
        outside += halfAt(p + 2) * x.sum;
    else if constexpr (BlockForm<Type>::zero != 0.0f)
        outside += scale * BlockForm<Type>::zero * x.sum;
}

// A block-type row's product with the activations, two blocks at a time
// into separate sums, so that consecutive blocks do not wait on each other's
// additions. AddBlock is the set's addBlock<Type>; the set's caller is
// flattened, which inlines it here although it is built for a wider target
// than this loop.
template <TensorType Type, auto AddBlock>
WENDLE_AVX2 inline float dotTwoBlocksAtATime(const std::uint8_t* w, const ActivationBlock* x, std::size_t blocks)
{
    const std::size_t bytes = blockBytes(Type);
    __m256 acc0 = _mm256_setzero_ps(), acc1 = _mm256_setzero_ps();
    float outside0 = 0, outside1 = 0;
    std::size_t b = 0;
    for (; b + 2 <= blocks; b += 2) {
        AddBlock(w + b * bytes, x[b], acc0, outside0);
        AddBlock(w + (b + 1) * bytes, x[b + 1], acc1, outside1);
    }
    if (b < blocks)
        AddBlock(w + b * bytes, x[b], acc0, outside0);
    return horizontalSum(_mm256_add_ps(acc0, acc1)) + (outside0 + outside1);
}

// Kernel::dot<Type> for the block type `type`. The dispatch needs no
// target of its own: each set's `dot` carries it.
template <class Kernel>
float dotOfBlockType(TensorType type, const std::uint8_t* w, const ActivationBlock* x, std::size_t blocks)
{
    switch (type) {
    case TensorType::Q4_0: return Kernel::template dot<TensorType::Q4_0>(w, x, blocks);
    case TensorType::Q4_1: return Kernel::template dot<TensorType::Q4_1>(w, x, blocks);
    case TensorType::Q5_0: return Kernel::template dot<TensorType::Q5_0>(w, x, blocks);
    case TensorType::Q5_1: return Kernel::template dot<TensorType::Q5_1>(w, x, blocks);
    case TensorType::Q8_0: return Kernel::template dot<TensorType::Q8_0>(w, x, blocks);
    case TensorType::F32:
    case TensorType::F16:
        break;
    }
    return 0;
}

}  // namespace wendle::whisper::avx2
