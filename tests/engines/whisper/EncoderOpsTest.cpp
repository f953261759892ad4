// The encoder's batched products and element-wise steps against plain
// double-precision loops, on every kernel set the processor has (the
// AVX-512 set runs the AVX2 loops here), over shapes that fall on the edges
// of the tiling.

#include "engines/whisper/CpuFeatures.h"
#include "engines/whisper/Ops.h"
#include "engines/whisper/PageBuffer.h"
#include "engines/whisper/ThreadPool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace wendle::whisper;

namespace {

std::vector<float> uniformValues(std::size_t count, std::uint32_t seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-1.5f, 1.5f);
    std::vector<float> values(count);
    for (float& v : values)
        v = dist(rng);
    return values;
}

double exactGelu(double x) { return 0.5 * x * (1.0 + std::erf(x / std::sqrt(2.0))); }

class EncoderOps : public ::testing::Test {
protected:
    void TearDown() override { forceKernels(std::nullopt); }
};

struct ProductCase {
    std::size_t rows, width, length, xStride;
    Epilogue epilogue;
    bool bias;
};

// Every epilogue on shapes around the tiling's edges (one row, widths that
// are no multiple of 16, rows split over several tiles, input rows further
// apart than their length), on one thread and on several.
TEST_F(EncoderOps, ProductsMatchDoublePrecision)
{
    const ProductCase cases[] = {
        {1, 1, 1, 1, Epilogue::Store, false},       {7, 17, 5, 5, Epilogue::Store, true},
        {129, 70, 33, 40, Epilogue::Gelu, true},    {385, 200, 64, 64, Epilogue::Accumulate, true},
        {300, 48, 96, 192, Epilogue::Accumulate, false}, {1500, 33, 9, 18, Epilogue::Gelu, false},
    };
    for (KernelSet set : availableKernelSets()) {
        forceKernels(set);
        for (const ProductCase& c : cases) {
            const std::vector<float> x = uniformValues(c.rows * c.xStride, 1);
            const std::vector<float> w = uniformValues(c.width * c.length, 2);
            const std::vector<float> bias = uniformValues(c.width, 3);
            const std::vector<float> before = uniformValues(c.rows * c.width, 4);
            for (int threads : {1, 3}) {
                ThreadPool pool(threads);
                std::vector<float> y = before;
                product({x.data(), c.rows, c.xStride}, w.data(), c.width, c.length, c.bias ? bias.data() : nullptr,
                        y.data(), c.width, c.epilogue, pool);
                double worst = 0;
                for (std::size_t m = 0; m < c.rows; ++m)
                    for (std::size_t j = 0; j < c.width; ++j) {
                        double sum = c.bias ? bias[j] : 0.0;
                        for (std::size_t i = 0; i < c.length; ++i)
                            sum += double(x[m * c.xStride + i]) * double(w[j * c.length + i]);
                        const double expected = c.epilogue == Epilogue::Gelu ? exactGelu(sum)
                                                : c.epilogue == Epilogue::Accumulate ? sum + before[m * c.width + j]
                                                                                      : sum;
                        worst = std::max(worst, std::fabs(double(y[m * c.width + j]) - expected));
                    }
                EXPECT_LT(worst, 1e-5 * double(c.length + 1))
                    << c.rows << "x" << c.width << "x" << c.length << " threads " << threads << " "
                    << kernelSetName(set);
            }
        }
    }
}

// Stored weights come out as the very floats their type holds, after what
// the store held before `offset`; float weights are used where they lie.
TEST_F(EncoderOps, FloatWeightsExpandEveryTypeInPlace)
{
    const std::size_t rows = 37, cols = 64;
    const std::vector<float> values = uniformValues(rows * cols, 5);
    ThreadPool pool(3);
    for (TensorType type : {TensorType::F32, TensorType::F16, TensorType::Q8_0, TensorType::Q5_1}) {
        std::vector<std::uint8_t> bytes(rowBytes(type, values.size()));
        quantize(type, values.data(), bytes.data(), values.size());
        Tensor w;
        w.type = type;
        w.ne = {std::int64_t(cols), std::int64_t(rows), 1, 1};
        w.data = bytes.data();
        PageBuffer store;
        float* earlier = store.as<float>(10);
        std::fill_n(earlier, 10, 9.0f);
        const float* floats = floatWeights(w, store, 10, pool);
        if (type == TensorType::F32) {
            EXPECT_EQ(static_cast<const void*>(floats), static_cast<const void*>(bytes.data()));
            continue;
        }
        EXPECT_EQ(std::vector<float>(floats, floats + values.size()), w.toFloats()) << tensorTypeName(type);
        EXPECT_EQ(static_cast<const float*>(store.data())[9], 9.0f) << tensorTypeName(type);
    }
}

// The vector GELU against the exact one across the range where it bends and
// where it saturates, for lengths that end inside a vector.
TEST_F(EncoderOps, GeluMatchesTheExactFunctionOnEveryPath)
{
    for (KernelSet set : availableKernelSets()) {
        forceKernels(set);
        for (std::size_t count : {std::size_t(1), std::size_t(13), std::size_t(1003)}) {
            std::vector<float> x(count);
            for (std::size_t i = 0; i < count; ++i)
                x[i] = -12.0f + 24.0f * float(i) / float(std::max<std::size_t>(count - 1, 1));
            std::vector<float> y = x;
            gelu(y.data(), count);
            for (std::size_t i = 0; i < count; ++i)
                EXPECT_NEAR(y[i], exactGelu(x[i]), 1e-6 + 1e-6 * std::fabs(x[i]))
                    << "x " << x[i] << " " << kernelSetName(set);
        }
    }
}

// Normalising rows over the pool gives the same bits as the one-thread
// loop, into another buffer or in place.
TEST_F(EncoderOps, LayerNormOverThePoolMatchesTheSerialLoop)
{
    const std::size_t rows = 301, width = 72;
    const std::vector<float> x = uniformValues(rows * width, 6);
    std::vector<float> weight = uniformValues(width, 7), bias = uniformValues(width, 8);
    Tensor weightTensor, biasTensor;
    weightTensor.values = weight;
    biasTensor.values = bias;
    const LayerNormWeights norm{&weightTensor, &biasTensor};

    std::vector<float> serial = x;
    layerNorm(serial.data(), rows, width, norm);
    ThreadPool pool(4);
    std::vector<float> copied(x.size());
    layerNorm(x.data(), copied.data(), rows, width, norm, pool);
    EXPECT_EQ(copied, serial);
    std::vector<float> inPlace = x;
    layerNorm(inPlace.data(), inPlace.data(), rows, width, norm, pool);
    EXPECT_EQ(inPlace, serial);
}

// Mapping a buffer's pages at once keeps what was written and leaves the
// rest reading zero.
TEST_F(EncoderOps, PopulatedBufferKeepsItsContents)
{
    PageBuffer buffer;
    float* values = buffer.as<float>(std::size_t(1) << 20);
    values[0] = 1.5f;
    values[12345] = -2.0f;
    buffer.populate();
    EXPECT_EQ(values[0], 1.5f);
    EXPECT_EQ(values[12345], -2.0f);
    EXPECT_EQ(values[(std::size_t(1) << 20) - 1], 0.0f);
}

}  // namespace
