/*
 * Decodes input files, resamples them to 44,100 Hz mono in the encoder's sample format, and
 * streams the samples through one encoder into one container. decodeInto reads one file's packets,
 * decodes them and passes resampled blocks to a callback. Writer collects those blocks in a FIFO
 * and encodes whole frames, stamping each with a running sample count that also drives progress.
 * encode runs decodeInto once per input against a single Writer and calls finish last, which
 * encodes the FIFO remainder, flushes the encoder and writes the trailer. Failed libav steps
 * passed through check become an AudioConversionError naming the step.
 */
#include "tts/export/AudioEncoder.h"

#include <QFile>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <memory>

namespace {

// Every output and every resampled stream uses this rate; time bases and reported seconds divide
// sample counts by it, so 88,200 samples are 2.0 seconds.
constexpr int outputRate = 44100;

[[noreturn]] void fail(const QString& what)
{
    throw AudioConversionError(what.toStdString());
}

// Negative libav results are errors; the message is the step name followed by libav's description
// of the code.
void check(int result, const char* step)
{
    if (result < 0) {
        char text[AV_ERROR_MAX_STRING_SIZE] = {};
        av_strerror(result, text, sizeof text);
        fail(QStringLiteral("%1: %2").arg(QString::fromUtf8(step), QString::fromUtf8(text)));
    }
}

// Small owners that free their libav object when they leave scope, so an exception thrown by check
// part-way through releases what was allocated so far; Frame and Packet allocate on construction.
struct FormatInput {
    AVFormatContext* context = nullptr;
    ~FormatInput() { avformat_close_input(&context); }
};
struct Codec {
    AVCodecContext* context = nullptr;
    ~Codec() { avcodec_free_context(&context); }
};
struct Frame {
    AVFrame* frame = av_frame_alloc();
    ~Frame() { av_frame_free(&frame); }
};
struct Packet {
    AVPacket* packet = av_packet_alloc();
    ~Packet() { av_packet_free(&packet); }
};
struct Resampler {
    SwrContext* context = nullptr;
    ~Resampler() { swr_free(&context); }
};

// The output file and its encoder; samples go in through a FIFO so the
// encoder always gets whole frames.
class Writer {
public:
    // Builds the whole output before any sample arrives, in order: muxer, encoder, stream, opened
    // file, written header. The stream parameters are copied from the opened encoder, and the
    // header needs both.
    Writer(const QString& path, TTSAudioFormat format)
    {
        // The "ipod" muxer writes the M4A container; a format that is neither WAV nor M4A gets
        // MP3.
        const char* muxer = format == TTSAudioFormat::wav ? "wav" : format == TTSAudioFormat::m4a ? "ipod" : "mp3";
        check(avformat_alloc_output_context2(&m_output, nullptr, muxer, path.toUtf8().constData()), "output");
        const AVCodec* codec = format == TTSAudioFormat::wav ? avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE)
            : format == TTSAudioFormat::m4a                  ? avcodec_find_encoder(AV_CODEC_ID_AAC)
                                                             : avcodec_find_encoder_by_name("libmp3lame");
        if (!codec)
            fail(QStringLiteral("no encoder for ") + TTSAudioFormats::rawValue(format));
        m_codec.context = avcodec_alloc_context3(codec);
        AVCodecContext* c = m_codec.context;
        c->sample_rate = outputRate;
        av_channel_layout_default(&c->ch_layout, 1);
        // The encoder's first listed sample format is used, and the resampler is later asked for
        // exactly this format through sampleFormat.
        c->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
        // Lossy encoders get 128 kbit/s; PCM's rate follows from its sample format and rate.
        if (format != TTSAudioFormat::wav)
            c->bit_rate = 128000;
        c->time_base = AVRational{1, outputRate};
        // Containers that keep codec headers globally need the encoder to emit them as extradata,
        // and the flag must be set before avcodec_open2.
        if (m_output->oformat->flags & AVFMT_GLOBALHEADER)
            c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        check(avcodec_open2(c, codec, nullptr), "encoder");
        m_stream = avformat_new_stream(m_output, nullptr);
        check(m_stream ? 0 : AVERROR(ENOMEM), "stream");
        check(avcodec_parameters_from_context(m_stream->codecpar, c), "stream parameters");
        m_stream->time_base = c->time_base;
        check(avio_open(&m_output->pb, path.toUtf8().constData(), AVIO_FLAG_WRITE), "open output");
        // From here on the destructor must close the file handle; finish clears this after closing
        // it itself.
        m_opened = true;
        check(avformat_write_header(m_output, nullptr), "header");
        // PCM encoders report no fixed frame size (0); 1024 is then used so the FIFO still hands
        // out blocks of one size.
        m_frameSize = c->frame_size > 0 ? c->frame_size : 1024;
        m_fifo = av_audio_fifo_alloc(c->sample_fmt, 1, m_frameSize);
    }

