#pragma once

#include "platform/audio/MediaDecoder.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <variant>
#include <vector>

// Turns audio and video files into 16 kHz mono float samples and plans how a
// long file is cut, at the speaker's pauses, into chunks a recogniser takes
// one at a time. Stateless; every call opens its own reader and works
// synchronously, so callers run it off the main thread.
namespace AudioFileLoader {

struct ChunkBoundary {
    double startTime = 0;
    double endTime = 0;
    // Where reading stops: half a second into the next chunk, except for the last.
    double overlapEnd = 0;

    bool operator==(const ChunkBoundary&) const = default;
};

struct AudioChunk {
    std::vector<float> samples;  // from startTime to overlapEnd
    double startTime = 0;
    double duration = 0;  // endTime − startTime, without the overlap
};

struct LoadedAudio {
    std::vector<float> samples;
    double duration = 0;
};

struct Error {
    enum class Kind {
        cannotOpenFile,
        conversionFailed,
        emptyAudio,
        unsupportedSampleRate,
        unsupportedChannels,
        tooLong,
        outOfTime
    };
    Kind kind = Kind::cannotOpenFile;
    QString fileName;
    // The rate or channel count the file declared, or the duration limit in
    // seconds, for the kinds that name one.
    double figure = 0;

    QString userText() const;
};

// Either the value or the error that prevented it.
template <typename T>
using Result = std::variant<T, Error>;

// `maxSeconds` bounds the decoded duration: a longer file is refused from
// its header when that states its length, else as soon as decoding passes
// the limit, so memory never holds more than the limit allows (the buffer
// is never regrown). `bounds` ends a
// decode that runs past its deadline (Kind::outOfTime).
Result<LoadedAudio> loadFile(const QString& path, std::optional<double> maxSeconds = std::nullopt,
                             audio::DecodeBounds bounds = {});
// The same from a file already open, read through that descriptor only
// (taken over), or from a file's bytes; `name` is the file's name for the
// error texts and as a hint to the container.
Result<LoadedAudio> loadDescriptor(int descriptor, const QString& name, std::optional<double> maxSeconds,
                                   audio::DecodeBounds bounds = {});
Result<LoadedAudio> loadBytes(QByteArray bytes, const QString& name, std::optional<double> maxSeconds,
                              audio::DecodeBounds bounds = {});
// From the file's headers, or by decoding it when they state no length.
// `bounds` ends a probe that runs past its deadline (Kind::outOfTime).
Result<double> fileDuration(const QString& path, audio::DecodeBounds bounds = {});
Result<std::vector<ChunkBoundary>> computeChunkBoundaries(const QString& path);
Result<AudioChunk> loadChunk(const QString& path, const ChunkBoundary& boundary);

// The cut times of a recording: start at 0, then for each chunk the pause
// nearest to start + target within [start + minimum, start + maximum] (the
// earlier on a tie), else a hard cut at start + maximum; the total ends it.
std::vector<double> computeTimeBoundaries(double totalDuration, const std::vector<double>& pauses,
                                          double targetDuration = 30.0, double minDuration = 20.0,
                                          double maxDuration = 45.0);

// Middles of runs of quiet 50 ms windows (RMS below the threshold) lasting at
// least `minSilence`, in the 16 kHz mono stream. A run still going at the end
// is not a pause.
std::vector<double> silenceBoundaries(const std::vector<float>& samples, double threshold = 0.01,
                                      double minSilence = 0.2);

// Chunks from cut times: each reads 0.5 s past its end except the last.
std::vector<ChunkBoundary> chunksFromCuts(const std::vector<double>& cuts, double totalDuration);

}  // namespace AudioFileLoader
