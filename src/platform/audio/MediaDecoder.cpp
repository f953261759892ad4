#include "platform/audio/MediaDecoder.h"

#include "platform/audio/AudioLimits.h"
#include "platform/audio/MonoResampler.h"
#include "platform/audio/OversizedTags.h"

#include <QFile>
#include <QFileInfo>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
}

#include <fcntl.h>
#include <sys/stat.h>

#include <cmath>
#include <optional>
#include <vector>

namespace audio {
namespace {

// FFmpeg's names for the demuxers of the accepted containers; a demuxer
// whose name list shares one of these is taken ("mov,mp4,m4a,3gp,3g2,mj2",
// "matroska,webm").
constexpr const char* kAcceptedContainers = "wav,flac,mp3,ogg,mov,mp4,m4a,matroska,webm,aac";
constexpr int kIOBufferBytes = 65'536;

int interruptRequested(void* opaque)
{
    return static_cast<const DecodeBounds*>(opaque)->exceeded() ? 1 : 0;
}

// Nested inputs (a playlist's entries, a reference to another file) are
// refused whatever the demuxer.
int refuseNestedOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**)
{
    return AVERROR(EPERM);
}

std::optional<MonoResampler::SampleFormat> resamplerFormat(AVSampleFormat format, bool* planar)
{
    *planar = av_sample_fmt_is_planar(format);
    switch (av_get_packed_sample_fmt(format)) {
    case AV_SAMPLE_FMT_U8: return MonoResampler::SampleFormat::uint8;
    case AV_SAMPLE_FMT_S16: return MonoResampler::SampleFormat::int16;
    case AV_SAMPLE_FMT_S32: return MonoResampler::SampleFormat::int32;
    case AV_SAMPLE_FMT_FLT: return MonoResampler::SampleFormat::float32;
    default: return std::nullopt;
    }
}

// What a converter is built for: the sample layout in memory, the rate and
// the channel count of one decoded frame.
struct FrameFormat {
    int sampleFormat = AV_SAMPLE_FMT_NONE;
    int rate = 0;
    int channels = 0;

    bool operator==(const FrameFormat&) const = default;
};

FrameFormat formatOf(const AVFrame& frame, const AVCodecContext& codec)
{
    return FrameFormat{frame.format, frame.sample_rate > 0 ? frame.sample_rate : codec.sample_rate,
                       frame.ch_layout.nb_channels};
}

// Null for a format the converter does not take (doubles, 64-bit) or a rate
// or channel count outside audio::limits.
std::unique_ptr<MonoResampler> resamplerFor(const FrameFormat& format)
{
    bool planar = false;
    const auto sampleFormat = resamplerFormat(AVSampleFormat(format.sampleFormat), &planar);
    if (!sampleFormat)
        return nullptr;
    auto resampler = std::make_unique<MonoResampler>(format.rate, format.channels, *sampleFormat, planar);
    return resampler->isValid() ? std::move(resampler) : nullptr;
}

}  // namespace

struct MediaDecoder::State {
    std::unique_ptr<MediaInput> input;
    AVIOContext* io = nullptr;
    DecodeBounds bounds;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int stream = -1;
    // Built for the format of the frames it converts; a stream may change
    // format, rate or layout midway, and each frame is converted by its own.
    std::unique_ptr<MonoResampler> resampler;
    FrameFormat resamplerFormat;
    // After a seek: native samples before this time are dropped.
    double skipUntil = -1;
    // Decoders whose frames carry no time stamps are counted from the start.
    double nextFrameTime = 0;

    ~State()
    {
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
        if (io) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
    }
};

MediaDecoder::MediaDecoder() : state_(std::make_unique<State>()) {}
MediaDecoder::~MediaDecoder() = default;

const char* MediaDecoder::acceptedContainers()
{
    return kAcceptedContainers;
}

MediaDecoder::Opened MediaDecoder::openChecked(const QString& path, DecodeBounds bounds)
{
    // Non-blocking, so a FIFO under the name cannot hold the open; reads of
    // the regular file it must be are unaffected.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return {};
    return openDescriptor(fd, path, bounds);
}

MediaDecoder::Opened MediaDecoder::openDescriptor(int descriptor, const QString& nameHint, DecodeBounds bounds)
{
    auto input = descriptorInput(descriptor);
    // Only a regular file: a pipe or device would block or never end.
    struct stat info {};
    if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode))
        return {};
    return openInput(std::move(input), nameHint, bounds);
}

MediaDecoder::Opened MediaDecoder::openBytes(QByteArray bytes, const QString& nameHint, DecodeBounds bounds)
{
    return openInput(bytesInput(std::move(bytes)), nameHint, bounds);
}

