/*
 * Tests the whisper engine end to end on small test models written to fresh folders. It covers
 * finding a model file in a folder, transcribing speech into ordered segments, letting go of
 * encoder memory after encoding, identical results across repeated and concurrent calls, seeking
 * through long audio, language detection and refusal of bad options. engineFor writes a model from
 * a recipe and loads it. speechSpec gives the larger recipe used for speech, and fewTokens gives
 * short decoding options. expectSameResult compares results exactly, since repeated and concurrent
 * runs must match bit for bit. The language test checks the engine against a double-precision
 * reference model fed the engine's own encoder output.
 */
#include "Reference.h"
#include "TestModel.h"

#include "engines/whisper/Encoder.h"
#include "engines/whisper/LogMel.h"
#include "engines/whisper/ThreadPool.h"
#include "engines/whisper/WhisperEngine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

using namespace wendle::whisper;

namespace {

// Throws instead of asserting so it can return the engine; gtest counts the exception as a failure
// of the calling test.
std::shared_ptr<WhisperEngine> engineFor(const test::TestModelRecipe& recipe, const std::string& folderName = "engine")
{
    const std::string path = test::writeTestModel(recipe, test::freshFolder(folderName));
    auto engine = WhisperEngine::fromFile(path);
    if (!engine)
        throw std::runtime_error(engine.error().message);
    return engine.value();
}

// The vocabulary defaults to the English-only file; the language-detection test passes the
// multilingual one instead.
test::TestModelRecipe speechSpec(const char* vocab = "whisper/vocab-ggml-tiny.en.bin")
{
    test::TestModelRecipe recipe;
    recipe.vocabFile = vocab;
    recipe.state = 64;
    recipe.heads = 4;
    recipe.audioLayers = 2;
    recipe.textLayers = 2;
    recipe.matrixType = TensorType::F16;
    recipe.weightScale = 2.0f;
    return recipe;
}

// The tests treat these samples as 16000 per second when they cut clips and bound segment times.
std::vector<float> jfk() { return test::readWavSamples("audio/jfk.wav"); }

// A short sample length and two threads keep each transcription quick; tests adjust a copy where
// they need more.
DecodingOptions fewTokens()
{
    DecodingOptions o;
    o.sampleLength = 24;
    o.threads = 2;
    return o;
}

// Every field, floats included, is compared with exact equality, so any drift between runs fails.
void expectSameResult(const TranscriptionResult& a, const TranscriptionResult& b)
{
    EXPECT_EQ(a.language, b.language);
    ASSERT_EQ(a.segments.size(), b.segments.size());
    for (std::size_t i = 0; i < a.segments.size(); ++i) {
        EXPECT_EQ(a.segments[i].tokens, b.segments[i].tokens) << i;
        EXPECT_EQ(a.segments[i].start, b.segments[i].start) << i;
        EXPECT_EQ(a.segments[i].end, b.segments[i].end) << i;
        EXPECT_EQ(a.segments[i].avgLogProb, b.segments[i].avgLogProb) << i;
        EXPECT_EQ(a.segments[i].noSpeechProb, b.segments[i].noSpeechProb) << i;
    }
}

TEST(Engine, CreatesFromAModelFolder)
{
    const std::string base = test::freshFolder("folders");
    const std::string named = base + "/named";
    const std::string other = base + "/other";
    const std::string two = base + "/two";
    const std::string empty = base + "/empty";
    std::filesystem::create_directories(named);
    std::filesystem::create_directories(other);
    std::filesystem::create_directories(two);
    std::filesystem::create_directories(empty);
    test::writeTestModel({}, named, "ggml-tiny.en.bin");
    test::writeTestModel({}, named, "ggml-unrelated.bin");  // the variant's own file wins
    test::writeTestModel({}, other, "ggml-custom.bin");
    test::writeTestModel({}, two, "ggml-a.bin");
    test::writeTestModel({}, two, "ggml-b.bin");
    const struct {
        const char* name;
        std::string folder;
        std::string expectedFile;  // empty: creation fails
    } cases[] = {
        {"the variant's file", named, named + "/ggml-tiny.en.bin"},
        {"the one model file", other, other + "/ggml-custom.bin"},
        {"a file path", other + "/ggml-custom.bin", other + "/ggml-custom.bin"},
        {"two candidates", two, ""},
        {"no model", empty, ""},
        {"missing folder", base + "/missing", ""},
    };
    for (const auto& c : cases) {
        EngineConfig config;
        config.variant = "openai_whisper-tiny.en";
        config.modelFolder = c.folder;
        // Downloading is off, so a folder without a usable model must fail instead of fetching
        // one.
        config.downloadAllowed = false;
        auto engine = WhisperEngine::create(config);
        // Failing cases only need a non-empty message. The two-candidates case fails because the
        // folder holds two model files and neither is the variant's.
        if (c.expectedFile.empty()) {
            ASSERT_FALSE(engine.ok()) << c.name;
            EXPECT_FALSE(engine.error().message.empty());
            continue;
        }
        ASSERT_TRUE(engine.ok()) << c.name << ": " << engine.error().message;
        EXPECT_EQ(engine.value()->modelPath(), c.expectedFile) << c.name;
        // The reported folder is the model file's parent, also when the config named the file
        // itself.
        EXPECT_EQ(engine.value()->modelFolder(), std::filesystem::path(c.expectedFile).parent_path().string()) << c.name;
        // Token ids 15496 and 995 for "Hello world" show that the vocabulary came with the model.
        EXPECT_EQ(engine.value()->tokenizer().encode("Hello world"), (std::vector<int>{15496, 995}));
    }
}

TEST(Engine, TranscribesSpeechIntoOrderedSegments)
{
    const auto engine = engineFor(speechSpec());
    const std::vector<float> audio = jfk();
    auto result = engine->transcribe(audio, fewTokens());
    ASSERT_TRUE(result.ok()) << result.error().message;
    const TranscriptionResult& r = result.value();
    EXPECT_EQ(r.language, "en");
    ASSERT_FALSE(r.segments.empty());
    float previousStart = 0;
    std::string joined;
    for (const Segment& s : r.segments) {
        EXPECT_LE(s.start, s.end);
        EXPECT_GE(s.start, previousStart);
        // Every segment starts before the audio ends, at 16000 samples per second.
        EXPECT_LT(s.start, float(audio.size()) / 16000.0f);
        EXPECT_LE(s.avgLogProb, 0.0f);
        EXPECT_GE(s.noSpeechProb, 0.0f);
        EXPECT_LE(s.noSpeechProb, 1.0f);
        EXPECT_EQ(s.text, engine->tokenizer().decode(s.tokens));
        previousStart = s.start;
        joined += s.text;
    }
    // The full text is the segments' texts joined with nothing between them.
    EXPECT_EQ(r.text, joined);
    EXPECT_GE(r.timings.windows, 1);
    EXPECT_GT(r.timings.decodedTokens, 0);

    // Repeating the call gives the same answer.
    auto again = engine->transcribe(audio, fewTokens());
    ASSERT_TRUE(again.ok());
    expectSameResult(r, again.value());
}

// Once a window is encoded, the process lets go of the encoder's weights:
// the decoder that runs next never shares the memory with them.
TEST(Engine, DecodingHoldsNoEncoderWeights)
{
    test::TestModelRecipe recipe;
    recipe.state = 256;  // an encoder of several megabytes, well beyond the pages it shares with the decoder
    recipe.heads = 4;
    recipe.audioLayers = 3;
    const auto engine = engineFor(recipe, "release");
    const ModelFile& model = engine->model();
    // Reads one byte in every 64 of each tensor so all model pages are resident before measuring;
    // sum appears in the assertion message only so the reads are kept.
    std::uint64_t sum = 0;
    for (const Tensor& t : model.tensors())
        for (std::size_t i = 0; i < t.bytes(); i += 64)
            sum += t.data[i];
    const std::size_t all = test::residentModelBytes(model);
    const std::size_t encoderBytes = test::halfBytes(model, ModelHalf::Encoder);
    // Resident bytes must cover both halves, showing the whole model was in memory before
    // transcribing.
    ASSERT_GE(all, encoderBytes + test::halfBytes(model, ModelHalf::Decoder)) << sum;

    const std::vector<float> audio = jfk();
    auto result = engine->transcribe(audio, fewTokens());
    ASSERT_TRUE(result.ok()) << result.error().message;
    // Folios of up to 2 MB where the halves meet may go with either.
    EXPECT_LE(test::residentModelBytes(model), all - encoderBytes + (std::size_t(4) << 20));
    auto again = engine->transcribe(audio, fewTokens());
    ASSERT_TRUE(again.ok());
    // A second run after the release must give the same result, so the encoder still computes the
    // same output.
    expectSameResult(result.value(), again.value());
}

TEST(Engine, ConcurrentCallsMatchSequentialOnes)
{
    const auto english = engineFor(speechSpec());
    const std::vector<float> audio = jfk();
    // Two overlapping clips: the first six seconds, and everything from the fourth second on.
    const std::vector<float> first(audio.begin(), audio.begin() + 16000 * 6);
    const std::vector<float> second(audio.begin() + 16000 * 4, audio.end());
    DecodingOptions sampling = fewTokens();
    // With a positive temperature the second clip is sampled, not decoded greedily, and must still
    // match between runs.
    sampling.temperature = 0.6f;  // top-k sampling must be repeatable too
    const auto a = english->transcribe(first, fewTokens());
    const auto b = english->transcribe(second, sampling);
    ASSERT_TRUE(a.ok() && b.ok());

    // Run at once on one engine, the same two calls must match the sequential results exactly.
    std::optional<Result<TranscriptionResult>> ca, cb;
    std::thread ta([&] { ca.emplace(english->transcribe(first, fewTokens())); });
    std::thread tb([&] { cb.emplace(english->transcribe(second, sampling)); });
    ta.join();
    tb.join();
    ASSERT_TRUE(ca->ok() && cb->ok());
    expectSameResult(a.value(), ca->value());
    expectSameResult(b.value(), cb->value());
}

TEST(Engine, SeeksAcrossWindowsOfLongAudio)
{
    const auto engine = engineFor(speechSpec());
    const std::vector<float> once = jfk();
    std::vector<float> audio;
    // Repeats the clip until it reaches 65 seconds, then trims the audio to exactly that length.
    while (audio.size() < 16000 * 65)
        audio.insert(audio.end(), once.begin(), once.end());
    audio.resize(16000 * 65);
    DecodingOptions options = fewTokens();
    options.sampleLength = 8;
    auto result = engine->transcribe(audio, options);
    ASSERT_TRUE(result.ok());
    EXPECT_GE(result.value().timings.windows, 3);
    int lastSeek = -1;
    for (const Segment& s : result.value().segments) {
        EXPECT_GE(s.seek, lastSeek);
        // Seeks count 100 per second, so 65 seconds end at 6500, and no segment starts before its
        // seek.
        EXPECT_LT(s.seek, 6500);
        EXPECT_GE(s.start, float(s.seek) / 100.0f - 1e-4f);
        lastSeek = s.seek;
    }
}

TEST(Engine, DetectsTheLanguageTheModelPrefers)
{
    const auto engine = engineFor(speechSpec("whisper/vocab-ggml-tiny.bin"));
    const Tokenizer& t = engine->tokenizer();
    const std::vector<float> speech = jfk();
    const std::vector<float> audio(speech.begin(), speech.begin() + 16000 * 3);
    DecodingOptions options = fewTokens();
    options.sampleLength = 4;
    auto result = engine->transcribe(audio, options);
    ASSERT_TRUE(result.ok());

    ThreadPool pool(2);
    // Rebuilds the log-mel and the encoder output with the engine's own functions and model. It
    // then asks the double-precision reference model for the logits after the start-of-transcript
    // token.
    const LogMel mel = computeLogMel(audio, engine->model().melFilters(), 80, 201, pool);
    const std::vector<float> encoded = encodeWindow(engine->model(), mel, 0, pool);
    const ref::Model reference(engine->model());
    const std::vector<double> logits =
        reference.logits(std::vector<double>(encoded.begin(), encoded.end()), {t.startOfTranscript()});
    // Language tokens follow start-of-transcript directly, so the best language is the highest
    // logit among the next languageCount ids; on a tie the earlier id is kept.
    int best = t.startOfTranscript() + 1;
    for (int i = 0; i < t.languageCount(); ++i)
        if (logits[std::size_t(t.startOfTranscript() + 1 + i)] > logits[std::size_t(best)])
            best = t.startOfTranscript() + 1 + i;
    EXPECT_EQ(result.value().language, t.languageCode(best));

    // A given language is used as it is.
    options.language = "fr";
    EXPECT_EQ(engine->transcribe(audio, options).value().language, "fr");
}

TEST(Engine, EnglishOnlyModelsAnswerEnglish)
{
    // The default recipe's model must answer en both with no language given and with German
    // requested.
    const auto engine = engineFor({});
    const std::vector<float> audio(16000, 0.01f);
    for (std::optional<std::string> language : {std::optional<std::string>(), std::optional<std::string>("de")}) {
        DecodingOptions options = fewTokens();
        options.language = language;
        auto result = engine->transcribe(audio, options);
        ASSERT_TRUE(result.ok());
        EXPECT_EQ(result.value().language, "en");
    }
}

TEST(Engine, RefusesUnusableRequests)
{
    const auto engine = engineFor({}, "refuse");
    const auto multilingual = engineFor({.vocabFile = "whisper/vocab-ggml-tiny.bin"}, "refuse-ml");
    const std::vector<float> audio(8000, 0.0f);
    // Starts already raised, so the call sees cancellation from its start.
    std::atomic<bool> raised{true};
    const struct {
        const char* name;
        const WhisperEngine* engine;
        std::function<void(DecodingOptions&)> change;
        WhisperError::Kind kind;
    } cases[] = {
        {"unknown language", multilingual.get(), [](DecodingOptions& o) { o.language = "xx"; }, WhisperError::Kind::InvalidArgument},
        {"special prompt token", engine.get(), [](DecodingOptions& o) { o.promptTokens = {50256}; }, WhisperError::Kind::InvalidArgument},
        {"negative prompt token", engine.get(), [](DecodingOptions& o) { o.promptTokens = {-1}; }, WhisperError::Kind::InvalidArgument},
        {"no sample length", engine.get(), [](DecodingOptions& o) { o.sampleLength = 0; }, WhisperError::Kind::InvalidArgument},
        {"negative temperature", engine.get(), [](DecodingOptions& o) { o.temperature = -1; }, WhisperError::Kind::InvalidArgument},
        {"cancelled", engine.get(), [&](DecodingOptions& o) { o.cancel = &raised; }, WhisperError::Kind::Cancelled},
    };
    // Each case changes one field of otherwise valid options and expects a failure of its own
    // kind.
    for (const auto& c : cases) {
        DecodingOptions options = fewTokens();
        c.change(options);
        auto result = c.engine->transcribe(audio, options);
        ASSERT_FALSE(result.ok()) << c.name;
        EXPECT_EQ(result.error().kind, c.kind) << c.name;
    }
}

TEST(Engine, NoAudioGivesNoSegments)
{
    const auto engine = engineFor({});
    // Empty audio is not an error: the result has no segments and no windows.
    auto result = engine->transcribe({}, fewTokens());
    ASSERT_TRUE(result.ok());
    EXPECT_TRUE(result.value().segments.empty());
    EXPECT_EQ(result.value().timings.windows, 0);
}

TEST(Engine, ARunningCallKeepsTheModelAlive)
{
    auto engine = engineFor(speechSpec());
    std::weak_ptr<WhisperEngine> watch = engine;
    const std::vector<float> speech = jfk();
    const std::vector<float> audio(speech.begin(), speech.begin() + 16000 * 2);
    std::optional<Result<TranscriptionResult>> result;
    // The lambda holds its own copy of the shared pointer, so the reset below leaves the engine
    // alive until the call returns. After join the last owner is gone and the weak pointer
    // expires.
    std::thread worker([held = engine, &audio, &result] { result.emplace(held->transcribe(audio, fewTokens())); });
    engine.reset();  // the owner unloads while the call runs
    worker.join();
    ASSERT_TRUE(result->ok());
    EXPECT_TRUE(watch.expired());
}

}  // namespace
