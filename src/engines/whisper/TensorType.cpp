/*
 * Converts tensor data between floats and the stored element types: f32, f16 and five block types
 * that pack 32 values with a half-precision scale d (the _1 types add an offset m). dequantize and
 * quantize dispatch on type: f32 is copied, f16 is converted value by value, and block types are
 * walked block by block through dequantizeBlock and quantizeBlock, which read and write the packed
 * layouts of the Block structs. halfToFloat and floatToHalf supply the half conversions the scales
 * rely on. Only whole blocks are processed, so a trailing partial block is left untouched.
 */
#include "engines/whisper/TensorType.h"

#include "engines/whisper/CpuFeatures.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <immintrin.h>

namespace wendle::whisper {

namespace {

// One stored block per struct: qs packs two 4-bit values per byte (value j in the low nibble, j +
// 16 in the high), qh holds a fifth bit for each of the 32 values, and Q8_0 stores signed bytes
// directly.
struct BlockQ4_0 { std::uint16_t d; std::uint8_t qs[16]; };
struct BlockQ4_1 { std::uint16_t d; std::uint16_t m; std::uint8_t qs[16]; };
struct BlockQ5_0 { std::uint16_t d; std::uint8_t qh[4]; std::uint8_t qs[16]; };
struct BlockQ5_1 { std::uint16_t d; std::uint16_t m; std::uint8_t qh[4]; std::uint8_t qs[16]; };
struct BlockQ8_0 { std::uint16_t d; std::int8_t qs[32]; };

// Breaks the build if padding or a layout change makes a struct differ from blockBytes, which the
// byte offsets into packed data depend on.
static_assert(sizeof(BlockQ4_0) == blockBytes(TensorType::Q4_0) && sizeof(BlockQ4_1) == blockBytes(TensorType::Q4_1)
              && sizeof(BlockQ5_0) == blockBytes(TensorType::Q5_0) && sizeof(BlockQ5_1) == blockBytes(TensorType::Q5_1)
              && sizeof(BlockQ8_0) == blockBytes(TensorType::Q8_0));

// Blocks in the file are packed without alignment, so read them by copy.
template <typename Block>
Block readBlock(const std::uint8_t* p)
{
    Block b;
    std::memcpy(&b, p, sizeof b);
    return b;
}

// Bit j of the result is the fifth bit of value j; the bytes are read in host order.
std::uint32_t highBits(const std::uint8_t qh[4])
{
    std::uint32_t v;
    std::memcpy(&v, qh, 4);
    return v;
}

void dequantizeBlock(TensorType type, const std::uint8_t* p, float* out)
{
    switch (type) {
    case TensorType::Q4_0: {
        const auto b = readBlock<BlockQ4_0>(p);
        const float d = halfToFloat(b.d);
        for (int j = 0; j < 16; ++j) {
            // Q4_0 levels 0..15 are centred on 8: a nibble of 3 with d = 0.5 gives (3 - 8) * 0.5 =
            // -2.5.
            out[j] = float((b.qs[j] & 0x0F) - 8) * d;
            out[j + 16] = float((b.qs[j] >> 4) - 8) * d;
        }
        break;
    }
    case TensorType::Q4_1: {
        const auto b = readBlock<BlockQ4_1>(p);
        const float d = halfToFloat(b.d), m = halfToFloat(b.m);
        for (int j = 0; j < 16; ++j) {
            // Unsigned levels scaled and shifted by the offset: a nibble of 15 with d = 0.1 and m
            // = -1 gives 0.5.
            out[j] = float(b.qs[j] & 0x0F) * d + m;
            out[j + 16] = float(b.qs[j] >> 4) * d + m;
        }
        break;
    }
    case TensorType::Q5_0: {
        const auto b = readBlock<BlockQ5_0>(p);
        const float d = halfToFloat(b.d);
        const std::uint32_t qh = highBits(b.qh);
        for (int j = 0; j < 16; ++j) {
            // The bit from qh extends the nibble to 0..31; Q5_0 centres these on 16.
            const int lo = (b.qs[j] & 0x0F) | int(((qh >> j) & 1u) << 4);
            const int hi = (b.qs[j] >> 4) | int(((qh >> (j + 16)) & 1u) << 4);
            out[j] = float(lo - 16) * d;
            out[j + 16] = float(hi - 16) * d;
        }
        break;
    }
    case TensorType::Q5_1: {
        const auto b = readBlock<BlockQ5_1>(p);
        const float d = halfToFloat(b.d), m = halfToFloat(b.m);
        const std::uint32_t qh = highBits(b.qh);
        for (int j = 0; j < 16; ++j) {
            const int lo = (b.qs[j] & 0x0F) | int(((qh >> j) & 1u) << 4);
            const int hi = (b.qs[j] >> 4) | int(((qh >> (j + 16)) & 1u) << 4);
            out[j] = float(lo) * d + m;
            out[j + 16] = float(hi) * d + m;
        }
        break;
    }
    case TensorType::Q8_0: {
        const auto b = readBlock<BlockQ8_0>(p);
        const float d = halfToFloat(b.d);
        for (int j = 0; j < 32; ++j)
            out[j] = float(b.qs[j]) * d;
        break;
    }
    case TensorType::F32:
    case TensorType::F16:
        break;
    }
}

// Scale and offset for a block of 32 values, chosen like the common
// round-to-nearest quantisers: symmetric types take the value of largest
// magnitude, offset types spread min..max over the levels.
void quantizeBlock(TensorType type, const float* x, std::uint8_t* p)
{
    switch (type) {
    case TensorType::Q4_0:
    case TensorType::Q5_0: {
        const int levels = type == TensorType::Q4_0 ? 8 : 16;
        float amax = 0, maxv = 0;
        for (int j = 0; j < 32; ++j)
            if (std::fabs(x[j]) > amax) { amax = std::fabs(x[j]); maxv = x[j]; }
        // d gets the sign opposite to the largest-magnitude value, so that value lands on level 0.
        // For example, maxv = -4 with 8 levels gives d = 0.5 and id = 2, so -4 maps to int(-8 + 8
        // + 0.5) = 0, which decodes to (0 - 8) * 0.5 = -4.
        const float d = maxv / -float(levels);
        // An all-zero block gives id = 0, so every value takes the centre level and decodes to 0.
        const float id = d != 0 ? 1.0f / d : 0.0f;
        const int top = 2 * levels - 1;
        std::uint8_t qs[16] = {};
        std::uint32_t qh = 0;
        for (int j = 0; j < 16; ++j) {
            // The sum is non-negative, so truncation rounds. The opposite extreme can reach one
            // level past top, for example 2 * levels, which min clamps.
            const int a = std::min(top, int(x[j] * id + float(levels) + 0.5f));
            const int b = std::min(top, int(x[j + 16] * id + float(levels) + 0.5f));
            qs[j] = std::uint8_t((a & 0x0F) | ((b & 0x0F) << 4));
            qh |= std::uint32_t((a >> 4) & 1) << j;
            qh |= std::uint32_t((b >> 4) & 1) << (j + 16);
        }
        const std::uint16_t dh = floatToHalf(d);
        std::memcpy(p, &dh, 2);
        if (type == TensorType::Q4_0) {
            std::memcpy(p + 2, qs, 16);
        } else {
            std::memcpy(p + 2, &qh, 4);
            std::memcpy(p + 6, qs, 16);
        }
        break;
    }
    case TensorType::Q4_1:
    case TensorType::Q5_1: {
        const int top = type == TensorType::Q4_1 ? 15 : 31;
        float lo = x[0], hi = x[0];
        for (int j = 1; j < 32; ++j) { lo = std::min(lo, x[j]); hi = std::max(hi, x[j]); }
        // lo becomes the offset m and d spreads lo..hi over the levels. For example, lo = -1 and
        // hi = 2 in Q4_1 give d = 0.2, and x = 0.4 maps to int(7 + 0.5) = 7, which decodes to 7 *
        // 0.2 - 1 = 0.4.
        const float d = (hi - lo) / float(top);
        const float id = d != 0 ? 1.0f / d : 0.0f;
        std::uint8_t qs[16] = {};
        std::uint32_t qh = 0;
        for (int j = 0; j < 16; ++j) {
            const int a = std::min(top, int((x[j] - lo) * id + 0.5f));
            const int b = std::min(top, int((x[j + 16] - lo) * id + 0.5f));
            qs[j] = std::uint8_t((a & 0x0F) | ((b & 0x0F) << 4));
            qh |= std::uint32_t((a >> 4) & 1) << j;
            qh |= std::uint32_t((b >> 4) & 1) << (j + 16);
        }
        const std::uint16_t dh = floatToHalf(d), mh = floatToHalf(lo);
        std::memcpy(p, &dh, 2);
        std::memcpy(p + 2, &mh, 2);
        if (type == TensorType::Q4_1) {
            std::memcpy(p + 4, qs, 16);
        } else {
            std::memcpy(p + 4, &qh, 4);
            std::memcpy(p + 8, qs, 16);
        }
        break;
    }
    case TensorType::Q8_0: {
        float amax = 0;
        for (int j = 0; j < 32; ++j)
            amax = std::max(amax, std::fabs(x[j]));
        // ±amax maps onto ±127, and lround rounds halves away from zero. For example, amax = 2.54
        // gives d = 0.02, and -1.0 is stored as -50.
        const float d = amax / 127.0f;
        const float id = d != 0 ? 1.0f / d : 0.0f;
        const std::uint16_t dh = floatToHalf(d);
        std::memcpy(p, &dh, 2);
        for (int j = 0; j < 32; ++j) {
            const auto q = std::int8_t(std::lround(x[j] * id));
            std::memcpy(p + 2 + j, &q, 1);
        }
        break;
    }
    case TensorType::F32:
    case TensorType::F16:
        break;
    }
}

// The target attribute compiles AVX/F16C code into this one function only, so callers must check
// the CPU first, as dequantize does. _mm256_cvtph_ps converts eight halves at a time, and the
// scalar loop finishes the remainder.
__attribute__((target("avx,f16c"))) void halvesToFloatsF16c(const std::uint8_t* p, float* out, std::size_t count)
{
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m128i h = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 * i));
        _mm256_storeu_ps(out + i, _mm256_cvtph_ps(h));
    }
    for (; i < count; ++i) {
        std::uint16_t h;
        std::memcpy(&h, p + 2 * i, 2);
        out[i] = halfToFloat(h);
    }
}

}  // namespace

