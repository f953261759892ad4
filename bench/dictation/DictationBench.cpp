// Figures for the dictation road: the recorder's CPU use while it records,
// the file loader's decode speed on a 10-minute MP3, peak memory when a
// 1-hour file goes through the chunked road (and, for comparison, whole), and
// how long finding a 1-hour file's length takes.
#include "dictation/AudioFileLoader.h"
#include "dictation/AudioRecorder.h"
#include "support/RunWithServices.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const QString kSpeech = QStringLiteral(WENDLE_TESTDATA_DIR "/audio/jfk.wav");

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Loops the speech sample into an MP3 of about `seconds`.
QString makeMp3(const QString& folder, int seconds)
{
    const QString path = QDir(folder).filePath(QStringLiteral("speech-%1s.mp3").arg(seconds));
    const int loops = seconds / 11;
    const int status = QProcess::execute(QStringLiteral("ffmpeg"),
                                         {"-loglevel", "error", "-y", "-stream_loop", QString::number(loops), "-i",
                                          kSpeech, "-ar", "44100", "-ac", "2", "-b:a", "128k", path});
    if (status != 0) {
        std::fprintf(stderr, "bench_dictation: ffmpeg failed to make %s\n", qPrintable(path));
        std::exit(1);
    }
    return path;
}

// Runs `work` in a child process and returns the child's peak RSS in KiB,
// so each figure is its own and not the largest of the whole run.
long peakRssOfChild(const std::function<void()>& work)
{
    const pid_t child = fork();
    if (child == 0) {
        work();
        std::fflush(stdout);
        _exit(0);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    return usage.ru_maxrss;
}

void benchLoader(const QString& folder)
{
    const QString tenMinutes = makeMp3(folder, 600);
    QElapsedTimer timer;
    timer.start();
    const auto loaded = AudioFileLoader::loadFile(tenMinutes);
    const double elapsed = timer.elapsed() / 1000.0;
    const double duration = std::get<AudioFileLoader::LoadedAudio>(loaded).duration;
    std::printf("loader: 10-minute MP3 (%.0f s, 44.1 kHz stereo) decoded to 16 kHz mono in %.2f s = %.0fx real time\n",
                duration, elapsed, duration / elapsed);

    timer.restart();
    const auto plan = std::get<std::vector<AudioFileLoader::ChunkBoundary>>(
        AudioFileLoader::computeChunkBoundaries(tenMinutes));
    const double planElapsed = timer.elapsed() / 1000.0;
    std::printf("loader: chunk plan of the 10-minute MP3: %zu chunks in %.2f s = %.0fx real time\n", plan.size(),
                planElapsed, duration / planElapsed);

    const QString oneHour = makeMp3(folder, 3600);
    const long chunked = peakRssOfChild([&] {
        const auto boundaries = std::get<std::vector<AudioFileLoader::ChunkBoundary>>(
            AudioFileLoader::computeChunkBoundaries(oneHour));
        size_t samples = 0;
        for (const auto& boundary : boundaries)
            samples += std::get<AudioFileLoader::AudioChunk>(AudioFileLoader::loadChunk(oneHour, boundary)).samples.size();
        std::printf("loader: 1-hour MP3 through the chunked road: %zu chunks, %.0f s of samples\n", boundaries.size(),
                    double(samples) / 16000.0);
    });
    const long whole = peakRssOfChild([&] {
        const auto all = std::get<AudioFileLoader::LoadedAudio>(AudioFileLoader::loadFile(oneHour));
        std::printf("loader: 1-hour MP3 loaded whole: %.0f s\n", all.duration);
    });
    std::printf("loader: peak RSS for the 1-hour file: chunked %ld KiB, whole %ld KiB\n", chunked, whole);
}

// What adding a file costs before it is queued: its length from the header,
// or, for a recording written through a pipe, from decoding all of it (the
// queue allows two minutes for that).
void benchProbe(const QString& folder)
{
    const QString piped = QDir(folder).filePath(QStringLiteral("piped-1h.webm"));
    QProcess ffmpeg;
    ffmpeg.setStandardOutputFile(piped);
    ffmpeg.start(QStringLiteral("ffmpeg"), {"-loglevel", "error", "-stream_loop", "327", "-i", kSpeech, "-c:a", "libopus",
                                            "-f", "webm", "pipe:1"});
    const QString ogg = QDir(folder).filePath(QStringLiteral("speech-1h.opus"));
    if (!ffmpeg.waitForFinished(600'000) || ffmpeg.exitCode() != 0
        || QProcess::execute(QStringLiteral("ffmpeg"), {"-loglevel", "error", "-y", "-stream_loop", "327", "-i", kSpeech,
                                                        "-c:a", "libopus", ogg}) != 0) {
        std::fprintf(stderr, "bench_dictation: ffmpeg failed to make the probe files\n");
        std::exit(1);
    }
    for (const auto& [what, path] : {std::pair{"1-hour Ogg Opus (length in the header, pages walked for tags)", ogg},
                                     std::pair{"1-hour WebM written through a pipe (no length: decoded)", piped}}) {
        QElapsedTimer timer;
        timer.start();
        const auto duration = AudioFileLoader::fileDuration(path);
        const double seconds = std::holds_alternative<double>(duration) ? std::get<double>(duration) : 0;
        std::printf("probe: %s: %.0f s found in %.2f s\n", what, seconds, timer.elapsed() / 1000.0);
    }
}

void benchRecorder()
{
    AudioRecorder recorder;
    bool started = false;
    [](AudioRecorder& r, bool& done) -> QCoro::Task<void> {
        const auto error = co_await r.startRecording();
        if (error)
            std::fprintf(stderr, "recorder: start failed: %s\n", qPrintable(error->userText()));
        done = true;
    }(recorder, started);
    while (!started)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);

    const double cpuBefore = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    QProcess player;
    QEventLoop untilPlayed;
    QObject::connect(&player, &QProcess::finished, &untilPlayed, &QEventLoop::quit);
    player.start(QStringLiteral("paplay"), {QStringLiteral("--device=micfeed"), kSpeech});
    untilPlayed.exec();
    const auto samples = recorder.stopRecording();
    const double seconds = wall.elapsed() / 1000.0;
    const double cpu = cpuSeconds() - cpuBefore;
    std::printf("recorder: %.1f s recorded (%zu samples at 16 kHz), CPU %.3f s = %.2f %% of one core\n", seconds,
                samples.size(), cpu, 100.0 * cpu / seconds);
}

}  // namespace

int main(int argc, char** argv)
{
    if (!wendle::bench::insideServices(argc, argv, {"--pulse"}))
        return 1;
    setvbuf(stdout, nullptr, _IOLBF, 0);
    QTemporaryDir folder;
    benchLoader(folder.path());  // before Qt's threads exist, as it forks
    benchProbe(folder.path());
    QCoreApplication app(argc, argv);
    benchRecorder();
    return 0;
}
