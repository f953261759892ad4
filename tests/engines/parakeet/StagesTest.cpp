#include "CheckpointWriter.h"
#include "Reference.h"
#include "TinyModels.h"

#include "engines/parakeet/Checkpoint.h"
#include "engines/parakeet/Conversion.h"
#include "engines/parakeet/EngineError.h"
#include "engines/parakeet/NemoArchive.h"
#include "engines/parakeet/TransducerModel.h"
#include "engines/whisper/ThreadPool.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <random>

using namespace wendle::parakeet;
using namespace wendle::parakeet::test;

namespace {

std::vector<float> testAudio(double seconds) { return toneBursts(seconds, 3); }

// A generated checkpoint, converted with f32 matrices so that the engine can
// be held to tight tolerances, and the reference over the same checkpoint.
class Stages : public ::testing::Test {
protected:
    void build(TinyTransducer dims, wendle::whisper::TensorType matrices = wendle::whisper::TensorType::F32)
    {
        const std::string folder = wendle::test::scratchDir().toStdString();
        const std::string nemo = folder + "/tiny.nemo";
        writeTransducerNemo(nemo, dims);
        convertNemo(nemo, folder + "/tiny.wpk", ConversionOptions{matrices});
        model = TransducerModel::load(folder + "/tiny.wpk");
        const NemoContents contents = unpackNemo(nemo, folder + "/weights.ckpt");
        checkpoint = std::make_unique<Checkpoint>(contents.weightsPath);
        reference = std::make_unique<Reference>(*checkpoint, model->config());
    }