// Ids not listed here give nullopt.
std::optional<TensorType> tensorTypeFromId(std::int32_t id)
{
    switch (id) {
    case 0: return TensorType::F32;
    case 1: return TensorType::F16;
    case 2: return TensorType::Q4_0;
    case 3: return TensorType::Q4_1;
    case 6: return TensorType::Q5_0;
    case 7: return TensorType::Q5_1;
    case 8: return TensorType::Q8_0;
    default: return std::nullopt;
    }
}

std::string_view tensorTypeName(TensorType type)
{
    switch (type) {
    case TensorType::F32: return "f32";
    case TensorType::F16: return "f16";
    case TensorType::Q4_0: return "q4_0";
    case TensorType::Q4_1: return "q4_1";
    case TensorType::Q5_0: return "q5_0";
    case TensorType::Q5_1: return "q5_1";
    case TensorType::Q8_0: return "q8_0";
    }
    return "?";
}

int blockElements(TensorType type)
{
    return type == TensorType::F32 || type == TensorType::F16 ? 1 : kQuantBlock;
}

std::size_t rowBytes(TensorType type, std::size_t elements)
{
    // Integer division drops a partial block: 70 Q8_0 elements give 2 blocks, or 68 bytes.
    return elements / std::size_t(blockElements(type)) * blockBytes(type);
}

