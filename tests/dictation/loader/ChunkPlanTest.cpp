/*
 * Checks the chunk planner that splits a recording into pieces. computeTimeBoundaries picks cut
 * times from a list of pauses, and chunksFromCuts turns consecutive cuts into chunks that read a
 * little past their end. silenceBoundaries finds those pauses in a 16 kHz sample stream. Every
 * case passes plain numbers in and compares the exact output, which pins down three rules: cuts
 * fall 20 to 45 s after the previous one, the pause nearest 30 s is preferred, and a quiet run
 * must last 0.2 s to count.
 */
#include "dictation/AudioFileLoader.h"

#include <gtest/gtest.h>

namespace {

using namespace AudioFileLoader;

// In the last case, measured from 0 the pause at 28 is taken. From 28 the window 48..73 holds 60,
// and from 60 the window 80..105 holds 95. The remaining 35 s is within 45 s, so 130 closes the
// list. With no usable pause, a hard cut falls every 45 s.
TEST(ChunkPlanTest, CutTimesPreferThePauseNearestThirtySeconds)
{
    const struct {
        const char* what;
        double total;
        std::vector<double> pauses;
        std::vector<double> cuts;
    } cases[] = {
        {"no pauses: hard cuts at 45 s", 100, {}, {0, 45, 90, 100}},
        {"28 and 31: the nearer to 30", 70, {28, 31}, {0, 31, 70}},
        {"29 and 31: equally near, the earlier", 70, {29, 31}, {0, 29, 70}},
        {"pauses outside 20..45 are never used", 100, {10, 50}, {0, 45, 90, 100}},
        {"pause exactly at the minimum counts", 100, {20}, {0, 20, 65, 100}},
        {"short total is one piece", 19, {5}, {0, 19}},
        {"last chunk may be short", 46, {}, {0, 45, 46}},
        {"each chunk measured from its own start", 130, {28, 60, 95}, {0, 28, 60, 95, 130}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(computeTimeBoundaries(c.total, c.pauses), c.cuts) << c.what;
}

TEST(ChunkPlanTest, ChunksReadHalfASecondIntoTheNext)
{
    const auto chunks = chunksFromCuts({0, 45, 90, 100}, 100);
    // The third value is overlapEnd: the cut plus 0.5 s, clamped to the total. So the last chunk's
    // overlap equals its end, and 99.8 + 0.5 is held at 100.
    const std::vector<ChunkBoundary> expected{{0, 45, 45.5}, {45, 90, 90.5}, {90, 100, 100}};
    EXPECT_EQ(chunks, expected);
    // The overlap never reads past the end.
    EXPECT_EQ(chunksFromCuts({0, 99.8, 100}, 100)[0].overlapEnd, 100);
}

TEST(ChunkPlanTest, PausesAreRunsOfAtLeastFourQuietWindows)
{
    // Builds a signal from (seconds, level) parts at 16000 samples per second. The sign
    // alternates, so each part's RMS equals its level, and a level of 0 gives exact silence.
    const auto signal = [](std::vector<std::pair<double, float>> parts) {
        std::vector<float> samples;
        for (const auto& [seconds, level] : parts) {
            for (size_t i = 0; i < size_t(seconds * 16000); ++i)
                samples.push_back(i % 2 ? level : -level);
        }
        return samples;
    };
    // The expected pause is the middle of the quiet run: 1 s of sound then 0.2 s of quiet gives
    // 1.0 + 0.1 = 1.1. The threshold lies between 0.0099 and 0.011. A quiet run still open when
    // the samples end is dropped.
    const struct {
        const char* what;
        std::vector<std::pair<double, float>> parts;
        std::vector<double> pauses;
    } cases[] = {
        {"0.15 s of quiet is no pause", {{1, 0.5f}, {0.15, 0}, {1, 0.5f}}, {}},
        {"0.2 s of quiet, at its middle", {{1, 0.5f}, {0.2, 0}, {1, 0.5f}}, {1.1}},
        {"level just below the threshold is quiet", {{1, 0.5f}, {0.5, 0.0099f}, {1, 0.5f}}, {1.25}},
        {"level above the threshold is sound", {{1, 0.5f}, {0.5, 0.011f}, {1, 0.5f}}, {}},
        {"quiet lasting to the end is not recorded", {{1, 0.5f}, {2, 0}}, {}},
        {"quiet at the start counts", {{0.4, 0}, {1, 0.5f}}, {0.2}},
    };
    for (const auto& c : cases) {
        const auto pauses = silenceBoundaries(signal(c.parts));
        ASSERT_EQ(pauses.size(), c.pauses.size()) << c.what;
        for (size_t i = 0; i < pauses.size(); ++i)
            EXPECT_NEAR(pauses[i], c.pauses[i], 1e-9) << c.what;
    }
}

}  // namespace
