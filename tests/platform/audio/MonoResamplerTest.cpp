/*
 * Checks that MonoResampler mixes interleaved audio of any channel count down to one channel with
 * equal weights and converts it to 16 kHz, from float, 16- and 32-bit signed and unsigned 8-bit
 * samples. Each test builds a 0.5-amplitude 440 Hz sine with tone(), passes it through convert()
 * and then flush(), and compares the output length with the rate ratio and its RMS with the mean
 * gain. Further tests check that chunked conversion matches one whole call, that 16 kHz mono
 * passes unchanged, and that rates or channel counts out of range leave the resampler invalid.
 */
#include "platform/audio/MonoResampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>

namespace {

using audio::MonoResampler;

// Root mean square from index `skip` onward, so the filter's start-up samples are left out; the
// divisor counts only the samples summed.
double rms(const std::vector<float>& samples, size_t skip = 0)
{
    double sum = 0;
    for (size_t i = skip; i < samples.size(); ++i)
        sum += double(samples[i]) * samples[i];
    return std::sqrt(sum / double(samples.size() - skip));
}

// `seconds` of a 440 Hz tone at `rate`, interleaved over `channels`, each
// channel scaled by its gain.
std::vector<float> tone(int rate, std::vector<float> gains, double seconds)
{
    // Truncated frame count, e.g. 44100 * 2.0 gives 88200 frames.
    const size_t frames = size_t(rate * seconds);
    std::vector<float> out;
    out.reserve(frames * gains.size());
    for (size_t f = 0; f < frames; ++f) {
        // A 0.5 amplitude sine has RMS 0.5 / sqrt(2), about 0.354, the reference value for the
        // checks below.
        const float s = float(0.5 * std::sin(2 * std::numbers::pi * 440.0 * double(f) / rate));
        // One sample per gain per frame, so channel c of frame f sits at index f * channels + c.
        for (const float g : gains)
            out.push_back(s * g);
    }
    return out;
}

TEST(MonoResamplerTest, MixesAllChannelsWithEqualWeights)
{
    const struct {
        const char* what;
        std::vector<float> gains;
        // Equal weighting makes this the mean gain times 0.354: {1, 0} averages to 0.5 and gives
        // about 0.177, {1, -1} averages to 0 and cancels.
        double expectedRms;  // of the 0.5-amplitude tone scaled by the mean gain
    } cases[] = {
        {"identical channels", {1, 1}, 0.5 / std::sqrt(2.0)},
        {"opposite phases cancel", {1, -1}, 0.0},
        {"left only is halved", {1, 0}, 0.25 / std::sqrt(2.0)},
        {"six channels", {1, 1, 1, 1, 1, 1}, 0.5 / std::sqrt(2.0)},
    };
    for (const auto& c : cases) {
        MonoResampler resampler(48000, int(c.gains.size()), MonoResampler::SampleFormat::float32);
        ASSERT_TRUE(resampler.isValid()) << c.what;
        const auto input = tone(48000, c.gains, 1.0);
        std::vector<float> out;
        // The count is in frames, not floats: one second is 48000 frames even though stereo input
        // holds 96000 floats.
        resampler.convert(input.data(), 48000, out);
        // flush() appends what convert() still holds back, so the total reaches the full second.
        resampler.flush(out);
        // One second at 16 kHz is 16000 samples; the 8-sample tolerance allows for the filter's
        // edges.
        EXPECT_NEAR(double(out.size()), 16000.0, 8.0) << c.what;
        // Skipping 200 samples drops the first 12.5 ms at 16 kHz.
        EXPECT_NEAR(rms(out, 200), c.expectedRms, 0.01) << c.what;
    }
}

TEST(MonoResamplerTest, IntegerFormatsAndRatesConvertToSixteenKilohertz)
{
    const struct {
        int rate;
        MonoResampler::SampleFormat format;
        // Picks the integer encoding written below.
        size_t bytesPerSample;
    } cases[] = {
        {44100, MonoResampler::SampleFormat::int16, 2},
        {22050, MonoResampler::SampleFormat::int32, 4},
        {8000, MonoResampler::SampleFormat::uint8, 1},
    };
    for (const auto& c : cases) {
        const auto floats = tone(c.rate, {1}, 2.0);
        std::vector<std::uint8_t> bytes(floats.size() * c.bytesPerSample);
        for (size_t i = 0; i < floats.size(); ++i) {
            if (c.bytesPerSample == 2) {
                // 0.5 * 32767 = 16383.5 rounds to 16384 at the positive peak.
                const auto v = std::int16_t(std::lround(floats[i] * 32767));
                std::memcpy(&bytes[i * 2], &v, 2);
            } else if (c.bytesPerSample == 4) {
                // Scaled in double because a float cannot hold 2147483647 exactly.
                const auto v = std::int32_t(std::lround(double(floats[i]) * 2147483647.0));
                std::memcpy(&bytes[i * 4], &v, 4);
            } else {
                // Unsigned 8-bit is offset by 128, so silence is 128 and the peak 63.5 + 128
                // rounds to 192.
                bytes[i] = std::uint8_t(std::lround(floats[i] * 127 + 128));
            }
        }
        MonoResampler resampler(c.rate, 1, c.format);
        std::vector<float> out;
        resampler.convert(bytes.data(), int(floats.size()), out);
        resampler.flush(out);
        // Two seconds at 16 kHz is 32000 samples, whatever the source rate.
        EXPECT_NEAR(double(out.size()), 32000.0, 16.0) << c.rate;
        // Wider tolerance than the float test, to allow for quantisation, coarsest at 8 bits.
        EXPECT_NEAR(rms(out, 200), 0.5 / std::sqrt(2.0), 0.02) << c.rate;
    }
}

TEST(MonoResamplerTest, PiecesConvertLikeTheWhole)
{
    // The second channel at half gain makes the mix asymmetric.
    const auto input = tone(48000, {1, 0.5f}, 1.0);
    std::vector<float> whole;
    {
        MonoResampler resampler(48000, 2, MonoResampler::SampleFormat::float32);
        resampler.convert(input.data(), 48000, whole);
        resampler.flush(whole);
    }
    std::vector<float> pieces;
    MonoResampler resampler(48000, 2, MonoResampler::SampleFormat::float32);
    // 48000 frames make 11 chunks of 4096 and a last one of 2944.
    for (int frame = 0; frame < 48000; frame += 4096) {
        const int count = std::min(4096, 48000 - frame);
        // Offsets are frame * 2 floats because each frame holds two channels.
        resampler.convert(input.data() + size_t(frame) * 2, count, pieces);
    }
    resampler.flush(pieces);
    // Equal length and samples within 1e-5 show that no chunk boundary leaves a trace in the
    // output.
    ASSERT_EQ(pieces.size(), whole.size());
    for (size_t i = 0; i < whole.size(); ++i)
        ASSERT_NEAR(pieces[i], whole[i], 1e-5) << i;
}

TEST(MonoResamplerTest, SixteenKilohertzMonoPassesThrough)
{
    // Half a second at 16 kHz is 8000 samples.
    const auto input = tone(16000, {1}, 0.5);
    MonoResampler resampler(16000, 1, MonoResampler::SampleFormat::float32);
    std::vector<float> out;
    resampler.convert(input.data(), int(input.size()), out);
    resampler.flush(out);
    // ASSERT_FLOAT_EQ allows only a few ULPs, so at 16 kHz mono every sample must come through
    // unchanged.
    ASSERT_EQ(out.size(), input.size());
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_FLOAT_EQ(out[i], input[i]);
}

TEST(MonoResamplerTest, RefusesImpossibleInput)
{
    EXPECT_FALSE(MonoResampler(0, 2, MonoResampler::SampleFormat::int16).isValid());
    EXPECT_FALSE(MonoResampler(48000, 0, MonoResampler::SampleFormat::int16).isValid());
    // Claims no recording makes: a rate that multiplies every sample
    // thousands of times, or a frame thousands of channels wide.
    EXPECT_FALSE(MonoResampler(1, 1, MonoResampler::SampleFormat::int16).isValid());
    // 4000 is the lowest rate accepted, as the next line shows.
    EXPECT_FALSE(MonoResampler(3999, 1, MonoResampler::SampleFormat::int16).isValid());
    EXPECT_TRUE(MonoResampler(4000, 1, MonoResampler::SampleFormat::int16).isValid());
    // 384000 Hz and 32 channels are both upper limits and are accepted together.
    EXPECT_TRUE(MonoResampler(384000, 32, MonoResampler::SampleFormat::int16).isValid());
    EXPECT_FALSE(MonoResampler(384001, 1, MonoResampler::SampleFormat::int16).isValid());
    EXPECT_FALSE(MonoResampler(48000, 33, MonoResampler::SampleFormat::int16).isValid());
    // An invalid resampler's convert() appends nothing to the output.
    MonoResampler invalid(-1, 1, MonoResampler::SampleFormat::float32);
    std::vector<float> out;
    const float sample = 1;
    invalid.convert(&sample, 1, out);
    EXPECT_TRUE(out.empty());
}

}  // namespace
