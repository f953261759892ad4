#include "TestModel.h"

#include "engines/whisper/Decoder.h"
#include "engines/whisper/ModelFile.h"
#include "engines/whisper/ThreadPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <random>

// Every allocation of this test program, on any thread, is counted.
namespace {
std::atomic<long> allocations{0};
}  // namespace

void* operator new(std::size_t bytes)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(bytes ? bytes : 1))
        return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

using namespace wendle::whisper;

namespace {

// Decoding steps allocate nothing once the decoder has gone through a text
// as long as the one at hand: caches, buffers and the per-thread scratch of
// the products and attention are all kept. Half floats take the float
// kernels, q8_0 the per-block activations; several threads take the pool
// and its hand-outs.
TEST(DecoderSteps, AllocateNothing)
{
    for (TensorType type : {TensorType::F16, TensorType::Q8_0}) {
        test::TestModelRecipe recipe;
        recipe.state = 64;
        recipe.heads = 2;
        recipe.textLayers = 2;
        recipe.matrixType = type;
        auto model = ModelFile::load(test::writeTestModel(recipe, test::freshFolder("steps")));
        ASSERT_TRUE(model);
        const ModelFile& m = *model.value();
        for (int threads : {1, 4}) {
            ThreadPool pool(threads);
            DecoderState decoder(m);
            std::vector<float> audio(std::size_t(m.hparams().audioContext) * std::size_t(m.hparams().textState));
            std::mt19937 rng(3);
            std::normal_distribution<float> dist;
            for (float& v : audio)
                v = dist(rng);
            decoder.setAudio(audio.data(), pool);
            std::vector<float> logits(std::size_t(m.tokenEmbedding().rows()));
            const int prompt[] = {50257, 50363, 11};
            const int last[] = {2};
            const int first[] = {0};
            auto decodeText = [&](int steps) {
                decoder.clearText();
                decoder.forward(prompt, last, logits.data(), pool);
                long during = 0;
                for (int i = 0; i < steps; ++i) {
                    const int token = 100 + i;
                    const long before = allocations.load();
                    decoder.forward(std::span<const int>(&token, 1), first, logits.data(), pool);
                    during += allocations.load() - before;
                }
                return during;
            };
            decodeText(40);
            EXPECT_EQ(decodeText(40), 0) << tensorTypeName(type) << ", " << threads << " threads";
        }
    }
}

}  // namespace
