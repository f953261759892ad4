// GCC 12's 512-bit intrinsics start from a self-initialised "undefined"
// vector that it then reports as maybe uninitialised wherever they are
// inlined; the header must be read with that warning off.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop

#include "engines/whisper/DotKernelsAvx2Common.h"

#include <cstring>

// As in the AVX2 kernels, each function carries its own target attribute so
// that nothing here can run on a processor without these instructions.
//
// The block products take 256-bit vectors, one block each, in their EVEX
// forms (VL): VNNI and the mask registers are what this set adds. On Zen 4,
// which runs 512-bit operations as two halves, two blocks per 512-bit
// register were slower, as the two blocks' bytes have to be put side by side
// first.
#define WENDLE_AVX512 __attribute__((target("avx2,fma,f16c,avx512f,avx512bw,avx512vl,avx512vnni")))

namespace wendle::whisper::avx512 {

namespace {

using avx2::BlockForm;

// One block's integer products with the activations, in the form
// dotBlockRowsTogether takes.
//
// dpbusd multiplies unsigned by signed bytes and adds each four neighbouring
// products into one 32-bit lane: the very groups the AVX2 kernels' maddubs
// and madd pairs form, so the integers are theirs. The coarse products are
// shifted by kFineShift before the fine ones are added on top, giving at
// most 4 * 128 * 127 * 257 in magnitude, below 2^24 and so converted to
// float exactly. Q8_0 weights are signed: their magnitudes are the unsigned
// operand, and a mask of the negative ones flips the activations' signs
// instead. The fifth bits of the 5-bit types are already a mask, one bit
// per element: 16 is added where a bit is set.
template <TensorType Type>
WENDLE_AVX512 inline __m256i blockProducts(const std::uint8_t* p, const ActivationBlock& x)
{
    __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x.q));
    __m256i fine = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x.fine));
    __m256i w;
    if constexpr (Type == TensorType::Q8_0) {
        const __m256i q = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 2));
        const __mmask32 negative = _mm256_movepi8_mask(q);
        w = _mm256_abs_epi8(q);
        a = _mm256_mask_sub_epi8(a, negative, _mm256_setzero_si256(), a);
        fine = _mm256_mask_sub_epi8(fine, negative, _mm256_setzero_si256(), fine);
    } else {
        const std::uint8_t* rest = BlockForm<Type>::levelBytes(p);
        if constexpr (BlockForm<Type>::fiveBits) {
            std::uint32_t high;
            std::memcpy(&high, rest, 4);
            w = avx2::nibbleLevels(rest + 4);
            w = _mm256_mask_add_epi8(w, high, w, _mm256_set1_epi8(0x10));
        } else {
            w = avx2::nibbleLevels(rest);
        }
    }
    const __m256i coarse = _mm256_dpbusd_epi32(_mm256_setzero_si256(), w, a);
    return _mm256_dpbusd_epi32(_mm256_slli_epi32(coarse, kFineShift), w, fine);
}

struct Blocks {
    template <TensorType Type>
    WENDLE_AVX512 __attribute__((flatten)) static void rows(const std::uint8_t* w, std::size_t rows,
                                                       const ActivationBlock* x, std::size_t blocks, float* out)
    {
        avx2::dotBlockRows<Type, blockProducts<Type>>(w, rows, x, blocks, out);
    }
};

}  // namespace

// The portable quantiser's blocks, bit for bit, since every set's products
// must see the same integers: the same float operations 16 lanes at a time,
// each product and difference rounded on its own (the explicit-rounding
// forms are never fused into a multiply-add), conversions rounded like
// lrintf in the current mode, and the sum added in element order. Inputs
// are finite.
WENDLE_AVX512 void quantizeActivations(const float* x, std::size_t k, ActivationBlock* out)
{
    constexpr int kAsLrintf = _MM_FROUND_CUR_DIRECTION;
    for (std::size_t b = 0; b < k / kQuantBlock; ++b) {
        const float* v = x + b * kQuantBlock;
        ActivationBlock& block = out[b];
        const __m512 values[2] = {_mm512_loadu_ps(v), _mm512_loadu_ps(v + 16)};
        float sum = 0;
        for (int j = 0; j < kQuantBlock; ++j)
            sum += v[j];
        block.sum = sum;
        const float peak = _mm512_reduce_max_ps(_mm512_max_ps(_mm512_abs_ps(values[0]), _mm512_abs_ps(values[1])));
        block.scale = peak / 127.0f;
        const float inverse = peak > 0 ? 127.0f / peak : 0.0f;
        const __m512 scale = _mm512_set1_ps(block.scale);
        const __m512 coarseInverse = _mm512_set1_ps(inverse);
        const __m512 fineInverse = _mm512_set1_ps(inverse * float(1 << kFineShift));
        for (int half = 0; half < 2; ++half) {
            const __m512i coarse =
                _mm512_cvt_roundps_epi32(_mm512_mul_round_ps(values[half], coarseInverse, kAsLrintf), kAsLrintf);
            const __m512 leftOver = _mm512_sub_round_ps(
                values[half], _mm512_mul_round_ps(scale, _mm512_cvtepi32_ps(coarse), kAsLrintf), kAsLrintf);
            const __m512i fine =
                _mm512_cvt_roundps_epi32(_mm512_mul_round_ps(leftOver, fineInverse, kAsLrintf), kAsLrintf);
            const __m512i clamped = _mm512_min_epi32(_mm512_max_epi32(fine, _mm512_set1_epi32(-127)),
                                                     _mm512_set1_epi32(127));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(block.q + 16 * half), _mm512_cvtepi32_epi8(coarse));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(block.fine + 16 * half), _mm512_cvtepi32_epi8(clamped));
        }
    }
}

void dotBlockRows(TensorType type, const std::uint8_t* w, std::size_t rows, const ActivationBlock* x,
                  std::size_t blocks, float* out)
{
    avx2::blockRowsOfType<Blocks>(type, w, rows, x, blocks, out);
}

}  // namespace wendle::whisper::avx512