float halfToFloat(std::uint16_t h)
{
    // A half has 1 sign, 5 exponent and 10 mantissa bits. Normal exponents are rebiased by 112
    // (127 - 15) and the mantissa moves up 13 bits, so 0x3C00 becomes 1.0f.
    const std::uint32_t sign = std::uint32_t(h & 0x8000) << 16;
    std::uint32_t exponent = (h >> 10) & 0x1F;
    std::uint32_t mantissa = h & 0x3FF;
    std::uint32_t bits;
    if (exponent == 0x1F) {
        bits = sign | 0x7F800000u | (mantissa << 13);
    } else if (exponent != 0) {
        bits = sign | ((exponent + 112) << 23) | (mantissa << 13);
    } else if (mantissa == 0) {
        bits = sign;
    } else {
        // Subnormal half: normalise into a float.
        exponent = 113;
        // Shifts until the implicit bit appears, lowering the exponent each time. Mantissa 1
        // (2^-24) shifts ten times, giving exponent 103, which is 2^(103 - 127) = 2^-24.
        while ((mantissa & 0x400) == 0) {
            mantissa <<= 1;
            --exponent;
        }
        bits = sign | (exponent << 23) | ((mantissa & 0x3FF) << 13);
    }
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

std::uint16_t floatToHalf(float f)
{
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    const std::uint16_t sign = std::uint16_t((bits >> 16) & 0x8000);
    const std::uint32_t absBits = bits & 0x7FFFFFFF;
    if (absBits >= 0x7F800000) // inf or nan
        return std::uint16_t(sign | 0x7C00 | (absBits > 0x7F800000 ? 0x200 : 0));
    if (absBits >= 0x477FF000) // rounds beyond the largest half
        return std::uint16_t(sign | 0x7C00);
    if (absBits < 0x38800000) { // subnormal or zero half
        if (absBits < 0x33000000)
            return sign;
        // The shift aligns the mantissa, with its implicit bit restored, to units of 2^-24 and
        // rounds to nearest even. For example, 2^-24 has exponent 103, so shift is 23 and 0x800000
        // >> 23 = 1.
        const std::uint32_t shift = 126 - (absBits >> 23);
        const std::uint32_t mantissa = (absBits & 0x7FFFFF) | 0x800000;
        std::uint32_t half = mantissa >> shift;  // in units of 2^-24
        const std::uint32_t rest = mantissa & ((1u << shift) - 1);
        const std::uint32_t halfway = 1u << (shift - 1);
        if (rest > halfway || (rest == halfway && (half & 1)))
            ++half;
        return std::uint16_t(sign | half);
    }
    // Subtracting 0x38000000 rebiases the exponent in place, and >> 13 drops 13 mantissa bits:
    // 1.0f (0x3F800000) becomes 0x3C00. A round-up that carries into the exponent correctly gives
    // the next power of two.
    std::uint32_t half = ((absBits - 0x38000000) >> 13);
    const std::uint32_t rest = absBits & 0x1FFF;
    if (rest > 0x1000 || (rest == 0x1000 && (half & 1)))
        ++half;
    return std::uint16_t(sign | half);
}

void dequantize(TensorType type, const void* data, float* out, std::size_t elements)
{
    const auto* p = static_cast<const std::uint8_t*>(data);
    switch (type) {
    case TensorType::F32:
        // out must hold elements floats; f32 data is copied as is.
        std::memcpy(out, p, elements * 4);
        return;
    case TensorType::F16:
        // Uses the F16C routine only when avx2KernelsActive reports true; otherwise falls back to
        // the scalar loop below.
        if (avx2KernelsActive()) {  // eight half floats at a time
            halvesToFloatsF16c(p, out, elements);
            return;
        }
        for (std::size_t i = 0; i < elements; ++i) {
            std::uint16_t h;
            std::memcpy(&h, p + 2 * i, 2);
            out[i] = halfToFloat(h);
        }
        return;
    default: {
        const std::size_t bytes = blockBytes(type);
        // Output past the last whole block is left unwritten.
        for (std::size_t b = 0; b < elements / kQuantBlock; ++b)
            dequantizeBlock(type, p + b * bytes, out + b * kQuantBlock);
    }
    }
}

void quantize(TensorType type, const float* in, void* out, std::size_t elements)
{
    auto* p = static_cast<std::uint8_t*>(out);
    switch (type) {
    case TensorType::F32:
        // out receives elements * 4 bytes, with no conversion.
        std::memcpy(p, in, elements * 4);
        return;
    case TensorType::F16:
        for (std::size_t i = 0; i < elements; ++i) {
            const std::uint16_t h = floatToHalf(in[i]);
            std::memcpy(p + 2 * i, &h, 2);
        }
        return;
    default: {
        const std::size_t bytes = blockBytes(type);
        // Input past the last whole block is ignored, so nothing is written for it.
        for (std::size_t b = 0; b < elements / kQuantBlock; ++b)
            quantizeBlock(type, in + b * kQuantBlock, p + b * bytes);
    }
    }
}

}  // namespace wendle::whisper
