/*
 * Checks the engine's stages against the double-precision reference in `ref`. It compares the
 * spectrogram from computeLogMel with ref::logMel, and for each parameter case it also compares
 * the encoder output, the decoder logits (computed in one batch and then token by token) and the
 * greedy-decoded tokens. Each case writes a generated model with its own matrix type, vocabulary,
 * layer count and thread count, then loads it with its tokenizer. Both paths get the same 1.5 s of
 * speech. A case that forces a kernel set is skipped when the processor lacks that set, and the
 * forced choice is cleared afterwards. Float results are compared by their largest absolute
 * difference against a fixed tolerance.
 */
#include "Reference.h"
#include "TestModel.h"

#include "engines/whisper/CpuFeatures.h"
#include "engines/whisper/Decoder.h"
#include "engines/whisper/Encoder.h"
#include "engines/whisper/LogMel.h"
#include "engines/whisper/ThreadPool.h"
#include "engines/whisper/Tokenizer.h"
#include "engines/whisper/Transcriber.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace wendle::whisper;

namespace {

// Largest elementwise gap between the engine's floats and the reference's doubles. A size mismatch
// is recorded as a test failure, but the loop still runs over the shorter length, so neither
// vector is read past its end.
double maxAbsDiff(const std::vector<float>& a, const std::vector<double>& b)
{
    EXPECT_EQ(a.size(), b.size());
    double worst = 0;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        worst = std::max(worst, std::fabs(double(a[i]) - b[i]));
    return worst;
}

struct Loaded {
    std::shared_ptr<const ModelFile> file;
    Tokenizer tokenizer;
};

// Writes the recipe's model into a "stages" scratch folder, loads it, and builds the tokenizer
// from its vocabulary and vocabSize. A load failure is rethrown with the loader's message, which
// fails the calling test.
Loaded load(const test::TestModelRecipe& recipe)
{
    const std::string path = test::writeTestModel(recipe, test::freshFolder("stages"));
    auto file = ModelFile::load(path);
    if (!file)
        throw std::runtime_error(file.error().message);
    auto tokenizer = Tokenizer::create(file.value()->vocabulary(), file.value()->hparams().vocabSize);
    return {file.value(), std::move(tokenizer).value()};
}

// 1.5 s of real speech from the middle of the recording.
std::vector<float> speech()
{
    const std::vector<float> all = test::readWavSamples("audio/jfk.wav");
    // At 16 kHz the slice starts 3 s in (sample 48000) and holds 24000 samples, which is 1.5 s.
    // The recording must therefore be at least 4.5 s long.
    return std::vector<float>(all.begin() + 16000 * 3, all.begin() + 16000 * 3 + 24000);
}

TEST(Stages, SpectrogramMatchesADirectTransform)
{
    const Loaded m = load({});
    const std::vector<float> samples = speech();
    ThreadPool pool(3);
    const LogMel mel = computeLogMel(samples, m.file->melFilters(), 80, 201, pool);
    int frames = 0;
    const std::vector<float> expected = ref::logMel(samples, m.file->melFilters(), 80, frames);
    // 24000 samples give the asserted 150 content frames, one per 160 samples. The total of 3150
    // is those 150 frames plus 3000 more.
    ASSERT_EQ(mel.frames, frames);
    EXPECT_EQ(mel.contentFrames, 150);
    EXPECT_EQ(mel.frames, 3150);
    double worst = 0;
    for (std::size_t i = 0; i < expected.size(); ++i)
        worst = std::max(worst, double(std::fabs(mel.data[i] - expected[i])));
    EXPECT_LT(worst, 2e-4);
    // The speech is not flat: the spectrogram spans a real range.
    const auto [lo, hi] = std::minmax_element(mel.data.begin(), mel.data.begin() + 150);
    EXPECT_GT(*hi - *lo, 0.5f);
}

TEST(Stages, SpectrogramIgnoresBrokenSamples)
{
    const Loaded m = load({});
    std::vector<float> samples = speech();
    std::vector<float> broken = samples;
    // The clean copy gets a zero where the broken copy gets a NaN. Equal outputs show that
    // computeLogMel treats the non-finite sample like silence instead of letting NaN spread
    // through the transform.
    samples[100] = 0.0f;
    broken[100] = std::nanf("");
    ThreadPool pool(2);
    EXPECT_EQ(computeLogMel(samples, m.file->melFilters(), 80, 201, pool).data,
              computeLogMel(broken, m.file->melFilters(), 80, 201, pool).data);
}

struct StageCase {
    const char* name;
    TensorType type;
    const char* vocab;
    int layers;
    int threads;
    std::optional<KernelSet> kernels = std::nullopt;  // forced, rather than the processor's best
};

// SetUp checks availability before forcing, so an unsupported set is never installed. TearDown
// clears the forced set so that tests which follow use the processor's best again.
class ModelStages : public ::testing::TestWithParam<StageCase> {
protected:
    void SetUp() override
    {
        const std::optional<KernelSet> kernels = GetParam().kernels;
        if (kernels && !kernelsAvailable(*kernels))
            GTEST_SKIP() << "the processor lacks the " << kernelSetName(*kernels) << " kernels";
        forceKernels(kernels);
    }
    void TearDown() override { forceKernels(std::nullopt); }
};

// Encoder output, logits for a prefix (all at once and token by token
// through the caches) and greedy decoded tokens, each against the reference
// given the same input.
TEST_P(ModelStages, MatchTheReference)
{
    const StageCase& c = GetParam();
    test::TestModelRecipe recipe;
    recipe.matrixType = c.type;
    recipe.vocabFile = c.vocab;
    recipe.audioLayers = c.layers;
    recipe.textLayers = c.layers;
    recipe.weightScale = 2.0f;
    const Loaded m = load(recipe);
    const ref::Model reference(*m.file);
    ThreadPool pool(c.threads);
    const LogMel mel = computeLogMel(speech(), m.file->melFilters(), 80, 201, pool);

    const std::vector<float> encoded = encodeWindow(*m.file, mel, 0, pool);
    const std::vector<double> expectedEncoded = reference.encode(mel.data, mel.frames, 0);
    EXPECT_LT(maxAbsDiff(encoded, expectedEncoded), 2e-3);

    // The reference decoder is fed the engine's own encoder output, so the logit checks measure
    // decoder error alone and do not add the encoder's differences.
    const std::vector<double> audio(encoded.begin(), encoded.end());
    const Tokenizer& t = m.tokenizer;
    std::vector<int> prefix = {t.startOfTranscript()};
    // An English-only model's prefix is just start-of-transcript. A multilingual one adds the "de"
    // language token and transcribe.
    if (t.isMultilingual())
        prefix = {t.startOfTranscript(), *t.languageToken("de"), t.transcribe()};
    const std::vector<int> words = t.encode(" Ask not what your country");
    // The full input is the prefix, the 0.00 s timestamp, then the word tokens.
    std::vector<int> tokens = prefix;
    tokens.push_back(t.timestampBegin());
    tokens.insert(tokens.end(), words.begin(), words.end());

    DecoderState decoder(*m.file);
    decoder.setAudio(encoded.data(), pool);
    const std::size_t vocab = std::size_t(t.vocabSize());
    // `rows` asks for the logits of positions 0 and last only, written in that order, so the
    // buffer holds exactly two vocab-sized rows.
    std::vector<float> logits(2 * vocab);
    const int rows[] = {0, int(tokens.size()) - 1};
    decoder.forward(tokens, rows, logits.data(), pool);
    // Position 0 can see only the first token, so its logits must equal the reference run on that
    // one token.
    const std::vector<double> atStart = reference.logits(audio, {tokens[0]});
    const std::vector<double> atEnd = reference.logits(audio, tokens);
    EXPECT_LT(maxAbsDiff(std::vector<float>(logits.begin(), logits.begin() + long(vocab)), atStart), 2e-3);
    EXPECT_LT(maxAbsDiff(std::vector<float>(logits.begin() + long(vocab), logits.end()), atEnd), 2e-3);

    // The same tokens one at a time, through the self-attention cache.
    decoder.clearText();
    const int first[] = {0};
    for (int token : tokens)
        decoder.forward(std::span<const int>(&token, 1), first, logits.data(), pool);
    EXPECT_LT(maxAbsDiff(std::vector<float>(logits.begin(), logits.begin() + long(vocab)), atEnd), 2e-3);

    // Greedy decoding with the timestamp rules.
    DecodingOptions options;
    // Ten tokens, the same limit passed to the reference as maxTokens.
    options.sampleLength = 10;
    options.language = t.isMultilingual() ? std::optional<std::string>("de") : std::nullopt;
    Timings timings;
    auto source = makeModelLogitSource(*m.file, mel, pool, timings);
    source->beginWindow(0);
    Decoding decoding(t, options, *source, t.isMultilingual() ? "de" : "en");
    std::mt19937_64 rng(1);
    const WindowDecoding decoded = decoding.decode(0.0f, rng);
    // These special tokens are masked by the reference on top of the timestamp rules. The engine's
    // decoding must suppress the same set for the token lists to match.
    const std::vector<int> suppressed = {t.translate(), t.transcribe(), t.startOfTranscript(), t.previousText(),
                                         t.startOfLm(), t.noSpeech(), t.noTimestamps()};
    const std::vector<int> expectedTokens = ref::greedyDecode(reference, audio, prefix, 10, t.endOfText(),
                                                              t.timestampBegin(), suppressed);
    EXPECT_EQ(decoded.tokens, expectedTokens);
    ASSERT_FALSE(decoded.tokens.empty());
    // Under the timestamp rules the first decoded token is a timestamp.
    EXPECT_GE(decoded.tokens.front(), t.timestampBegin());
}

// The cases cover every listed matrix type, English and multilingual vocabularies, one or two
// layers, one to four threads, and forced portable, AVX2 and AVX-512 kernels.
const StageCase kStageCases[] = {
    {"f32_english", TensorType::F32, "whisper/vocab-ggml-tiny.en.bin", 1, 1},
    {"f16_english_threads", TensorType::F16, "whisper/vocab-ggml-tiny.en.bin", 2, 4},
    {"q8_0_multilingual", TensorType::Q8_0, "whisper/vocab-ggml-tiny.bin", 1, 3},
    {"q4_0_multilingual", TensorType::Q4_0, "whisper/vocab-ggml-tiny.bin", 1, 2},
    {"q5_1_english", TensorType::Q5_1, "whisper/vocab-ggml-tiny.en.bin", 1, 2},
    {"f16_portable", TensorType::F16, "whisper/vocab-ggml-tiny.en.bin", 1, 2, KernelSet::Portable},
    {"q5_0_portable", TensorType::Q5_0, "whisper/vocab-ggml-tiny.en.bin", 1, 3, KernelSet::Portable},
    {"q8_0_avx2", TensorType::Q8_0, "whisper/vocab-ggml-tiny.bin", 1, 3, KernelSet::Avx2},
    {"q5_1_avx2", TensorType::Q5_1, "whisper/vocab-ggml-tiny.en.bin", 1, 2, KernelSet::Avx2},
    {"q8_0_avx512", TensorType::Q8_0, "whisper/vocab-ggml-tiny.bin", 1, 3, KernelSet::Avx512},
    {"q5_1_avx512", TensorType::Q5_1, "whisper/vocab-ggml-tiny.en.bin", 1, 2, KernelSet::Avx512},
    {"q4_1_english", TensorType::Q4_1, "whisper/vocab-ggml-tiny.en.bin", 1, 2},
};

// Each test instance is named after its case, e.g. Models/ModelStages.MatchTheReference/q8_0_avx2.
INSTANTIATE_TEST_SUITE_P(Models, ModelStages, ::testing::ValuesIn(kStageCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
