#pragma once

#include <cstdint>
#include <memory>
#include <vector>

// Converts interleaved or planar audio of any channel count and rate into
// 32-bit float mono at 16 kHz. Channels are mixed with equal weights (a real
// down-mix, not the first channel alone); the resampler keeps its filter state
// between calls, so a stream fed in pieces converts as if fed whole.
namespace audio {

class MonoResampler {
public:
    enum class SampleFormat { uint8, int16, int32, float32 };
    static constexpr int kTargetRate = 16000;

    // `planar` means one buffer per channel (decoders); otherwise interleaved.
    MonoResampler(int inputRate, int channels, SampleFormat format, bool planar = false);
    ~MonoResampler();
    MonoResampler(const MonoResampler&) = delete;
    MonoResampler& operator=(const MonoResampler&) = delete;

    // False for a rate or channel count outside audio::limits, or when the
    // converter could not be set up.
    bool isValid() const;
    int inputRate() const { return inputRate_; }
    int channels() const { return channels_; }

    // Appends the converted samples of `frames` input frames to `out`.
    // `planes` holds one pointer per channel when planar, else one.
    void convert(const std::uint8_t* const* planes, int frames, std::vector<float>& out);
    void convert(const void* interleaved, int frames, std::vector<float>& out);
    // Appends what the filter still holds at the end of the stream.
    void flush(std::vector<float>& out);

private:
    struct Context;
    std::unique_ptr<Context> ctx_;
    int inputRate_;
    int channels_;
    bool planar_;
};

}  // namespace audio
