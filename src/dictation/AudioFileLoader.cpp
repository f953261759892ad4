/*
 * Decodes audio files through a MediaDecoder into mono float samples at the resampler's target
 * rate, and plans how long recordings are split. Every load goes through checkedDecoder, which
 * turns a decoder refusal into an Error, and then through loadOpened, which enforces the optional
 * duration limit while samples stream in. For chunking, computeChunkBoundaries streams the whole
 * file through a SilenceScanner to get the pauses and the exact length. computeTimeBoundaries then
 * picks cut times among those pauses, and chunksFromCuts adds the read-ahead overlap. loadChunk
 * reopens the file and seeks to decode one chunk; each call opens and releases its own decoder, so
 * calls share no state.
 */
#include "dictation/AudioFileLoader.h"

#include "platform/audio/AudioLimits.h"
#include "platform/audio/MediaDecoder.h"
#include "platform/audio/MonoResampler.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <limits>

namespace AudioFileLoader {
namespace {

constexpr double kRate = audio::MonoResampler::kTargetRate;
// Analysis window length; at 16 kHz one window is 800 samples.
constexpr double kWindowSeconds = 0.05;
// Recordings up to this many seconds come back as a single chunk without being cut.
constexpr double kSingleChunkLimit = 45.0;
// Seconds each chunk except the last reads past its end into the next one.
constexpr double kOverlap = 0.5;

Error errorFor(Error::Kind kind, const QString& path, double figure = 0)
{
    // Only the file name, never the full path, goes into the error and so into the user-facing
    // texts.
    return Error{kind, QFileInfo(path).fileName(), figure};
}

// The decoder, or the error that names why the file was refused.
std::variant<std::unique_ptr<audio::MediaDecoder>, Error> checkedDecoder(audio::MediaDecoder::Opened opened,
                                                                        const QString& path)
{
    if (opened.decoder)
        return std::move(opened.decoder);
    // A refusal not returned by a case below, unreadable included, falls through to
    // cannotOpenFile.
    switch (opened.refusal) {
    case audio::MediaDecoder::Refusal::sampleRate:
        return errorFor(Error::Kind::unsupportedSampleRate, path, opened.sampleRate);
    case audio::MediaDecoder::Refusal::channels:
        return errorFor(Error::Kind::unsupportedChannels, path, opened.channels);
    case audio::MediaDecoder::Refusal::outOfTime: return errorFor(Error::Kind::outOfTime, path);
    case audio::MediaDecoder::Refusal::unreadable: break;
    }
    return errorFor(Error::Kind::cannotOpenFile, path);
}

std::variant<std::unique_ptr<audio::MediaDecoder>, Error> openDecoder(const QString& path)
{
    return checkedDecoder(audio::MediaDecoder::openChecked(path), path);
}

Result<LoadedAudio> loadOpened(std::variant<std::unique_ptr<audio::MediaDecoder>, Error> opened, const QString& path,
                               std::optional<double> maxSeconds)
{
    if (auto* error = std::get_if<Error>(&opened))
        return *error;
    auto decoder = std::move(std::get<std::unique_ptr<audio::MediaDecoder>>(opened));
    const double expected = decoder->durationSeconds();
    // A zero, negative, NaN or infinite header length counts as unknown, so no early refusal or
    // size-based reservation rests on it; the 1 s slack below lets a 600 s limit admit a header of
    // 600.8 s and leave the decode count to decide.
    const bool known = expected > 0 && std::isfinite(expected);
    // A header may understate its length, so the count while decoding decides
    // too; a header that states too much is believed at once.
    if (maxSeconds && known && expected > *maxSeconds + 1.0)
        return errorFor(Error::Kind::tooLong, path, *maxSeconds);
    // A 600 s limit gives 9,600,000 samples; with no limit the largest size_t keeps the callback's
    // check from ever tripping.
    const size_t maxSamples = maxSeconds ? size_t(*maxSeconds * kRate) : std::numeric_limits<size_t>::max();
    LoadedAudio loaded;
    // With a limit, room for all of it is reserved at once: address space
    // only, memory as the samples arrive, and the vector never regrows
    // (which would briefly hold the old and the new buffer).
    if (maxSeconds)
        loaded.samples.reserve(maxSamples);
    else if (known)
        loaded.samples.reserve(size_t(expected * kRate) + 1024);
    bool overLimit = false;
    const auto status = decoder->read([&](const float* samples, size_t count) {
        // The subtraction cannot wrap because the buffer never grows past maxSamples; a block that
        // would cross the limit is rejected whole, and returning false stops reading.
        if (count > maxSamples - loaded.samples.size()) {
            overLimit = true;
            return false;
        }
        loaded.samples.insert(loaded.samples.end(), samples, samples + count);
        return true;
    });
    decoder.reset();
    // Checked before the status, so a read stopped by the callback is reported as tooLong whatever
    // status read returned.
    if (overLimit)
        return errorFor(Error::Kind::tooLong, path, *maxSeconds);
    if (status == audio::MediaDecoder::ReadStatus::outOfTime)
        return errorFor(Error::Kind::outOfTime, path);
    if (status == audio::MediaDecoder::ReadStatus::error)
        return errorFor(Error::Kind::conversionFailed, path);
    if (loaded.samples.empty())
        return errorFor(Error::Kind::emptyAudio, path);
    // The length comes from the decoded count, not the header: 480,000 samples give 30 s.
    loaded.duration = double(loaded.samples.size()) / kRate;
    return loaded;
}

// Streams the silence scan over the decoder's output, one 50 ms window at a
// time, so a long file needs no more memory than a window.
class SilenceScanner {
public:
    // With 0.2 s and 800-sample windows this gives 4 windows; a minimum shorter than one window
    // gives 0, which turns off pause reporting in closeWindow.
    SilenceScanner(double threshold, double minSilence)
        : threshold_(threshold), minWindows_(int(minSilence * kRate / double(kWindowSamples)))
    {
    }

