#include "engines/whisper/MatVec.h"

#include "engines/whisper/CpuFeatures.h"
#include "engines/whisper/DotKernels.h"
#include "engines/whisper/ThreadPool.h"

#include <algorithm>
#include <vector>

namespace wendle::whisper {

namespace {

// Weight bytes a thread must get before it is worth handing it a share: a
// hand-off costs about a microsecond, reading 48 KiB several.
constexpr std::size_t kBytesPerThread = 48 * 1024;

}  // namespace

void matVec(const float* x, std::size_t rows, const Tensor& weight, const float* bias, float* y, ThreadPool& pool)
{
    const std::size_t k = std::size_t(weight.rowLength());
    const std::size_t n = std::size_t(weight.rows());
    const TensorType type = weight.type;
    const bool avx2 = activeKernels() == KernelSet::Avx2;

    // The caller's thread prepares the activations once for all threads; the
    // buffer only ever grows, so steps after the first allocate nothing.
    thread_local std::vector<ActivationBlock> quantised;
    const std::size_t blocks = k / kQuantBlock;
    const bool blockType = blockElements(type) > 1;
    if (blockType) {
        if (quantised.size() < rows * blocks)
            quantised.resize(rows * blocks);
        for (std::size_t m = 0; m < rows; ++m)
            quantizeActivations(x + m * k, k, quantised.data() + m * blocks);
    }
    const ActivationBlock* activations = quantised.data();

    auto dot = [&](const std::uint8_t* row, std::size_t m) {
        switch (type) {
        case TensorType::F32: {
            const auto* w = reinterpret_cast<const float*>(row);
            return avx2 ? avx2::dotF32(w, x + m * k, k) : portable::dotF32(w, x + m * k, k);
        }
        case TensorType::F16:
            return avx2 ? avx2::dotF16(row, x + m * k, k) : portable::dotF16(row, x + m * k, k);
        default:
            return avx2 ? avx2::dotBlocks(type, row, activations + m * blocks, blocks)
                        : portable::dotBlocks(type, row, activations + m * blocks, blocks);
        }
    };
    const std::size_t grain = std::max<std::size_t>(1, kBytesPerThread / std::max<std::size_t>(weight.bytesPerRow(), 1));
    pool.parallelFor(n, [&](std::size_t begin, std::size_t end) {
        for (std::size_t j = begin; j < end; ++j) {
            const std::uint8_t* row = weight.row(std::int64_t(j));
            for (std::size_t m = 0; m < rows; ++m)
                y[m * n + j] = dot(row, m) + (bias ? bias[j] : 0.0f);
        }
    }, grain);
}

}  // namespace wendle::whisper