    wendle::whisper::ThreadPool pool{2};
    std::shared_ptr<const TransducerModel> model;
    std::unique_ptr<Checkpoint> checkpoint;
    std::unique_ptr<Reference> reference;
};

TEST_F(Stages, FrontEndAgreesWithTheReference)
{
    build({});
    // Whole hops only, and a part hop over: either way the clip counts
    // length / hop frames, and the STFT's one frame more is zero.
    for (const std::size_t length : {std::size_t(8000), std::size_t(8011)}) {
        SCOPED_TRACE(length);
        auto audio = testAudio(0.6);
        audio.resize(length);
        const Features features = model->features(audio);
        const int counted = int(length / 16);
        ASSERT_EQ(features.frames, counted + 1);
        EXPECT_LT(maxDifference(toMatrix(features), reference->features(audio)), 2e-3);
        for (int m = 0; m < features.bins; ++m) {
            double mean = 0, squares = 0;
            for (int f = 0; f < counted; ++f)
                mean += features.data[std::size_t(f * features.bins + m)];
            mean /= counted;
            for (int f = 0; f < counted; ++f)
                squares += std::pow(features.data[std::size_t(f * features.bins + m)] - mean, 2);
            EXPECT_NEAR(mean, 0.0, 1e-4) << "bin " << m;
            EXPECT_NEAR(std::sqrt(squares / (counted - 1)), 1.0, 1e-3) << "bin " << m;
            EXPECT_EQ(features.data[std::size_t(counted * features.bins + m)], 0.0f) << "bin " << m;
        }
    }
}

// A clip of whole hops has one feature frame of padding after them; when
// its frames fill the subsampling's strides exactly, that frame makes an
// encoder frame of its own. The model was trained with it masked: no frame
// attends to it, the convolution sees zeros there, and it is left out.
TEST_F(Stages, TheEncoderMasksTheFramesOfPadding)
{
    build({});
    auto audio = testAudio(0.6);
    audio.resize(8192);  // 512 hops: 64 encoder frames, 65 with the padding's
    const Frames encoded = model->encode(model->features(audio), pool);
    const Matrix features = reference->features(audio);
    const Matrix masked = reference->encode(features, 512);
    ASSERT_EQ(encoded.count, 64);
    ASSERT_EQ(masked.size(), 64u);
    EXPECT_LT(maxDifference(toMatrix(encoded), masked), 2e-3);

    Matrix unmasked = reference->encode(features);
    ASSERT_EQ(unmasked.size(), 65u);
    unmasked.resize(64);
    EXPECT_GT(maxDifference(toMatrix(encoded), unmasked), 1e-2);
}

TEST_F(Stages, SubsamplingAndEveryConformerBlockAgreeWithTheReference)
{
    for (const bool bias : {true, false}) {
        TinyTransducer dims;
        dims.useBias = bias;
        dims.xscaling = bias;
        build(dims);
        const Matrix features = reference->features(testAudio(0.5));
        const Encoder encoder = model->encoder();
        const Frames subsampled = encoder.subsample(toFeatures(features), pool);
        Matrix expected = reference->subsample(features);
        EXPECT_EQ(subsampled.count, 63);
        ASSERT_LT(maxDifference(toMatrix(subsampled), expected), 1e-3) << "bias " << bias;

        const Frames positions = Encoder::relativePositions(subsampled.count, subsampled.width);
        for (int l = 0; l < dims.layers; ++l) {
            Frames x = toFrames(expected);
            encoder.layer(l, x, positions, pool);
            const Matrix next = reference->layer(l, expected);
            EXPECT_LT(maxDifference(toMatrix(x), next), 1e-3) << "layer " << l << " bias " << bias;
            expected = next;
        }
    }
}

// The reference scores pairs with the relative position i - j. Flipping it
// to j - i must break the agreement: the check is sensitive to that term.
TEST_F(Stages, AWrongRelativePositionTermIsCaught)
{
    build({});
    const Matrix input = reference->subsample(reference->features(testAudio(0.5)));
    Frames x = toFrames(input);
    model->encoder().layer(0, x, Encoder::relativePositions(x.count, x.width), pool);
    const double right = maxDifference(toMatrix(x), reference->layer(0, input, +1));
    const double wrong = maxDifference(toMatrix(x), reference->layer(0, input, -1));
    EXPECT_LT(right, 1e-3);
    EXPECT_GT(wrong, 3e-2) << right;
}

TEST_F(Stages, DecoderStepsGreedyTokensAndDurationsAgreeWithTheReference)
{
    build({});
    const Matrix features = reference->features(testAudio(0.5));
    const Frames encoded = model->encode(toFeatures(features), pool);
    const Matrix expectedEncoded = reference->encode(features);
    ASSERT_LT(maxDifference(toMatrix(encoded), expectedEncoded), 2e-3);

    // Joint outputs at a few states: after the start symbol and after tokens.
    const TdtDecoder decoder = model->decoder();
    TdtDecoder::State state = decoder.start(pool);
    Reference::State expectedState = reference->start();
    std::vector<float> projected(12);
    for (const int token : {-1, 5, 17, 40}) {
        if (token >= 0) {
            decoder.predict(token, state, pool);
            reference->predict(token, expectedState);
        }
        for (const int frame : {0, 30}) {
            // The engine's joint takes the encoder half already projected.
            const auto encoderHalf = [&] {
                std::vector<float> out(12);
                const auto& w = model->file().tensor("joint.enc.weight", {12, 16});
                const auto& b = model->file().tensor("joint.enc.bias", {12});
                for (int j = 0; j < 12; ++j) {
                    double sum = b.values[std::size_t(j)];
                    for (int i = 0; i < 16; ++i)
                        sum += w.values[std::size_t(j * 16 + i)] * expectedEncoded[std::size_t(frame)][std::size_t(i)];
                    out[std::size_t(j)] = float(sum);
                }
                return out;
            }();
            const auto logits = decoder.joint(encoderHalf.data(), state, pool);
            const auto expected = reference->joint(expectedEncoded[std::size_t(frame)], expectedState);
            ASSERT_EQ(logits.size(), expected.size());
            for (std::size_t i = 0; i < logits.size(); ++i)
                EXPECT_NEAR(logits[i], expected[i], 1e-4) << "token " << token << " frame " << frame << " output " << i;
        }
    }

    const auto tokens = decoder.decode(toFrames(expectedEncoded), pool);
    const auto expectedTokens = reference->decode(expectedEncoded);
    ASSERT_FALSE(expectedTokens.empty());
    ASSERT_EQ(tokens.size(), expectedTokens.size());
    bool longStep = false;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        EXPECT_EQ(tokens[i].id, expectedTokens[i].id) << i;
        EXPECT_EQ(tokens[i].frame, expectedTokens[i].frame) << i;
        EXPECT_EQ(tokens[i].duration, expectedTokens[i].duration) << i;
        EXPECT_GT(tokens[i].confidence, 0.0f);
        EXPECT_LE(tokens[i].confidence, 1.0f);
        longStep = longStep || tokens[i].duration > 1;
    }
    std::string seen;
    for (const auto& t : tokens)
        seen += std::to_string(t.duration);
    EXPECT_TRUE(longStep) << "the generated model should exercise durations above one frame: " << seen;
}

