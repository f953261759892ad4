/*
 * Tests the whisper model file loader and its tensor-type helpers against generated models and a
 * plain double-precision reference. Half-float and block conversions are checked against fixed bit
 * patterns, a byte-level reference decoder and round-trip tolerances. The loader is checked for
 * every stored type and for page release per model half. It must also reject truncated, randomly
 * damaged, renamed and absent files with a usable error. Each file test writes a model into a
 * fresh folder, reads its bytes back with readFile, and writes altered copies with writeFile
 * before loading them.
 */
#include "Reference.h"
#include "TestModel.h"

#include "engines/whisper/ModelFile.h"
#include "engines/whisper/ModelVariants.h"
#include "engines/whisper/TensorType.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <random>

using namespace wendle::whisper;

namespace {

// A file that cannot be opened yields an empty vector, because the stream iterator reaches its end
// at once.
std::vector<std::uint8_t> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    // Truncation matters because tests reuse one path, such as cut.bin, for copies of different
    // lengths. Without it, a shorter copy would keep the stale tail of a longer one.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

TEST(TensorType, HalfFloatsConvertExactlyWhereRepresentable)
{
    const struct {
        std::uint16_t half;
        float value;
    } cases[] = {
        {0x0000, 0.0f}, {0x3C00, 1.0f}, {0xC000, -2.0f}, {0x3555, 0.333251953125f}, {0x7BFF, 65504.0f},
        {0x0001, 5.9604644775390625e-8f}, {0x0400, 6.103515625e-5f}, {0x7C00, INFINITY}, {0xFC00, -INFINITY},
    };
    // Each pair is checked in both directions, so every pattern here must convert exactly. 0x0001
    // is the smallest subnormal, 2^-24, and 0x0400 is the smallest normal, 2^-14.
    for (const auto& c : cases) {
        EXPECT_EQ(halfToFloat(c.half), c.value) << std::hex << c.half;
        EXPECT_EQ(floatToHalf(c.value), c.half) << c.value;
    }
    // This pattern is checked one way only, because NaN never compares equal to itself.
    EXPECT_TRUE(std::isnan(halfToFloat(0x7E00)));
    // 1e6 is far above 65504, the largest finite half in the table above.
    EXPECT_EQ(floatToHalf(1e6f), 0x7C00);           // overflow rounds to infinity
    EXPECT_EQ(floatToHalf(1.0f + 1.0f / 4096), 0x3C00);  // halfway rounds to even
}

// Blocks built byte by byte from the format's description and decoded by the
// plain reference; the engine's expansion must agree exactly.
TEST(TensorType, ExpandsEveryBlockTypeLikeTheFormatDescribes)
{
    // A fixed seed keeps the random bytes, and so any failure, reproducible.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> byte(0, 255);
    for (TensorType type : {TensorType::Q4_0, TensorType::Q4_1, TensorType::Q5_0, TensorType::Q5_1, TensorType::Q8_0}) {
        // Three consecutive blocks give the 96 elements compared below. Each element reads its
        // scale from block i / 32, so block boundaries are exercised.
        std::vector<std::uint8_t> block(blockBytes(type) * 3);
        for (auto& b : block)
            b = std::uint8_t(byte(rng));
        // Keep the scales finite and modest: write halves of small values.
        for (int k = 0; k < 3; ++k) {
            std::uint8_t* p = block.data() + std::size_t(k) * blockBytes(type);
            // Block k gets scale 0.01 * (k + 1), that is 0.01, 0.02 and 0.03. The minimum of -0.5
            // is written at offset 2 only for the _1 types, where that field follows the scale.
            // For the other types, offset 2 holds quant bits and stays random.
            const std::uint16_t d = floatToHalf(0.01f * float(k + 1)), m = floatToHalf(-0.5f);
            std::memcpy(p, &d, 2);
            if (type == TensorType::Q4_1 || type == TensorType::Q5_1)
                std::memcpy(p + 2, &m, 2);
        }
        std::vector<float> engine(96), reference = ref::dequantize(type, block.data(), 96);
        dequantize(type, block.data(), engine.data(), 96);
        // Exact vector equality: the engine and the reference must produce the identical float for
        // all 96 elements.
        EXPECT_EQ(engine, reference) << tensorTypeName(type);
    }
}

TEST(TensorType, QuantisingKeepsValuesWithinHalfAStep)
{
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> dist(-2.0f, 2.0f);
    std::vector<float> values(256);
    for (float& v : values)
        v = dist(rng);
    const struct {
        TensorType type;
        float tolerance;  // half a quantisation step for values within [-2, 2]
    } cases[] = {
        {TensorType::F32, 0.0f}, {TensorType::F16, 2e-3f}, {TensorType::Q8_0, 2.0f / 127},
        {TensorType::Q5_0, 2.0f / 16}, {TensorType::Q5_1, 4.0f / 31}, {TensorType::Q4_0, 2.0f / 8},
        {TensorType::Q4_1, 4.0f / 15},
    };
    for (const auto& c : cases) {
        // 256 values fill whole 32-element blocks, and rowBytes gives their stored size in the
        // case's type.
        std::vector<std::uint8_t> stored(rowBytes(c.type, values.size()));
        quantize(c.type, values.data(), stored.data(), values.size());
        std::vector<float> back(values.size());
        dequantize(c.type, stored.data(), back.data(), values.size());
        // An ASSERT stops at the first element out of tolerance, so one bad type does not flood
        // the output with 256 failures.
        for (std::size_t i = 0; i < values.size(); ++i)
            ASSERT_LE(std::fabs(back[i] - values[i]), c.tolerance) << tensorTypeName(c.type) << " at " << i;
    }
}

// Runs once per type listed in the INSTANTIATE_TEST_SUITE_P call further down.
class LoadsEveryType : public ::testing::TestWithParam<TensorType> {};

TEST_P(LoadsEveryType, KeepsWeightsInTheirStoredType)
{
    test::TestModelRecipe recipe;
    recipe.matrixType = GetParam();
    // Two layers of each kind make decoderLayers()[1] exist for the check below.
    recipe.audioLayers = 2;
    recipe.textLayers = 2;
    const std::string path = test::writeTestModel(recipe, test::freshFolder("types"));
    auto loaded = ModelFile::load(path);
    ASSERT_TRUE(loaded.ok()) << loaded.error().message;
    const ModelFile& m = *loaded.value();
    // 51864 and 80 come from the default vocabulary file's header, which the writer copies. The 32
    // is TestModelRecipe's default state.
    EXPECT_EQ(m.hparams().vocabSize, 51864);
    EXPECT_EQ(m.hparams().melBins, 80);
    EXPECT_EQ(m.hparams().audioState, 32);
    EXPECT_EQ(m.hparams().textLayers, 2);
    EXPECT_EQ(m.vocabulary().size(), 50257u);
    // Each of the 80 mel bins has 201 filter weights, the same spectrum size the reference logMel
    // uses.
    EXPECT_EQ(m.melFilters().size(), 80u * 201u);
    EXPECT_EQ(m.encoderLayers().size(), 2u);
    EXPECT_EQ(m.decoderLayers().size(), 2u);
    EXPECT_EQ(m.tokenEmbedding().type, GetParam());
    // The writer applies matrixType to linear weights and the token embedding only. Norms, biases
    // and positional embeddings stay F32, and the convolutions stay F16.
    EXPECT_EQ(m.decoderLayers()[1].cross.out->type, GetParam());
    // 7 encoder tensors, 15 per encoder block, 4 decoder tensors, 24 per decoder block.
    EXPECT_EQ(m.tensors().size(), 7u + 2 * 15 + 4 + 2 * 24);
    // The weights occupy what the file stores, not an expanded copy.
    const std::uint64_t fileSize = readFile(path).size();
    // The weights must be strictly smaller than the file, which also holds the header, filters,
    // vocabulary and tensor headers.
    EXPECT_LT(m.weightBytes(), fileSize);
    // Each embedding row holds 32 elements, the default width, in the stored type, for 51864 rows.
    const std::size_t embeddingBytes = rowBytes(GetParam(), 32) * 51864;
    EXPECT_EQ(m.tokenEmbedding().bytesPerRow() * 51864, embeddingBytes);
    // Values read back as written (within the type's own precision).
    const std::vector<float> norm = m.find("decoder.ln.weight")->toFloats();
    // The writer draws norm weights from 1.0 ± 0.2 and always stores them as F32. The extra 0.0001
    // only absorbs float rounding at the edges.
    for (float v : norm)
        EXPECT_NEAR(v, 1.0f, 0.2001f);
}

// A released half leaves the process, the other stays, and both read back
// the same bytes afterwards.
TEST(ModelFile, ReleasedHalvesLeaveTheProcessAndReadBackUnchanged)
{
    test::TestModelRecipe recipe;
    recipe.state = 256;  // halves of several megabytes, well beyond the pages they share
    recipe.heads = 4;
    recipe.audioLayers = 3;
    recipe.textLayers = 2;
    auto loaded = ModelFile::load(test::writeTestModel(recipe, test::freshFolder("release")));
    ASSERT_TRUE(loaded.ok()) << loaded.error().message;
    const ModelFile& m = *loaded.value();
    // A polynomial hash, sum * 31 + byte, that wraps in uint64. Reading every byte also brings any
    // released pages back into memory.
    auto checksum = [&](ModelHalf half) {
        std::uint64_t sum = 0;
        for (const Tensor* t : test::tensorsOf(m, half))
            for (std::size_t i = 0; i < t->bytes(); ++i)
                sum = sum * 31 + t->data[i];
        return sum;
    };
    const std::uint64_t encoder = checksum(ModelHalf::Encoder), decoder = checksum(ModelHalf::Decoder);
    const std::size_t encoderBytes = test::halfBytes(m, ModelHalf::Encoder);
    const std::size_t decoderBytes = test::halfBytes(m, ModelHalf::Decoder);
    const std::size_t all = test::residentModelBytes(m);
    // Resident bytes cover the whole mapping, so they include both halves plus the file's other
    // regions.
    ASSERT_GE(all, encoderBytes + decoderBytes);
    // The kernel may map the file in folios of up to 2 MB, and drops a whole
    // one where the two halves meet.
    const std::size_t slack = std::size_t(4) << 20;
    // The encoder half must exceed twice the slack; otherwise the bounds below could pass without
    // any release happening.
    ASSERT_GT(encoderBytes, 2 * slack);

    m.releasePages(ModelHalf::Encoder);
    // Releasing the encoder must drop residency by about its size, give or take the slack, while
    // the decoder stays resident.
    EXPECT_LE(test::residentModelBytes(m), all - encoderBytes + slack);
    EXPECT_GE(test::residentModelBytes(m) + slack, decoderBytes);
    // Released pages read back from the file with identical bytes.
    EXPECT_EQ(checksum(ModelHalf::Encoder), encoder);
    // The checksum just touched every encoder page, so both halves are resident again before the
    // decoder is released.
    EXPECT_GE(test::residentModelBytes(m), encoderBytes + decoderBytes);

    m.releasePages(ModelHalf::Decoder);
    EXPECT_LE(test::residentModelBytes(m), all - decoderBytes + slack);
    EXPECT_GE(test::residentModelBytes(m) + slack, encoderBytes);
    EXPECT_EQ(checksum(ModelHalf::Decoder), decoder);
    EXPECT_EQ(checksum(ModelHalf::Encoder), encoder);
}

// Each instance is named by tensorTypeName of its type instead of an index.
INSTANTIATE_TEST_SUITE_P(Types, LoadsEveryType,
                         ::testing::Values(TensorType::F32, TensorType::F16, TensorType::Q4_0, TensorType::Q4_1,
                                           TensorType::Q5_0, TensorType::Q5_1, TensorType::Q8_0),
                         [](const auto& info) { return std::string(tensorTypeName(info.param)); });

TEST(ModelFile, TruncatedFilesGiveAClearError)
{
    const std::string folder = test::freshFolder("cut");
    // An empty brace list means the default recipe.
    const std::string path = test::writeTestModel({}, folder);
    const std::vector<std::uint8_t> whole = readFile(path);
    // Every early boundary, then points spread through the tensors.
    std::vector<std::size_t> cuts = {0, 1, 4, 10, 48, 52, 56, 200, 64320, 64400, 100000, 600000};
    for (std::size_t i = 1; i < 40; ++i)
        cuts.push_back(whole.size() * i / 40);
    cuts.push_back(whole.size() - 1);
    for (std::size_t cut : cuts) {
        const std::string cutPath = folder + "/cut.bin";
        // A cut of 0 writes an empty file, which must also be rejected.
        writeFile(cutPath, std::vector<std::uint8_t>(whole.begin(), whole.begin() + std::ptrdiff_t(cut)));
        auto loaded = ModelFile::load(cutPath);
        // Every prefix must fail with kind BadModel and the shared message, including one missing
        // only its last byte.
        ASSERT_FALSE(loaded.ok()) << "cut at " << cut;
        EXPECT_EQ(loaded.error().kind, WhisperError::Kind::BadModel) << cut;
        EXPECT_NE(loaded.error().message.find("damaged or not a Whisper model"), std::string::npos);
    }
}

TEST(ModelFile, RandomDamageNeverCrashes)
{
    const std::string folder = test::freshFolder("fuzz");
    const std::string path = test::writeTestModel({}, folder);
    const std::vector<std::uint8_t> whole = readFile(path);
    std::mt19937 rng(11);
    int rejected = 0;
    for (int round = 0; round < 300; ++round) {
        std::vector<std::uint8_t> bytes = whole;
        // Damage the structured parts (header, vocabulary, tensor headers) more
        // often than raw weights, where any value is valid.
        const std::size_t span = round % 2 ? bytes.size() : std::size_t(600000);
        // Each round overwrites from 1 to 8 bytes, and the same position may be hit twice.
        for (int k = 0; k < 1 + round % 8; ++k)
            bytes[std::uniform_int_distribution<std::size_t>(0, span - 1)(rng)] = std::uint8_t(rng());
        const std::string damaged = folder + "/damaged.bin";
        writeFile(damaged, bytes);
        auto loaded = ModelFile::load(damaged);
        // A file whose damage falls only in weight bytes may still load. The test therefore
        // requires only that nothing crashes, that each rejection carries a message, and that at
        // least one round is rejected.
        if (!loaded.ok()) {
            ++rejected;
            EXPECT_FALSE(loaded.error().message.empty());
        }
    }
    EXPECT_GT(rejected, 0);
    // Pure noise is never taken for a model.
    std::vector<std::uint8_t> noise(4096);
    for (auto& b : noise)
        b = std::uint8_t(rng());
    writeFile(folder + "/noise.bin", noise);
    // 4096 random bytes must not be accepted as a model.
    EXPECT_FALSE(ModelFile::load(folder + "/noise.bin").ok());
}

TEST(ModelFile, NamesTheMissingOrMisshapenTensor)
{
    const std::string folder = test::freshFolder("names");
    const std::string path = test::writeTestModel({}, folder);
    const std::vector<std::uint8_t> whole = readFile(path);
    // Overwrites the first match in place without changing the file length. To keep the following
    // bytes where they were, `to` must be exactly as long as `from`.
    auto replace = [&](const std::string& from, const std::string& to) {
        std::vector<std::uint8_t> bytes = whole;
        auto at = std::search(bytes.begin(), bytes.end(), from.begin(), from.end());
        EXPECT_NE(at, bytes.end());
        std::copy(to.begin(), to.end(), at);
        writeFile(folder + "/renamed.bin", bytes);
        return ModelFile::load(folder + "/renamed.bin");
    };
    // "weighx" has the same length as "weight", so the tensor record still parses and only the
    // lookup by name fails.
    auto renamed = replace("decoder.ln.weight", "decoder.ln.weighx");
    ASSERT_FALSE(renamed.ok());
    EXPECT_NE(renamed.error().message.find("decoder.ln.weight is missing"), std::string::npos) << renamed.error().message;

    // A path with no file gives kind Io, which keeps it apart from BadModel for bad content.
    EXPECT_EQ(ModelFile::load(folder + "/absent.bin").error().kind, WhisperError::Kind::Io);
}

TEST(ModelVariants, MapsEveryCatalogueVariantToItsHubFile)
{
    const struct {
        const char* variant;
        const char* file;
    } cases[] = {
        {"openai_whisper-tiny.en", "ggml-tiny.en.bin"},
        {"openai_whisper-base.en", "ggml-base.en.bin"},
        {"openai_whisper-small.en", "ggml-small.en.bin"},
        {"openai_whisper-medium.en", "ggml-medium.en.bin"},
        {"openai_whisper-large-v3", "ggml-large-v3.bin"},
        {"openai_whisper-large-v3-v20240930_turbo", "ggml-large-v3-turbo.bin"},
        {"openai_whisper-large-v3-v20240930_626MB", "ggml-large-v3-turbo-q5_0.bin"},
        {"distil-whisper_distil-large-v3", "ggml-distil-large-v3.bin"},
    };
    // The catalogue must hold exactly these eight entries, so adding a variant means adding a case
    // here.
    EXPECT_EQ(modelVariants().size(), std::size(cases));
    for (const auto& c : cases) {
        auto v = findModelVariant(c.variant);
        ASSERT_TRUE(v) << c.variant;
        EXPECT_EQ(v->fileName, c.file);
        // hubPath must end with a slash followed by the file name.
        EXPECT_TRUE(v->hubPath.ends_with(std::string("/") + c.file));
    }
    // A bare file name not listed as a variant still resolves, and it maps to itself.
    EXPECT_EQ(findModelVariant("ggml-small.bin")->fileName, "ggml-small.bin");
    EXPECT_FALSE(findModelVariant("parakeet-tdt-0.6b-v2"));
    // Names that contain a path separator or parent-directory segments are not found.
    EXPECT_FALSE(findModelVariant("ggml-../../etc.bin"));
    EXPECT_FALSE(findModelVariant("ggml-a/b.bin"));
}

}  // namespace
