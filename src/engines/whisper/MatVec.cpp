#include "engines/whisper/MatVec.h"

#include "engines/whisper/CpuFeatures.h"
#include "engines/whisper/DotKernels.h"
#include "engines/whisper/ThreadPool.h"

#include <algorithm>
#include <cassert>
#include <vector>

namespace wendle::whisper {

namespace {

// Weight bytes a thread must get before it is worth handing it a share: a
// hand-off costs about a microsecond, reading 48 KiB several.
constexpr std::size_t kBytesPerThread = 48 * 1024;

// The vector quantisers give the same blocks as the portable one, several
// times faster: on one thread before a product is shared out, it matters.
void quantizeActivations(const float* x, std::size_t k, ActivationBlock* out)
{
    switch (activeKernels()) {
    case KernelSet::Avx512: avx512::quantizeActivations(x, k, out); return;
    case KernelSet::Avx2: avx2::quantizeActivations(x, k, out); return;
    case KernelSet::Portable: portable::quantizeActivations(x, k, out); return;
    }
}

// The dot product of one stored row with activation row m, in the kernel
// set and the weight's type chosen once per product. Only the block types
// have AVX-512 kernels of their own; for float rows that set is the AVX2 one.
struct RowDot {
    TensorType type;
    KernelSet kernels;
    const float* x;
    std::size_t k;
    const ActivationBlock* blocks;
    std::size_t blocksPerRow;

    float operator()(const std::uint8_t* row, std::size_t m) const
    {
        const bool avx2 = kernels >= KernelSet::Avx2;
        switch (type) {
        case TensorType::F32: {
            const auto* w = reinterpret_cast<const float*>(row);
            return avx2 ? avx2::dotF32(w, x + m * k, k) : portable::dotF32(w, x + m * k, k);
        }
        case TensorType::F16:
            return avx2 ? avx2::dotF16(row, x + m * k, k) : portable::dotF16(row, x + m * k, k);
        default: {
            const ActivationBlock* xm = blocks + m * blocksPerRow;
            switch (kernels) {
            case KernelSet::Avx512: return avx512::dotBlocks(type, row, xm, blocksPerRow);
            case KernelSet::Avx2: return avx2::dotBlocks(type, row, xm, blocksPerRow);
            case KernelSet::Portable: break;
            }
            return portable::dotBlocks(type, row, xm, blocksPerRow);
        }
        }
    }
};

}  // namespace

void matVecs(const float* x, std::size_t rows, std::span<const MatVecProduct> products, ThreadPool& pool)
{
    if (products.empty())
        return;
    const std::size_t k = std::size_t(products.front().weight->rowLength());
    const KernelSet kernels = activeKernels();
    std::size_t outputs = 0, bytes = 0;
    bool anyBlockType = false;
    for (const MatVecProduct& p : products) {
        assert(std::size_t(p.weight->rowLength()) == k);
        outputs += std::size_t(p.weight->rows());
        bytes += std::size_t(p.weight->rows()) * p.weight->bytesPerRow();
        anyBlockType = anyBlockType || blockElements(p.weight->type) > 1;
    }

    // The caller's thread prepares the activations once for all threads and
    // products; the buffer only ever grows, so steps after the first
    // allocate nothing.
    thread_local std::vector<ActivationBlock> quantised;
    const std::size_t blocksPerRow = k / kQuantBlock;
    if (anyBlockType) {
        if (quantised.size() < rows * blocksPerRow)
            quantised.resize(rows * blocksPerRow);
        for (std::size_t m = 0; m < rows; ++m)
            quantizeActivations(x + m * k, k, quantised.data() + m * blocksPerRow);
    }
    const ActivationBlock* blocks = quantised.data();

    const std::size_t bytesPerOutput = std::max<std::size_t>(1, bytes / std::max<std::size_t>(outputs, 1));
    const std::size_t grain = std::max<std::size_t>(1, kBytesPerThread / bytesPerOutput);
    pool.parallelFor(outputs, [&](std::size_t begin, std::size_t end) {
        // Output rows are numbered through the products one after another.
        std::size_t first = 0;
        for (const MatVecProduct& p : products) {
            const std::size_t n = std::size_t(p.weight->rows());
            const std::size_t from = std::max(begin, first), to = std::min(end, first + n);
            if (from < to) {
                const RowDot dot{p.weight->type, kernels, x, k, blocks, blocksPerRow};
                const std::size_t rowBytes = p.weight->bytesPerRow();
                for (std::size_t j = from - first; j < to - first; ++j) {
                    const std::uint8_t* row = p.weight->data + j * rowBytes;
                    for (std::size_t m = 0; m < rows; ++m)
                        p.y[m * n + j] = dot(row, m) + (p.bias ? p.bias[j] : 0.0f);
                }
            }
            first += n;
        }
    }, grain);
}

void matVec(const float* x, std::size_t rows, const Tensor& weight, const float* bias, float* y, ThreadPool& pool)
{
    const MatVecProduct product{&weight, bias, y};
    matVecs(x, rows, std::span<const MatVecProduct>(&product, 1), pool);
}

}  // namespace wendle::whisper
