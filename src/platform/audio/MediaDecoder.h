#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

// Decodes the first audio stream of a media file into 16 kHz mono float,
// piece by piece, so a long file never has to sit in memory whole.
//
// Only the containers people record and send are read (WAV, FLAC, MP3, Ogg,
// MP4/M4A/MOV, Matroska/WebM, ADTS AAC), from the one file or buffer given:
// playlist and concatenation readers, which open further files or URLs named
// inside the data, are never used, and no reader may open anything else.
// Tag blocks too long to parse in bounded time are read as empty
// (OversizedTags.h). A stream may change its sample format, rate or channel
// layout midway; each frame is converted by its own.
namespace audio {

class MediaInput;

// What bounds one decode: a point in time after which it gives up, and a
// flag another thread may raise to stop it early.
struct DecodeBounds {
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
    const std::atomic<bool>* stop = nullptr;

    bool exceeded() const
    {
        return (stop && stop->load(std::memory_order_relaxed)) || std::chrono::steady_clock::now() > deadline;
    }
};

class MediaDecoder {
public:
    enum class ReadStatus { endOfStream, stopped, error, outOfTime };
    // Receives converted samples; returns false to stop reading.
    using Sink = std::function<bool(const float* samples, size_t count)>;

    // Why a file was not opened.
    enum class Refusal { unreadable, sampleRate, channels, outOfTime };
    struct Opened {
        std::unique_ptr<MediaDecoder> decoder;  // null when refused
        Refusal refusal = Refusal::unreadable;
        int sampleRate = 0;  // as the stream declares them
        int channels = 0;
    };

    // Refused when the file cannot be opened, is not in one of the accepted
    // containers, holds no audio stream, or declares a rate or channel count
    // outside audio::limits.
    static Opened openChecked(const QString& path, DecodeBounds bounds = {});
    // The same for a file already open: the decoder takes `descriptor` over
    // and reads only through it, so what was checked is what is read.
    static Opened openDescriptor(int descriptor, const QString& nameHint, DecodeBounds bounds = {});
    // The same for a file's bytes held in memory.
    static Opened openBytes(QByteArray bytes, const QString& nameHint, DecodeBounds bounds = {});
    // The decoder alone, when only success matters.
    static std::unique_ptr<MediaDecoder> open(const QString& path);

    // The demuxers a file may be read with, as FFmpeg names them.
    static const char* acceptedContainers();
    ~MediaDecoder();

    // From the container's headers without decoding; 0 when unknown.
    double durationSeconds() const;
    int sampleRate() const;
    int channels() const;

    // Positions the next read at `seconds` from the start, sample-exact.
    bool seek(double seconds);
    // The sink receives blocks of at most a few tens of thousands of samples,
    // however large the decoder's frames are. Ends with outOfTime once the
    // bounds given at opening are passed.
    ReadStatus read(const Sink& sink);

private:
    MediaDecoder();
    struct State;
    static Opened openInput(std::unique_ptr<MediaInput> input, const QString& nameHint, DecodeBounds bounds);
    std::unique_ptr<State> state_;
};

}  // namespace audio