    ~Writer()
    {
        av_audio_fifo_free(m_fifo);
        if (m_opened)
            avio_closep(&m_output->pb);
        avformat_free_context(m_output);
    }

    AVSampleFormat sampleFormat() const { return m_codec.context->sample_fmt; }
    // Counts only encoded samples; up to m_frameSize minus one more may still wait in the FIFO.
    qint64 samplesWritten() const { return m_pts; }

    // Appends mono samples in the encoder's format and encodes every full frame now available:
    // with 1024-sample frames, 2500 buffered samples give two frames and leave 452.
    void write(uint8_t** data, int samples)
    {
        check(av_audio_fifo_write(m_fifo, reinterpret_cast<void**>(data), samples), "buffer");
        while (av_audio_fifo_size(m_fifo) >= m_frameSize)
            encodeFrame(m_frameSize);
    }

    // Runs once, after the last write: the remainder becomes a short final frame, a null frame
    // flushes the encoder's delayed packets, then the trailer is written and the file closed, with
    // a close error reported.
    void finish()
    {
        if (const int left = av_audio_fifo_size(m_fifo); left > 0)
            encodeFrame(left);
        send(nullptr);
        check(av_write_trailer(m_output), "trailer");
        check(avio_closep(&m_output->pb), "close output");
        m_opened = false;
    }

private:
    // Each frame's pts is the number of samples before it in the 1/44100 time base, so frames
    // follow one another without gaps.
    void encodeFrame(int samples)
    {
        Frame frame;
        frame.frame->nb_samples = samples;
        frame.frame->format = m_codec.context->sample_fmt;
        frame.frame->sample_rate = outputRate;
        av_channel_layout_copy(&frame.frame->ch_layout, &m_codec.context->ch_layout);
        check(av_frame_get_buffer(frame.frame, 0), "frame");
        check(av_audio_fifo_read(m_fifo, reinterpret_cast<void**>(frame.frame->data), samples), "buffer read");
        frame.frame->pts = m_pts;
        m_pts += samples;
        send(frame.frame);
    }

    // Sends one frame, or null to flush, and writes every packet the encoder has ready; EAGAIN
    // means it wants more input, EOF that flushing is complete.
    void send(AVFrame* frame)
    {
        check(avcodec_send_frame(m_codec.context, frame), "encode");
        Packet packet;
        while (true) {
            const int got = avcodec_receive_packet(m_codec.context, packet.packet);
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
                return;
            check(got, "encode");
            // Packets carry encoder time-base stamps, and the muxer may have changed the stream's
            // time base while writing the header, hence the rescale.
            av_packet_rescale_ts(packet.packet, m_codec.context->time_base, m_stream->time_base);
            packet.packet->stream_index = m_stream->index;
            check(av_interleaved_write_frame(m_output, packet.packet), "write");
        }
    }

    AVFormatContext* m_output = nullptr;
    Codec m_codec;
    AVStream* m_stream = nullptr;
    AVAudioFifo* m_fifo = nullptr;
    int m_frameSize = 1024;
    qint64 m_pts = 0;
    bool m_opened = false;
};