MediaDecoder::Opened MediaDecoder::openInput(std::unique_ptr<MediaInput> input, const QString& nameHint,
                                             DecodeBounds bounds)
{
    // Decoder chatter about skipped priming samples is not ours to show.
    av_log_set_level(AV_LOG_ERROR);
    Opened opened;
    std::unique_ptr<MediaDecoder> decoder(new MediaDecoder);
    State& s = *decoder->state_;
    s.bounds = bounds;
    if (bounds.exceeded()) {
        opened.refusal = Refusal::outOfTime;
        return opened;
    }
    std::vector<BytePatch> patches = oversizedTagPatches(*input);
    if (input->seek(0, SEEK_SET) != 0)
        return opened;
    s.input = patchedInput(std::move(input), std::move(patches));
    auto* buffer = static_cast<unsigned char*>(av_malloc(kIOBufferBytes));
    if (!buffer)
        return opened;
    s.io = avio_alloc_context(
        buffer, kIOBufferBytes, 0, &s,
        [](void* opaque, uint8_t* out, int size) -> int {
            auto* state = static_cast<State*>(opaque);
            if (state->bounds.exceeded())
                return AVERROR_EXIT;
            return state->input->read(out, size);
        },
        nullptr,
        [](void* opaque, int64_t offset, int whence) -> int64_t {
            return static_cast<State*>(opaque)->input->seek(offset, whence);
        });
    if (!s.io) {
        av_free(buffer);
        return opened;
    }
    s.format = avformat_alloc_context();
    if (!s.format)
        return opened;
    s.format->pb = s.io;
    s.format->flags |= AVFMT_FLAG_CUSTOM_IO;
    s.format->interrupt_callback = AVIOInterruptCB{interruptRequested, &s.bounds};
    s.format->io_open = refuseNestedOpen;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "format_whitelist", kAcceptedContainers, 0);
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    // The name only hints at the container; nothing is opened by it.
    const QByteArray hint = QFile::encodeName(QFileInfo(nameHint).fileName());
    const int openedInput = avformat_open_input(&s.format, hint.constData(), nullptr, &options);
    av_dict_free(&options);
    if (openedInput < 0 || avformat_find_stream_info(s.format, nullptr) < 0) {
        // (A failed avformat_open_input has freed the context.)
        if (bounds.exceeded())
            opened.refusal = Refusal::outOfTime;
        return opened;
    }
    const AVCodec* codec = nullptr;
    s.stream = av_find_best_stream(s.format, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (s.stream < 0 || !codec)
        return opened;
    // The stream's declaration is checked before a decoder is built for it.
    const AVCodecParameters* parameters = s.format->streams[s.stream]->codecpar;
    opened.sampleRate = parameters->sample_rate;
    opened.channels = parameters->ch_layout.nb_channels;
    if (!limits::acceptsSampleRate(opened.sampleRate)) {
        opened.refusal = Refusal::sampleRate;
        return opened;
    }
    if (!limits::acceptsChannels(opened.channels)) {
        opened.refusal = Refusal::channels;
        return opened;
    }
    s.codec = avcodec_alloc_context3(codec);
    if (!s.codec || avcodec_parameters_to_context(s.codec, parameters) < 0)
        return opened;
    if (avcodec_open2(s.codec, codec, nullptr) < 0)
        return opened;
    // A decoder may settle on other values than the container declared.
    if (!limits::acceptsSampleRate(s.codec->sample_rate) || !limits::acceptsChannels(s.codec->ch_layout.nb_channels)) {
        opened.sampleRate = s.codec->sample_rate;
        opened.channels = s.codec->ch_layout.nb_channels;
        opened.refusal = limits::acceptsSampleRate(s.codec->sample_rate) ? Refusal::channels : Refusal::sampleRate;
        return opened;
    }
    s.packet = av_packet_alloc();
    s.frame = av_frame_alloc();
    if (!s.packet || !s.frame)
        return opened;
    opened.decoder = std::move(decoder);
    return opened;
}

std::unique_ptr<MediaDecoder> MediaDecoder::open(const QString& path)
{
    return openChecked(path).decoder;
}

double MediaDecoder::durationSeconds() const
{
    const AVStream* stream = state_->format->streams[state_->stream];
    if (stream->duration > 0 && stream->duration != AV_NOPTS_VALUE)
        return double(stream->duration) * av_q2d(stream->time_base);
    if (state_->format->duration > 0)
        return double(state_->format->duration) / AV_TIME_BASE;
    return 0;
}

