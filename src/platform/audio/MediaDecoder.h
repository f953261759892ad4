#pragma once

#include <QString>

#include <functional>
#include <memory>

// Decodes the first audio stream of any file FFmpeg can open (audio files and
// the sound of video files) into 16 kHz mono float, piece by piece, so a long
// file never has to sit in memory whole.
namespace audio {

class MediaDecoder {
public:
    enum class ReadStatus { endOfStream, stopped, error };
    // Receives converted samples; returns false to stop reading.
    using Sink = std::function<bool(const float* samples, size_t count)>;

    // Why a file was not opened.
    enum class Refusal { unreadable, sampleRate, channels };
    struct Opened {
        std::unique_ptr<MediaDecoder> decoder;  // null when refused
        Refusal refusal = Refusal::unreadable;
        int sampleRate = 0;  // as the stream declares them
        int channels = 0;
    };

    // Refused when the file cannot be opened, holds no audio stream, or
    // declares a rate or channel count outside audio::limits.
    static Opened openChecked(const QString& path);
    // The decoder alone, when only success matters.
    static std::unique_ptr<MediaDecoder> open(const QString& path);
    ~MediaDecoder();

    // From the container's headers without decoding; 0 when unknown.
    double durationSeconds() const;
    int sampleRate() const;
    int channels() const;

    // Positions the next read at `seconds` from the start, sample-exact.
    bool seek(double seconds);
    // The sink receives blocks of at most a few tens of thousands of samples,
    // however large the decoder's frames are.
    ReadStatus read(const Sink& sink);

private:
    MediaDecoder();
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace audio