// Decodes one file and hands its audio, converted for the writer, to `take`.
// A file without an audio stream is skipped.
void decodeInto(const QString& path, AVSampleFormat target, const std::function<void(uint8_t**, int)>& take)
{
    FormatInput input;
    // The voices' own containers only, from this one file: no playlist or
    // concatenation reader may pull in other files or URLs.
    AVDictionary* options = nullptr;
    av_dict_set(&options, "format_whitelist", "wav,mp3,ogg,flac,mov,mp4,m4a,aac,matroska,webm", 0);
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    const int opened = avformat_open_input(&input.context, path.toUtf8().constData(), nullptr, &options);
    av_dict_free(&options);
    check(opened, "open input");
    check(avformat_find_stream_info(input.context, nullptr), "read input");
    const AVCodec* codec = nullptr;
    // Picks the best audio stream and gets its decoder through `codec`; no audio stream or no
    // decoder ends the call without any output.
    const int stream = av_find_best_stream(input.context, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (stream < 0 || !codec)
        return;
    Codec decoder;
    decoder.context = avcodec_alloc_context3(codec);
    check(avcodec_parameters_to_context(decoder.context, input.context->streams[stream]->codecpar), "decoder");
    check(avcodec_open2(decoder.context, codec, nullptr), "decoder");

    Resampler resampler;
    AVChannelLayout mono;
    av_channel_layout_default(&mono, 1);
    // Every input, whatever its channels, sample format and rate, is mixed down to mono at
    // outputRate in `target`.
    check(swr_alloc_set_opts2(&resampler.context, &mono, target, outputRate, &decoder.context->ch_layout,
                              decoder.context->sample_fmt, decoder.context->sample_rate, 0, nullptr),
          "resampler");
    check(swr_init(resampler.context), "resampler");

    Frame frame;
    Packet packet;
    std::vector<uint8_t> buffer;
    // Converts one decoded frame, or with null drains what the resampler still holds; `room` is
    // the most output it can give, so the buffer is sized to it on each call.
    const auto convert = [&](AVFrame* decoded) {
        const int room = swr_get_out_samples(resampler.context, decoded ? decoded->nb_samples : 0);
        if (room <= 0)
            return;
        buffer.resize(size_t(room) * size_t(av_get_bytes_per_sample(target)));
        uint8_t* out[1] = {buffer.data()};
        const int made = swr_convert(resampler.context, out, room,
                                     decoded ? const_cast<const uint8_t**>(decoded->extended_data) : nullptr,
                                     decoded ? decoded->nb_samples : 0);
        check(made, "resample");
        if (made > 0)
            take(out, made);
    };
    const auto drain = [&] {
        while (true) {
            const int got = avcodec_receive_frame(decoder.context, frame.frame);
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
                return;
            check(got, "decode");
            convert(frame.frame);
        }
    };
    while (av_read_frame(input.context, packet.packet) >= 0) {
        if (packet.packet->stream_index == stream) {
            const int sent = avcodec_send_packet(decoder.context, packet.packet);
            // Damaged packets are skipped so one bad packet does not fail the whole file; other
            // send errors throw.
            if (sent < 0 && sent != AVERROR_INVALIDDATA)
                check(sent, "decode");
            drain();
        }
        av_packet_unref(packet.packet);
    }
    // At end of input a null packet starts the decoder's draining, the last frames are converted,
    // and the final null convert empties the resampler's delay.
    avcodec_send_packet(decoder.context, nullptr);
    drain();
    convert(nullptr);
}

}  // namespace

namespace AudioEncoder {

// An error or a stop removes the partly written output before rethrowing. The log level set here
// is process-wide.
void encode(const QStringList& inputs, const QString& output, TTSAudioFormat format, const Progress& progress)
{
    av_log_set_level(AV_LOG_ERROR);
    bool stopped = false;
    try {
        Writer writer(output, format);
        for (const QString& input : inputs) {
            // After progress asks to stop, the rest of the current file is decoded but not
            // written; the stop is raised when that file ends, so no later input is opened.
            decodeInto(input, writer.sampleFormat(), [&](uint8_t** data, int samples) {
                if (stopped)
                    return;
                writer.write(data, samples);
                // Progress gets encoded seconds, e.g. 441,000 samples give 10.0.
                if (progress && !progress(double(writer.samplesWritten()) / outputRate))
                    stopped = true;
            });
            if (stopped)
                fail(QStringLiteral("stopped"));
        }
        writer.finish();
    } catch (...) {
        QFile::remove(output);
        throw;
    }
}

// Resamples to 16-bit 44,100 Hz mono and counts samples, so the answer is in output time: 66,150
// samples give 1.5 seconds. A file with no audio stream also gives 0.
double decodedSeconds(const QString& path)
{
    qint64 samples = 0;
    try {
        decodeInto(path, AV_SAMPLE_FMT_S16, [&samples](uint8_t**, int count) { samples += count; });
    } catch (const AudioConversionError&) {
        return 0;
    }
    return double(samples) / outputRate;
}

}  // namespace AudioEncoder
