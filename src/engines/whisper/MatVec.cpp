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

// Weight bytes a tile of rows holds when there are several activation rows:
// each tile is read from memory once and from the cache for the others.
constexpr std::size_t kTileBytes = 64 * 1024;

// The products of consecutive stored rows with activation row m, in the
// kernel set and the weight's type chosen once per product. Only the block
// types have AVX-512 kernels of their own; for float rows that set is the
// AVX2 one.
struct RowProducts {
    TensorType type;
    std::size_t rowBytes;
    KernelSet kernels;
    const float* x;
    std::size_t k;
    const ActivationBlock* blocks;
    std::size_t blocksPerRow;

    void operator()(const std::uint8_t* w, std::size_t count, std::size_t m, float* out) const
    {
        const bool avx2 = kernels >= KernelSet::Avx2;
        const float* xm = x + m * k;
        switch (type) {
        case TensorType::F32:
            for (std::size_t j = 0; j < count; ++j) {
                const auto* row = reinterpret_cast<const float*>(w + j * rowBytes);
                out[j] = avx2 ? avx2::dotF32(row, xm, k) : portable::dotF32(row, xm, k);
            }
            return;
        case TensorType::F16:
            for (std::size_t j = 0; j < count; ++j)
                out[j] = avx2 ? avx2::dotF16(w + j * rowBytes, xm, k) : portable::dotF16(w + j * rowBytes, xm, k);
            return;
        default: {
            const ActivationBlock* bm = blocks + m * blocksPerRow;
            switch (kernels) {
            case KernelSet::Avx512: return avx512::dotBlockRows(type, w, count, bm, blocksPerRow, out);
            case KernelSet::Avx2: return avx2::dotBlockRows(type, w, count, bm, blocksPerRow, out);
            case KernelSet::Portable: return portable::dotBlockRows(type, w, count, bm, blocksPerRow, out);
            }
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
        bytes += p.weight->bytes();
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
                // Rows lo..hi of this product.
                const std::size_t lo = from - first, hi = to - first;
                const Tensor& weight = *p.weight;
                const std::size_t rowBytes = weight.bytesPerRow();
                const RowProducts rowProducts{weight.type, rowBytes, kernels, x, k, blocks, blocksPerRow};
                const std::size_t tileRows = rows == 1 ? hi - lo : std::max<std::size_t>(1, kTileBytes / rowBytes);
                for (std::size_t tile = lo; tile < hi; tile += tileRows) {
                    const std::size_t count = std::min(tileRows, hi - tile);
                    for (std::size_t m = 0; m < rows; ++m)
                        rowProducts(weight.data + tile * rowBytes, count, m, p.y + m * n + tile);
                }
                if (p.bias)
                    for (std::size_t m = 0; m < rows; ++m)
                        for (std::size_t j = lo; j < hi; ++j)
                            p.y[m * n + j] += p.bias[j];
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