int MediaDecoder::sampleRate() const
{
    return state_->codec->sample_rate;
}

int MediaDecoder::channels() const
{
    return state_->codec->ch_layout.nb_channels;
}

bool MediaDecoder::seek(double seconds)
{
    State& s = *state_;
    const AVStream* stream = s.format->streams[s.stream];
    const auto target = int64_t(seconds / av_q2d(stream->time_base));
    const int64_t start = stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time;
    if (av_seek_frame(s.format, s.stream, start + target, AVSEEK_FLAG_BACKWARD) < 0)
        return false;
    avcodec_flush_buffers(s.codec);
    // What the converter still holds belongs before the new position.
    s.resampler.reset();
    s.skipUntil = seconds;
    s.nextFrameTime = 0;
    return true;
}

MediaDecoder::ReadStatus MediaDecoder::read(const Sink& sink)
{
    State& s = *state_;
    const AVStream* stream = s.format->streams[s.stream];
    const int64_t streamStart = stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time;
    std::vector<float> converted;

    // What the current converter still holds, handed on before it is replaced
    // or the stream ends.
    const auto flushResampler = [&]() -> bool {
        if (!s.resampler)
            return true;
        converted.clear();
        s.resampler->flush(converted);
        return converted.empty() || sink(converted.data(), converted.size());
    };

    // Empty to go on reading.
    const auto deliverFrame = [&]() -> std::optional<ReadStatus> {
        const FrameFormat format = formatOf(*s.frame, *s.codec);
        if (!s.resampler || format != s.resamplerFormat) {
            if (!flushResampler())
                return ReadStatus::stopped;
            s.resampler = resamplerFor(format);
            s.resamplerFormat = format;
            if (!s.resampler)
                return ReadStatus::error;
        }
        int offset = 0;
        const double frameTime = s.frame->pts != AV_NOPTS_VALUE
            ? double(s.frame->pts - streamStart) * av_q2d(stream->time_base)
            : s.nextFrameTime;
        s.nextFrameTime = frameTime + double(s.frame->nb_samples) / format.rate;
        if (s.skipUntil > frameTime) {
            offset = int(std::lround((s.skipUntil - frameTime) * format.rate));
            if (offset >= s.frame->nb_samples)
                return std::nullopt;  // wholly before the seek target
        }
        s.skipUntil = -1;
        // Converted a slice at a time, so memory follows the slice, not the frame.
        const AVSampleFormat sampleFormat = AVSampleFormat(format.sampleFormat);
        const bool planar = av_sample_fmt_is_planar(sampleFormat);
        const int bytesPerSample = av_get_bytes_per_sample(sampleFormat);
        const std::uint8_t* planes[limits::maxChannels];
        const int planeCount = planar ? format.channels : 1;
        const int step = planar ? bytesPerSample : bytesPerSample * format.channels;
        for (int start = offset; start < s.frame->nb_samples; start += limits::framesPerStep) {
            const int frames = std::min(limits::framesPerStep, s.frame->nb_samples - start);
            for (int p = 0; p < planeCount; ++p)
                planes[p] = s.frame->extended_data[p] + size_t(start) * size_t(step);
            converted.clear();
            s.resampler->convert(planes, frames, converted);
            if (!converted.empty() && !sink(converted.data(), converted.size()))
                return ReadStatus::stopped;
        }
        return std::nullopt;
    };

    const auto drain = [&]() -> std::optional<ReadStatus> {
        while (true) {
            const int got = avcodec_receive_frame(s.codec, s.frame);
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
                return std::nullopt;
            if (got < 0)
                return ReadStatus::error;
            const std::optional<ReadStatus> status = deliverFrame();
            av_frame_unref(s.frame);
            if (status)
                return status;
        }
    };

    while (true) {
        if (s.bounds.exceeded())
            return ReadStatus::outOfTime;
        const int read = av_read_frame(s.format, s.packet);
        if (read < 0)
            break;  // end of file (or an unreadable tail, which ends the stream)
        if (s.packet->stream_index == s.stream) {
            // A damaged packet is skipped, as players do; the stream goes on.
            avcodec_send_packet(s.codec, s.packet);
            av_packet_unref(s.packet);
            if (auto status = drain())
                return *status;
        } else {
            av_packet_unref(s.packet);
        }
    }
    if (s.bounds.exceeded())
        return ReadStatus::outOfTime;
    avcodec_send_packet(s.codec, nullptr);
    if (auto status = drain())
        return *status;
    if (!flushResampler())
        return ReadStatus::stopped;
    return ReadStatus::endOfStream;
}

}  // namespace audio
