#include "engines/whisper/DotKernelsAvx2Common.h"

#include <immintrin.h>

#include <cstring>

// Each function carries its own target attribute (WENDLE_AVX2, rather than
// the file being built with -mavx2), so that nothing compiled here, inline
// library code included, can run on a processor without these instructions.

namespace wendle::whisper::avx2 {

namespace {

// 0x10 in every byte whose bit is set in `bits` (bit j for byte j).
WENDLE_AVX2 inline __m256i sixteenWhereSet(std::uint32_t bits)
{
    const __m256i spread = _mm256_shuffle_epi8(
        _mm256_set1_epi32(int(bits)),
        _mm256_setr_epi64x(0x0000000000000000, 0x0101010101010101, 0x0202020202020202, 0x0303030303030303));
    const __m256i bit = _mm256_set1_epi64x(std::int64_t(0x8040201008040201ULL));
    const __m256i set = _mm256_cmpeq_epi8(_mm256_and_si256(spread, bit), bit);
    return _mm256_and_si256(set, _mm256_set1_epi8(0x10));
}

// One block's integer products with the activations, in the form
// dotBlockRowsTogether takes: the coarse products shifted by kFineShift plus
// the fine ones, per lane, below 2^24 in magnitude so that the conversion to
// float is exact.
template <TensorType Type>
WENDLE_AVX2 inline __m256i blockProducts(const std::uint8_t* p, const ActivationBlock& x)
{
    const __m256i ones = _mm256_set1_epi16(1);
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x.q));
    const __m256i fine = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x.fine));
    __m256i pairs, finePairs;
    if constexpr (Type == TensorType::Q8_0) {
        // maddubs multiplies unsigned by signed bytes: move the weights' signs onto the activations.
        const __m256i q = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 2));
        const __m256i magnitude = _mm256_sign_epi8(q, q);
        pairs = _mm256_maddubs_epi16(magnitude, _mm256_sign_epi8(a, q));
        finePairs = _mm256_maddubs_epi16(magnitude, _mm256_sign_epi8(fine, q));
    } else {
        const std::uint8_t* rest = BlockForm<Type>::levelBytes(p);
        __m256i q;
        if constexpr (BlockForm<Type>::fiveBits) {
            std::uint32_t high;
            std::memcpy(&high, rest, 4);
            q = _mm256_or_si256(nibbleLevels(rest + 4), sixteenWhereSet(high));
        } else {
            q = nibbleLevels(rest);
        }
        pairs = _mm256_maddubs_epi16(q, a);
        finePairs = _mm256_maddubs_epi16(q, fine);
    }
    // Both parts in one integer, then one conversion and one multiply-add.
    return _mm256_add_epi32(_mm256_slli_epi32(_mm256_madd_epi16(pairs, ones), kFineShift),
                            _mm256_madd_epi16(finePairs, ones));
}

struct Blocks {
    template <TensorType Type>
    WENDLE_AVX2 __attribute__((flatten)) static void rows(const std::uint8_t* w, std::size_t rows,
                                                       const ActivationBlock* x, std::size_t blocks, float* out)
    {
        dotBlockRows<Type, blockProducts<Type>>(w, rows, x, blocks, out);
    }
};

// The 32 values of four vectors of 32-bit integers (each within -128..127)
// as bytes in order: the packs interleave the two 128-bit lanes, the
// permutation puts them back.
__attribute__((target("avx2"))) inline void storeBytes(const __m256i (&v)[4], std::int8_t* out)
{
    const __m256i bytes = _mm256_packs_epi16(_mm256_packs_epi32(v[0], v[1]), _mm256_packs_epi32(v[2], v[3]));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                        _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7)));
}

}  // namespace