    void feed(const float* samples, size_t count)
    {
        for (size_t i = 0; i < count; ++i) {
            sumSquares_ += double(samples[i]) * samples[i];
            if (++filled_ == kWindowSamples)
                closeWindow();
        }
    }

    // Closes a trailing partial window so its samples count, then hands over the pauses; a quiet
    // run still going here is never reported, because only a loud window emits one.
    std::vector<double> finish()
    {
        if (filled_ > 0)
            closeWindow();
        return std::move(pauses_);
    }

    // Includes the unfinished window's samples; read it before finish, which closes that window
    // and would then count it as a full one.
    size_t samplesSeen() const { return windowIndex_ * kWindowSamples + filled_; }

private:
    static constexpr size_t kWindowSamples = size_t(kRate * kWindowSeconds);

    void closeWindow()
    {
        // The RMS is taken over the samples actually in the window, so a short final window is
        // judged on its own length.
        const bool quiet = filled_ == 0 ? threshold_ > 0 : std::sqrt(sumSquares_ / double(filled_)) < threshold_;
        if (quiet) {
            ++run_;
        } else {
            // Trace: quiet windows 10 to 15 followed by loud window 16 give t = 0.8 s and s = 0.3
            // s, so the pause lands at 0.65 s, the middle of the silence from 0.5 to 0.8 s.
            if (run_ >= minWindows_ && minWindows_ > 0) {
                // The start of the current loud window, which is where the silence ended.
                const double t = double(windowIndex_) * kWindowSeconds;
                const double s = double(run_) * kWindowSeconds;
                pauses_.push_back(t - s / 2);
            }
            run_ = 0;
        }
        ++windowIndex_;
        filled_ = 0;
        sumSquares_ = 0;
    }

