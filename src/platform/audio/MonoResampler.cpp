/*
 * Wraps one libswresample context that turns any supported layout, sample format and rate into
 * mono float at kTargetRate. Any failure during setup leaves the context null, so isValid is the
 * one check and convert and flush then do nothing. Each conversion grows the caller's vector by
 * swr's upper bound, lets swr write straight into it, then trims it to what was produced.
 * Interleaved input passes as a single plane, and flush drains the filter by converting zero
 * frames.
 */
#include "platform/audio/MonoResampler.h"

#include "platform/audio/AudioLimits.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace audio {
namespace {

// Picks the packed or planar variant; AV_SAMPLE_FMT_NONE is reached only for a value outside the
// enum, which then makes the context setup fail.
AVSampleFormat avFormat(MonoResampler::SampleFormat format, bool planar)
{
    switch (format) {
    case MonoResampler::SampleFormat::uint8: return planar ? AV_SAMPLE_FMT_U8P : AV_SAMPLE_FMT_U8;
    case MonoResampler::SampleFormat::int16: return planar ? AV_SAMPLE_FMT_S16P : AV_SAMPLE_FMT_S16;
    case MonoResampler::SampleFormat::int32: return planar ? AV_SAMPLE_FMT_S32P : AV_SAMPLE_FMT_S32;
    case MonoResampler::SampleFormat::float32: return planar ? AV_SAMPLE_FMT_FLTP : AV_SAMPLE_FMT_FLT;
    }
    return AV_SAMPLE_FMT_NONE;
}

}  // namespace

struct MonoResampler::Context {
    SwrContext* swr = nullptr;
    ~Context() { swr_free(&swr); }
};

MonoResampler::MonoResampler(int inputRate, int channels, SampleFormat format, bool planar)
    : ctx_(std::make_unique<Context>()), inputRate_(inputRate), channels_(channels), planar_(planar)
{
    if (!limits::acceptsSampleRate(inputRate) || !limits::acceptsChannels(channels))
        return;
    AVChannelLayout inLayout;
    // The default layout for the count, for example 2 channels gives stereo.
    av_channel_layout_default(&inLayout, channels);
    AVChannelLayout outLayout = AV_CHANNEL_LAYOUT_MONO;
    if (swr_alloc_set_opts2(&ctx_->swr, &outLayout, AV_SAMPLE_FMT_FLT, kTargetRate, &inLayout,
                            avFormat(format, planar), inputRate, 0, nullptr) < 0) {
        swr_free(&ctx_->swr);
        return;
    }
    // Equal weights: the mean of all channels.
    std::vector<double> matrix(size_t(channels), 1.0 / channels);
    if (swr_set_matrix(ctx_->swr, matrix.data(), channels) < 0 || swr_init(ctx_->swr) < 0)
        swr_free(&ctx_->swr);
}

MonoResampler::~MonoResampler() = default;

bool MonoResampler::isValid() const
{
    return ctx_->swr != nullptr;
}

void MonoResampler::convert(const std::uint8_t* const* planes, int frames, std::vector<float>& out)
{
    if (!isValid() || frames < 0)
        return;
    // An upper bound that includes samples still held in the filter, so the buffer below is never
    // too small.
    const int capacity = swr_get_out_samples(ctx_->swr, frames);
    if (capacity <= 0)
        return;
    const size_t before = out.size();
    out.resize(before + size_t(capacity));
    auto* target = reinterpret_cast<std::uint8_t*>(out.data() + before);
    const int produced = swr_convert(ctx_->swr, &target, capacity, const_cast<const std::uint8_t**>(planes), frames);
    // A negative result is an error and counts as nothing produced, which trims the vector back to
    // its earlier size.
    out.resize(before + size_t(std::max(produced, 0)));
}

void MonoResampler::convert(const void* interleaved, int frames, std::vector<float>& out)
{
    const auto* plane = static_cast<const std::uint8_t*>(interleaved);
    convert(&plane, frames, out);
}

void MonoResampler::flush(std::vector<float>& out)
{
    if (!isValid())
        return;
    // No input pointer with zero frames makes swr emit what its filter still holds.
    convert(static_cast<const std::uint8_t* const*>(nullptr), 0, out);
}

}  // namespace audio