// The portable quantiser's steps on eight values at a time, giving its
// blocks bit for bit: the conversions round to nearest even as lrintf does,
// and the function is built without FMA, so that the left-over is rounded
// after its product as there (a fused multiply-add would round once).
// Only the block sum stays a plain loop, to add in the same order.
__attribute__((target("avx2"))) void quantizeActivations(const float* x, std::size_t k, ActivationBlock* out)
{
    const __m256 signBit = _mm256_set1_ps(-0.0f);
    const __m256i least = _mm256_set1_epi32(-127), most = _mm256_set1_epi32(127);
    for (std::size_t b = 0; b < k / kQuantBlock; ++b) {
        const float* v = x + b * kQuantBlock;
        ActivationBlock& block = out[b];
        __m256 values[4];
        __m256 peak8 = _mm256_setzero_ps();
        for (int i = 0; i < 4; ++i) {
            values[i] = _mm256_loadu_ps(v + 8 * i);
            peak8 = _mm256_max_ps(peak8, _mm256_andnot_ps(signBit, values[i]));
        }
        float sum = 0;
        for (int j = 0; j < kQuantBlock; ++j)
            sum += v[j];
        block.sum = sum;
        __m128 peak4 = _mm_max_ps(_mm256_castps256_ps128(peak8), _mm256_extractf128_ps(peak8, 1));
        peak4 = _mm_max_ps(peak4, _mm_movehl_ps(peak4, peak4));
        const float peak = _mm_cvtss_f32(_mm_max_ss(peak4, _mm_movehdup_ps(peak4)));
        block.scale = peak / 127.0f;
        const float inverse = peak > 0 ? 127.0f / peak : 0.0f;
        const __m256 scale = _mm256_set1_ps(block.scale);
        const __m256 coarseInverse = _mm256_set1_ps(inverse);
        const __m256 fineInverse = _mm256_set1_ps(inverse * float(1 << kFineShift));
        __m256i coarse[4], fine[4];
        for (int i = 0; i < 4; ++i) {
            coarse[i] = _mm256_cvtps_epi32(_mm256_mul_ps(values[i], coarseInverse));
            const __m256 leftOver = _mm256_sub_ps(values[i], _mm256_mul_ps(scale, _mm256_cvtepi32_ps(coarse[i])));
            fine[i] = _mm256_min_epi32(_mm256_max_epi32(_mm256_cvtps_epi32(_mm256_mul_ps(leftOver, fineInverse)), least),
                                       most);
        }
        storeBytes(coarse, block.q);
        storeBytes(fine, block.fine);
    }
}

WENDLE_AVX2 float dotF32(const float* w, const float* x, std::size_t k)
{
    __m256 acc[4] = {_mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps()};
    std::size_t i = 0;
    for (; i + 32 <= k; i += 32)
        for (std::size_t part = 0; part < 4; ++part)
            acc[part] = _mm256_fmadd_ps(_mm256_loadu_ps(w + i + 8 * part), _mm256_loadu_ps(x + i + 8 * part), acc[part]);
    for (; i + 8 <= k; i += 8)
        acc[0] = _mm256_fmadd_ps(_mm256_loadu_ps(w + i), _mm256_loadu_ps(x + i), acc[0]);
    float sum = horizontalSum(_mm256_add_ps(_mm256_add_ps(acc[0], acc[1]), _mm256_add_ps(acc[2], acc[3])));
    for (; i < k; ++i)
        sum += w[i] * x[i];
    return sum;
}

// Half floats are converted in registers: a single-token product reads every
// weight once, so it is bound by memory and must not write the row out first.
// Four independent sums keep enough multiply-adds in flight for one core to
// read at its full bandwidth; with two, their latency capped a thread at
// about eight bytes a cycle.
WENDLE_AVX2 float dotF16(const std::uint8_t* w, const float* x, std::size_t k)
{
    __m256 acc[4] = {_mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps()};
    std::size_t i = 0;
    for (; i + 32 <= k; i += 32)
        for (std::size_t part = 0; part < 4; ++part) {
            const __m128i h = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + 2 * (i + 8 * part)));
            acc[part] = _mm256_fmadd_ps(_mm256_cvtph_ps(h), _mm256_loadu_ps(x + i + 8 * part), acc[part]);
        }
    for (; i + 8 <= k; i += 8) {
        const __m256 w0 = _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(w + 2 * i)));
        acc[0] = _mm256_fmadd_ps(w0, _mm256_loadu_ps(x + i), acc[0]);
    }
    float sum = horizontalSum(_mm256_add_ps(_mm256_add_ps(acc[0], acc[1]), _mm256_add_ps(acc[2], acc[3])));
    for (; i < k; ++i)
        sum += halfAt(w + 2 * i) * x[i];
    return sum;
}