TEST_F(Stages, RecognitionReportsTheDecodedTextWithTokenTimings)
{
    build({});
    const auto audio = testAudio(0.5);
    const Recognition recognition = model->recognise(audio, pool);
    const auto expected = reference->decode(reference->encode(reference->features(audio)));
    ASSERT_EQ(recognition.tokens.size(), expected.size());
    std::vector<int> ids;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        ids.push_back(expected[i].id);
        EXPECT_EQ(recognition.tokens[i].id, expected[i].id);
        EXPECT_DOUBLE_EQ(recognition.tokens[i].start, expected[i].frame * 0.008);
        EXPECT_DOUBLE_EQ(recognition.tokens[i].end, (expected[i].frame + std::max(1, expected[i].duration)) * 0.008);
        EXPECT_EQ(recognition.tokens[i].text, model->tokenizer().text(expected[i].id));
    }
    EXPECT_EQ(recognition.text, model->tokenizer().decode(ids));
}

// Long audio is encoded window by window; each seam takes half the overlap
// from each side, and every kept frame is its window's own.
TEST_F(Stages, LongAudioIsEncodedInOverlappingWindows)
{
    build({});
    const auto audio = testAudio(1.0);
    const Frames whole = model->encode(model->features(audio), pool);
    const Frames short0 = model->encodeInWindows(audio, pool);  // fits one window: the same as whole
    EXPECT_EQ(short0.data, whole.data);

    // Windows of 0.32 s (40 frames of 128 samples) overlapping by 0.128 s (16 frames).
    const Frames windowed = model->encodeInWindows(audio, pool, nullptr, 0.32, 0.128);
    EXPECT_NEAR(windowed.count, whole.count, 1);
    const std::size_t step = 5120 - 2048;  // samples between window starts
    const Frames first = model->encode(model->features(std::span<const float>(audio).first(5120)), pool);
    const Frames second = model->encode(model->features(std::span<const float>(audio).subspan(step, 5120)), pool);
    const int secondStart = int(step / 128);
    for (int r = 0; r < secondStart + 8; ++r)
        for (int c = 0; c < 16; ++c)
            ASSERT_EQ(windowed.row(r)[c], first.row(r)[c]) << r;
    for (int r = 8; r < 30; ++r)
        for (int c = 0; c < 16; ++c)
            ASSERT_EQ(windowed.row(secondStart + r)[c], second.row(r)[c]) << r;
}

// The model keeps its working memory from call to call. Whatever an earlier
// call left there, longer or shorter, must not show in the next: each call
// gives the same frames as an encoder with fresh memory, and the front end
// split over the pool the same features as on one thread.
TEST_F(Stages, ReusedWorkingMemoryGivesWhatFreshMemoryGives)
{
    TinyTransducer dims;
    dims.useBias = true;
    dims.xscaling = true;
    build(dims);
    for (const double seconds : {1.0, 0.3, 0.7, 1.0}) {
        SCOPED_TRACE(seconds);
        const auto audio = toneBursts(seconds, unsigned(seconds * 10));
        const Features features = model->features(audio, &pool);
        EXPECT_EQ(features.data, model->features(audio).data);
        const Frames reused = model->encode(features, pool);
        const Frames fresh = model->encoder().encode(features, pool);
        ASSERT_EQ(reused.count, fresh.count);
        EXPECT_EQ(reused.data, fresh.data);
    }
}

TEST_F(Stages, CtcLogProbabilitiesAgreeWithTheReference)
{
    TinyTransducer dims;
    dims.ctc = true;
    build(dims);
    ASSERT_TRUE(model->hasCtcHead());
    const auto audio = testAudio(0.5);
    const Frames logProbabilities = model->ctcLogProbabilities(audio, pool);
    EXPECT_EQ(logProbabilities.width, 65);
    const Matrix expected = reference->ctcLogProbabilities(reference->encode(reference->features(audio)));
    EXPECT_LT(maxDifference(toMatrix(logProbabilities), expected), 5e-3);
}

TEST_F(Stages, HalfPrecisionMatricesStayCloseToTheReference)
{
    build({}, wendle::whisper::TensorType::F16);
    const Matrix features = reference->features(testAudio(0.5));
    const Frames encoded = model->encode(toFeatures(features), pool);
    EXPECT_LT(maxDifference(toMatrix(encoded), reference->encode(features)), 5e-2);
    EXPECT_EQ(model->file().tensor("encoder.layers.0.self_attn.linear_q.weight", {16, 16}).type,
              wendle::whisper::TensorType::F16);
}

}  // namespace
