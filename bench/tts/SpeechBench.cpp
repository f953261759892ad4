// Figures of text to speech, printed one per line.

#include "tts/TTSAudioCache.h"
#include "tts/export/AudioEncoder.h"
#include "tts/export/SystemSpeechRenderer.h"
#include "tts/providers/EspeakEngine.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <vector>

#include <sys/resource.h>

namespace {

// The same two sentences feed the first-audio timing and, repeated four times, the export clip.
const QString paragraph = QStringLiteral(
    "The quick brown fox jumps over the lazy dog. Reading aloud turns any note into something you can hear while "
    "your eyes rest, and a steady voice keeps the pace of a long summary easy to follow.");

// Milliseconds from asking the system voice to speak until its first samples.
double timeToFirstAudioMs()
{
    std::vector<double> runs;
    for (int i = 0; i < 7; ++i) {
        QElapsedTimer timer;
        // The compare-exchange from -1 stores the time of the first sink call only, so later calls
        // leave it unchanged.
        std::atomic<qint64> first{-1};
        EspeakEngine::Sink sink{[&](std::span<const qint16>) {
                                    qint64 expected = -1;
                                    first.compare_exchange_strong(expected, timer.nsecsElapsed());
                                    return false;  // the first samples are all this measures
                                },
                                {}};
        // The timer starts after the sink is built and just before `synthesize`, so setup of the
        // callback is not counted.
        timer.start();
        EspeakEngine::shared().synthesize(paragraph, QStringLiteral("gmw/en-US"), 1.0, sink).waitForFinished();
        // If the sink were never called, `first` stays -1 and this run records -0.000001 ms.
        runs.push_back(first.load() / 1e6);
    }
    // With 7 runs the median is the 4th smallest time.
    std::sort(runs.begin(), runs.end());
    return runs[runs.size() / 2];
}

void printExportSpeed(const QString& dir)
{
    const QString clip = dir + QStringLiteral("/clip.wav");
    QElapsedTimer synthesis;
    synthesis.start();
    SystemSpeechRenderer::writeWav(paragraph.repeated(4), QStringLiteral("gmw/en-US"), 1.0, clip);
    // Seconds of speech: file size minus 44 bytes, divided by 2 bytes per 16-bit sample times the
    // sample rate. At a rate of R samples per second, 2R bytes make one second.
    const double clipSeconds = double(QFileInfo(clip).size() - 44) / (2 * EspeakEngine::sampleRate);
    std::printf("system voice synthesis: %.1f x real time (%.1f s of speech)\n",
                clipSeconds / (synthesis.nsecsElapsed() / 1e9), clipSeconds);

    QStringList pieces;
    // Repeats the clip until the pieces reach at least 600 s. A 25 s clip gives 24 pieces and
    // exactly 600 s; a 26 s clip gives 24 pieces and 624 s.
    while (pieces.size() * clipSeconds < 600)
        pieces << clip;
    const double total = pieces.size() * clipSeconds;
    // Both formats encode the same list of pieces. The speed printed is audio seconds divided by
    // wall seconds.
    for (const TTSAudioFormat format : {TTSAudioFormat::m4a, TTSAudioFormat::wav}) {
        const QString out = dir + QStringLiteral("/ten-minutes.") + TTSAudioFormats::rawValue(format);
        QElapsedTimer timer;
        timer.start();
        AudioEncoder::encode(pieces, out, format);
        const double seconds = timer.nsecsElapsed() / 1e9;
        std::printf("export of %.0f min of speech to %s: %.2f s, %.0f x real time\n", total / 60,
                    qPrintable(TTSAudioFormats::rawValue(format).toUpper()), seconds, total / seconds);
    }
}

void printCacheLookups(const QString& dir)
{
    TTSAudioCache cache(dir + QStringLiteral("/cache"));
    // Requests differ only in their text; voice, rate 1.0 and MP3 format stay fixed, so keys
    // differ only through the sentence number.
    const auto request = [](int i) {
        return TTSRequest{QStringLiteral("Sentence number %1 of the cache bench.").arg(i),
                          TTSVoice{QStringLiteral("aura-2-zeus-en"), TTSProviderID::deepgram, QStringLiteral("Zeus"),
                                   std::nullopt, TTSVoice::QualityTier::enhanced},
                          1.0, TTSAudioFormat::mp3};
    };
    constexpr int entries = 10000;
    // Seeds the cache by writing one-byte files named with the cache's own key plus .mp3 straight
    // into its directory, bypassing any store call.
    for (int i = 0; i < entries; ++i) {
        QFile file(cache.directory() + u'/' + TTSAudioCache::key(request(i)) + QStringLiteral(".mp3"));
        file.open(QIODevice::WriteOnly);
        file.write("x");
    }
    constexpr int lookups = 2000;
    QElapsedTimer timer;
    timer.start();
    int hits = 0;
    for (int i = 0; i < lookups; ++i)
        hits += cache.lookup(request((i * 7919) % entries)).has_value();
    const double hitMicros = timer.nsecsElapsed() / 1e3 / lookups;
    timer.restart();
    for (int i = 0; i < lookups; ++i)
        hits += cache.lookup(request(entries + i)).has_value();
    const double missMicros = timer.nsecsElapsed() / 1e3 / lookups;
    std::printf("cache lookup among %d entries: hit %.1f us, miss %.1f us (%d hits)\n", entries, hitMicros, missMicros,
                hits);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    std::printf("system voice time to first audio: %.1f ms (median of 7)\n", timeToFirstAudioMs());
    printExportSpeed(dir.path());
    printCacheLookups(dir.path());
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak memory: %.1f MB\n", usage.ru_maxrss / 1024.0);
    return 0;
}
