/*
 * Tests the Sortformer speaker-activity model against the double-precision Reference, and tests
 * the window-stitching helpers on hand-made frames. The fixture generates a small Sortformer
 * archive, converts it with F32 tensors and loads the converted model. It also unpacks the
 * archive's checkpoint separately, so that Reference can compute the same activities from the
 * original weights. matchSpeakers and speakerSegments are checked directly with small matrices
 * whose answers can be worked out by hand.
 */
#include "CheckpointWriter.h"
#include "Reference.h"
#include "TinyModels.h"

#include "engines/parakeet/Checkpoint.h"
#include "engines/parakeet/Conversion.h"
#include "engines/parakeet/NemoArchive.h"
#include "engines/parakeet/Sortformer.h"
#include "engines/whisper/ThreadPool.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace wendle::parakeet;
using namespace wendle::parakeet::test;

namespace {

std::vector<float> bursts(double seconds) { return toneBursts(seconds, 4); }

// Rows are concatenated row-major and the width comes from the first row, so rows must be
// non-empty and of equal length.
Frames framesOf(const std::vector<std::vector<float>>& rows)
{
    Frames f;
    f.count = int(rows.size());
    f.width = int(rows[0].size());
    for (const auto& row : rows)
        f.data.insert(f.data.end(), row.begin(), row.end());
    return f;
}

class Diarizer : public ::testing::Test {
protected:
    Diarizer()
    {
        const std::string folder = wendle::test::scratchDir().toStdString();
        writeSortformerNemo(folder + "/diarizer.nemo", TinySortformer{});
        convertNemo(folder + "/diarizer.nemo", folder + "/diarizer.wpk", ConversionOptions{wendle::whisper::TensorType::F32});
        model = SortformerModel::load(folder + "/diarizer.wpk");
        // The unpacked checkpoint, not the converted file, feeds Reference, so the comparison
        // covers the conversion as well as the model's arithmetic.
        const NemoContents contents = unpackNemo(folder + "/diarizer.nemo", folder + "/weights.ckpt");
        checkpoint = std::make_unique<Checkpoint>(contents.weightsPath);
        reference = std::make_unique<Reference>(*checkpoint, model->config());
    }

    wendle::whisper::ThreadPool pool{2};
    std::shared_ptr<const SortformerModel> model;
    std::unique_ptr<Checkpoint> checkpoint;
    std::unique_ptr<Reference> reference;
};

TEST_F(Diarizer, SpeakerActivitiesAgreeWithTheReference)
{
    EXPECT_EQ(model->speakers(), 4);
    EXPECT_DOUBLE_EQ(model->frameDuration(), 0.008);
    const auto audio = bursts(0.5);
    const Frames activities = model->activities(audio, pool);
    const Matrix expected = reference->speakerActivities(reference->encode(reference->features(audio)));
    ASSERT_EQ(activities.width, 4);
    EXPECT_LT(maxDifference(toMatrix(activities), expected), 1e-4);
    // The activities are not all on one side of the threshold: segments form.
    int above = 0;
    for (const float a : activities.data)
        above += a > 0.5f ? 1 : 0;
    EXPECT_GT(above, 0);
    EXPECT_LT(above, int(activities.data.size()));
}

TEST_F(Diarizer, LongAudioIsDiarizedInWindowsWithSpeakersCarriedAcross)
{
    const auto audio = bursts(2.0);
    const Frames whole = model->activities(audio, pool);
    const Frames windowed = model->activitiesInWindows(audio, pool, 0.8, 0.24);
    // Windowing may change the frame count by at most one.
    EXPECT_NEAR(windowed.count, whole.count, 1);
    // The first window's frames are that window's own activities.
    const Frames first = model->activities(std::span<const float>(audio).first(12800), pool);
    // The loop stops before the first window's last frame, so that frame is left out of the exact
    // comparison.
    for (int r = 0; r < first.count - 1; ++r)
        for (int s = 0; s < 4; ++s)
            ASSERT_FLOAT_EQ(windowed.row(r)[s], first.row(r)[s]) << r;
}

TEST(SpeakerMatching, FindsThePermutationThatAgreesOverTheOverlap)
{
    const Frames previous = framesOf({{0.9f, 0.1f, 0.0f, 0.2f}, {0.8f, 0.0f, 0.9f, 0.1f}, {0.1f, 0.7f, 0.9f, 0.0f}});
    // The next window heard the same, with speakers 0 and 2 swapped and 1 and 3 swapped.
    const Frames next = framesOf({{0.9f, 0.1f, 0.8f, 0.0f}, {0.9f, 0.0f, 0.1f, 0.7f}, {0.1f, 0.1f, 0.2f, 0.9f}});
    // Compare the last two rows of previous with the first two of next. Next's column 2 reads 0.8,
    // 0.1 like previous's column 0, and next's column 3 reads 0, 0.7 like previous's column 1.
    // These swaps are their own inverse, so {2, 3, 0, 1} reads the same in either direction.
    EXPECT_EQ(matchSpeakers(previous, next, 2), (std::vector<int>{2, 3, 0, 1}));
}

TEST(SpeakerSegments, AreTheRunsAboveOneHalfPerSpeaker)
{
    const Frames activities = framesOf({{0.9f, 0.1f}, {0.6f, 0.2f}, {0.5f, 0.7f}, {0.2f, 0.8f}, {0.7f, 0.9f}});
    // Speaker 0 reads 0.9, 0.6, 0.5, 0.2, 0.7, which gives the runs [0, 2) and [4, 5) with
    // endFrame exclusive. Speaker 1 reads 0.1, 0.2, 0.7, 0.8, 0.9, which gives [2, 5).
    const auto segments = speakerSegments(activities);
    ASSERT_EQ(segments.size(), 2u);
    ASSERT_EQ(segments[0].size(), 2u);
    EXPECT_EQ(segments[0][0].firstFrame, 0);
    EXPECT_EQ(segments[0][0].endFrame, 2);  // 0.5 itself is not above the threshold
    EXPECT_EQ(segments[0][1].firstFrame, 4);
    EXPECT_EQ(segments[0][1].endFrame, 5);
    ASSERT_EQ(segments[1].size(), 1u);
    EXPECT_EQ(segments[1][0].firstFrame, 2);
    EXPECT_EQ(segments[1][0].endFrame, 5);
}

}  // namespace
