#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace wendle::whisper {

// Element types of the ggml model files. The numbers are the ids stored in
// each tensor record; the block types pack 32 weights with their scale.
enum class TensorType : std::int32_t {
    F32 = 0,
    F16 = 1,
    Q4_0 = 2,
    Q4_1 = 3,
    Q5_0 = 6,
    Q5_1 = 7,
    Q8_0 = 8,
};

inline constexpr int kQuantBlock = 32;

std::optional<TensorType> tensorTypeFromId(std::int32_t id);
std::string_view tensorTypeName(TensorType type);

// Elements per storage block (1 for f32/f16, 32 for the block types).
int blockElements(TensorType type);
// Bytes per storage block; known at compile time to the kernels.
constexpr std::size_t blockBytes(TensorType type)
{
    switch (type) {
    case TensorType::F32: return 4;
    case TensorType::F16: return 2;
    case TensorType::Q4_0: return 18;
    case TensorType::Q4_1: return 20;
    case TensorType::Q5_0: return 22;
    case TensorType::Q5_1: return 24;
    case TensorType::Q8_0: return 34;
    }
    return 0;
}
// Bytes a row of `elements` values occupies; `elements` must be a multiple
// of blockElements(type).
std::size_t rowBytes(TensorType type, std::size_t elements);

float halfToFloat(std::uint16_t h);
std::uint16_t floatToHalf(float f);

// Expands `elements` stored values starting at `data` into floats.
void dequantize(TensorType type, const void* data, float* out, std::size_t elements);

// Packs floats into the stored form (used to write model files and in tests).
// `elements` must be a multiple of blockElements(type); `out` receives
// rowBytes(type, elements) bytes.
void quantize(TensorType type, const float* in, void* out, std::size_t elements);

}  // namespace wendle::whisper