    double threshold_;
    int minWindows_;
    size_t windowIndex_ = 0;
    size_t filled_ = 0;
    double sumSquares_ = 0;
    int run_ = 0;
    std::vector<double> pauses_;
};

}  // namespace

QString Error::userText() const
{
    switch (kind) {
    case Kind::cannotOpenFile: return QStringLiteral("Cannot open audio file: ") + fileName;
    case Kind::conversionFailed: return QStringLiteral("Failed to convert audio to required format");
    case Kind::emptyAudio: return QStringLiteral("Audio file contains no audio data");
    case Kind::unsupportedSampleRate:
        return QStringLiteral("Unsupported sample rate of %1 Hz in %2 (accepted: %3 to %4 Hz)")
            .arg(QString::number(qint64(figure)), fileName, QString::number(audio::limits::minSampleRate),
                 QString::number(audio::limits::maxSampleRate));
    case Kind::unsupportedChannels:
        return QStringLiteral("Unsupported channel count of %1 in %2 (accepted: 1 to %3)")
            .arg(QString::number(qint64(figure)), fileName, QString::number(audio::limits::maxChannels));
    case Kind::tooLong:
        // The figure is the limit in seconds: 600 shows as 10 minutes, and a limit that is not a
        // whole number of minutes shows a fraction.
        return QStringLiteral("Audio longer than %1 minutes is not accepted").arg(QString::number(figure / 60.0));
    case Kind::outOfTime: return QStringLiteral("Decoding %1 took too long and was stopped").arg(fileName);
    }
    return {};
}

Result<LoadedAudio> loadFile(const QString& path, std::optional<double> maxSeconds, audio::DecodeBounds bounds)
{
    return loadOpened(checkedDecoder(audio::MediaDecoder::openChecked(path, bounds), path), path, maxSeconds);
}

Result<LoadedAudio> loadDescriptor(int descriptor, const QString& name, std::optional<double> maxSeconds,
                                   audio::DecodeBounds bounds)
{
    return loadOpened(checkedDecoder(audio::MediaDecoder::openDescriptor(descriptor, name, bounds), name), name,
                      maxSeconds);
}

Result<LoadedAudio> loadBytes(QByteArray bytes, const QString& name, std::optional<double> maxSeconds,
                              audio::DecodeBounds bounds)
{
    return loadOpened(checkedDecoder(audio::MediaDecoder::openBytes(std::move(bytes), name, bounds), name), name,
                      maxSeconds);
}

Result<double> fileDuration(const QString& path, audio::DecodeBounds bounds)
{
    auto opened = checkedDecoder(audio::MediaDecoder::openChecked(path, bounds), path);
    if (auto* error = std::get_if<Error>(&opened))
        return *error;
    auto decoder = std::move(std::get<std::unique_ptr<audio::MediaDecoder>>(opened));
    const double stated = decoder->durationSeconds();
    // The same test as in loadOpened: only a positive, finite header length is trusted.
    if (stated > 0 && std::isfinite(stated))
        return stated;
    // A recording written as it went (a browser's, or one sent through a
    // pipe) states no length: the decoded samples tell it.
    size_t samples = 0;
    // Only counts samples, so probing a file with no stated length costs decoding time but no
    // sample buffer.
    const auto status = decoder->read([&](const float*, size_t count) {
        samples += count;
        return true;
    });
    if (status == audio::MediaDecoder::ReadStatus::outOfTime)
        return errorFor(Error::Kind::outOfTime, path);
    if (status == audio::MediaDecoder::ReadStatus::error)
        return errorFor(Error::Kind::conversionFailed, path);
    if (samples == 0)
        return errorFor(Error::Kind::emptyAudio, path);
    return double(samples) / kRate;
}

Result<std::vector<ChunkBoundary>> computeChunkBoundaries(const QString& path)
{
    auto opened = openDecoder(path);
    if (auto* error = std::get_if<Error>(&opened))
        return *error;
    auto decoder = std::move(std::get<std::unique_ptr<audio::MediaDecoder>>(opened));
    const double headerDuration = decoder->durationSeconds();
    // A header of at most 45 s yields one chunk without decoding; a longer or unknown length needs
    // the scan below.
    if (headerDuration > 0 && std::isfinite(headerDuration) && headerDuration <= kSingleChunkLimit)
        return std::vector<ChunkBoundary>{{0, headerDuration, headerDuration}};

    // Longer (or of unknown length): the scan decodes the whole stream anyway,
    // so its sample count gives the exact duration.
    SilenceScanner scanner(0.01, 0.2);
    // Windows with RMS under 0.01 count as quiet, and a pause needs at least 0.2 s of them.
    const auto status = decoder->read([&](const float* samples, size_t count) {
        scanner.feed(samples, count);
        return true;
    });
    if (status == audio::MediaDecoder::ReadStatus::error)
        return errorFor(Error::Kind::conversionFailed, path);
    // Taken before finish; see samplesSeen.
    const double duration = double(scanner.samplesSeen()) / kRate;
    if (duration <= 0)
        return errorFor(Error::Kind::emptyAudio, path);
    const auto pauses = scanner.finish();
    // A header that overstated the length, or a file that stated none, can still turn out short
    // enough for a single chunk.
    if (duration <= kSingleChunkLimit)
        return std::vector<ChunkBoundary>{{0, duration, duration}};
    return chunksFromCuts(computeTimeBoundaries(duration, pauses), duration);
}

Result<AudioChunk> loadChunk(const QString& path, const ChunkBoundary& boundary)
{
    auto opened = openDecoder(path);
    if (auto* error = std::get_if<Error>(&opened))
        return *error;
    auto decoder = std::move(std::get<std::unique_ptr<audio::MediaDecoder>>(opened));
    // A start at 0 needs no seek; a failed seek is reported as a conversion failure.
    if (boundary.startTime > 0 && !decoder->seek(boundary.startTime))
        return errorFor(Error::Kind::conversionFailed, path);
    AudioChunk chunk;
    chunk.startTime = boundary.startTime;
    chunk.duration = boundary.endTime - boundary.startTime;
    // A boundary {30, 60, 60.5} wants 30.5 s, which is 488,000 samples, while the duration stays
    // 30 s without the overlap.
    const size_t wanted = size_t(std::max(0.0, boundary.overlapEnd - boundary.startTime) * kRate);
    chunk.samples.reserve(wanted);
    const auto status = decoder->read([&](const float* samples, size_t count) {
        // take never exceeds the room left, so the subtraction cannot wrap, and returning false
        // once the chunk is full stops the decoder; a stream that ends early gives a shorter
        // chunk, not an error.
        const size_t take = std::min(count, wanted - chunk.samples.size());
        chunk.samples.insert(chunk.samples.end(), samples, samples + take);
        return chunk.samples.size() < wanted;
    });
    if (status == audio::MediaDecoder::ReadStatus::error)
        return errorFor(Error::Kind::conversionFailed, path);
    return chunk;
}

std::vector<double> computeTimeBoundaries(double total, const std::vector<double>& pauses, double target,
                                          double minimum, double maximum)
{
    std::vector<double> cuts{0};
    // A recording no longer than the minimum gets no inner cuts, just 0 and the total.
    if (total > minimum) {
        double start = 0;
        while (true) {
            const double latest = std::min(total, start + maximum);
            std::optional<double> best;
            for (const double p : pauses) {
                // Only pauses from start + minimum up to latest are candidates, so no chunk except
                // possibly the last is shorter than the minimum.
                if (p < start + minimum || p > latest)
                    continue;
                // On a tie the strict comparison keeps the pause found first; with pauses in
                // ascending order, as the scanner produces them, that is the earlier one.
                if (!best || std::abs(p - (start + target)) < std::abs(*best - (start + target)))
                    best = p;
            }
            const double cut = best.value_or(latest);
            cuts.push_back(cut);
            // Stops once what remains is no longer than the minimum, so that remainder becomes the
            // final chunk. With no pauses and a total of 100, the cuts are 45, then 90, and since
            // 90 ≥ 80 the result is 0, 45, 90, 100.
            if (cut >= total - minimum)
                break;
            start = cut;
        }
    }
    // Avoids a duplicate when the last cut already reached the total; a total of 0 leaves just
    // {0}, which chunksFromCuts turns into no chunks.
    if (cuts.back() != total)
        cuts.push_back(total);
    return cuts;
}

std::vector<double> silenceBoundaries(const std::vector<float>& samples, double threshold, double minSilence)
{
    SilenceScanner scanner(threshold, minSilence);
    // The whole buffer is fed at once, and the windows fall exactly as in a streamed scan of the
    // same samples.
    scanner.feed(samples.data(), samples.size());
    return scanner.finish();
}

std::vector<ChunkBoundary> chunksFromCuts(const std::vector<double>& cuts, double totalDuration)
{
    std::vector<ChunkBoundary> chunks;
    // Fewer than two cuts produce no chunks.
    for (size_t i = 0; i + 1 < cuts.size(); ++i) {
        // Cuts 0, 45, 90, 100 give {0,45,45.5}, {45,90,90.5} and {90,100,100}; the min keeps an
        // overlap from running past the total.
        const bool last = i + 2 == cuts.size();
        chunks.push_back({cuts[i], cuts[i + 1], last ? cuts[i + 1] : std::min(totalDuration, cuts[i + 1] + kOverlap)});
    }
    return chunks;
}

}  // namespace AudioFileLoader