// Four rows at a time, so that one horizontal reduction serves four scores.
WENDLE_AVX2 void dotRowsF16(const std::uint8_t* rows, std::size_t count, std::size_t stride, const float* q,
                            std::size_t d, float scale, float* scores)
{
    const std::size_t vectorEnd = d / 8 * 8;
    std::size_t j = 0;
    for (; j + 4 <= count; j += 4) {
        const std::uint8_t* r = rows + j * stride;
        __m256 acc[4] = {_mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps()};
        for (std::size_t i = 0; i < vectorEnd; i += 8) {
            const __m256 x = _mm256_loadu_ps(q + i);
            for (std::size_t row = 0; row < 4; ++row) {
                const __m128i h = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + row * stride + 2 * i));
                acc[row] = _mm256_fmadd_ps(_mm256_cvtph_ps(h), x, acc[row]);
            }
        }
        const __m256 pairs = _mm256_hadd_ps(_mm256_hadd_ps(acc[0], acc[1]), _mm256_hadd_ps(acc[2], acc[3]));
        __m128 sums = _mm_add_ps(_mm256_castps256_ps128(pairs), _mm256_extractf128_ps(pairs, 1));
        alignas(16) float four[4];
        _mm_store_ps(four, sums);
        for (std::size_t row = 0; row < 4; ++row) {
            float sum = four[row];
            for (std::size_t i = vectorEnd; i < d; ++i)
                sum += halfAt(r + row * stride + 2 * i) * q[i];
            scores[j + row] = scale * sum;
        }
    }
    for (; j < count; ++j)
        scores[j] = scale * dotF16(rows + j * stride, q, d);
}

// The output stays in registers over all rows, 64 lanes at a time.
WENDLE_AVX2 void weightedRowsF16(const float* p, const std::uint8_t* rows, std::size_t count, std::size_t stride,
                                 std::size_t d, float* out)
{
    std::size_t i = 0;
    for (; i + 64 <= d; i += 64) {
        __m256 acc[8];
        for (__m256& a : acc)
            a = _mm256_setzero_ps();
        for (std::size_t j = 0; j < count; ++j) {
            const __m256 weight = _mm256_set1_ps(p[j]);
            const std::uint8_t* r = rows + j * stride + 2 * i;
            for (std::size_t lane = 0; lane < 8; ++lane) {
                const __m128i h = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + 16 * lane));
                acc[lane] = _mm256_fmadd_ps(weight, _mm256_cvtph_ps(h), acc[lane]);
            }
        }
        for (std::size_t lane = 0; lane < 8; ++lane)
            _mm256_storeu_ps(out + i + 8 * lane, acc[lane]);
    }
    for (; i + 8 <= d; i += 8) {
        __m256 acc = _mm256_setzero_ps();
        for (std::size_t j = 0; j < count; ++j) {
            const __m128i h = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows + j * stride + 2 * i));
            acc = _mm256_fmadd_ps(_mm256_set1_ps(p[j]), _mm256_cvtph_ps(h), acc);
        }
        _mm256_storeu_ps(out + i, acc);
    }
    for (; i < d; ++i) {
        float sum = 0;
        for (std::size_t j = 0; j < count; ++j)
            sum += p[j] * halfAt(rows + j * stride + 2 * i);
        out[i] = sum;
    }
}

WENDLE_AVX2 void toHalves(const float* x, std::uint8_t* out, std::size_t k)
{
    std::size_t i = 0;
    for (; i + 8 <= k; i += 8)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i),
                         _mm256_cvtps_ph(_mm256_loadu_ps(x + i), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
    for (; i < k; ++i) {
        const std::uint16_t h = _cvtss_sh(x[i], _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
        std::memcpy(out + 2 * i, &h, 2);
    }
}

void dotBlockRows(TensorType type, const std::uint8_t* w, std::size_t rows, const ActivationBlock* x,
                  std::size_t blocks, float* out)
{
    blockRowsOfType<Blocks>(type, w, rows, x, blocks, out);
}

}  // namespace wendle::whisper::avx2
