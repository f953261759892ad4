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

    // Nothing when the file cannot be opened or holds no audio stream.
    static std::unique_ptr<MediaDecoder> open(const QString& path);
    ~MediaDecoder();

    // From the container's headers without decoding; 0 when unknown.
    double durationSeconds() const;
    int sampleRate() const;
    int channels() const;

    // Positions the next read at `seconds` from the start, sample-exact.
    bool seek(double seconds);
    ReadStatus read(const Sink& sink);

private:
    MediaDecoder();
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace audio
