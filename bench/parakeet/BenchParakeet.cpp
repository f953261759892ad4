// Generates .nemo checkpoints of the real Parakeet TDT 0.6B shape (no
// biases in the encoder, no input scaling) and of the Sortformer 4-speaker
// shape (random weights in NeMo's layout), converts them, and times the
// engine on 1, 2 and all cores: encoder time on 11 s of audio, decoder time
// per token, the real-time factor of whole recognition of 60 s, the
// live-dictation latency (key-up to text for 5 s of speech) and the
// diarizer's real-time factor on 10 minutes, each time with the process's
// CPU use over it (100 % per busy core). Conversion runs in a child process
// so its peak memory is its own.
#include "CpuUse.h"
#include "TinyModels.h"

#include "engines/parakeet/Conversion.h"
#include "engines/parakeet/Sortformer.h"
#include "engines/parakeet/TransducerModel.h"
#include "engines/whisper/Ops.h"
#include "engines/whisper/ThreadPool.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

using namespace wendle::parakeet;
using wendle::bench::Measured;
using wendle::bench::fastestOf;
using wendle::bench::measure;
using Clock = std::chrono::steady_clock;

namespace {

double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// Tone bursts with pauses of 0.1 to 0.3 s, like the tests' audio.
std::vector<float> audio(double length) { return test::toneBursts(length, 3, 1600, 4800); }

long peakKilobytes()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return 0;
}

// Converts in a child process; prints the time and the child's peak memory.
bool convertInChild(const std::string& nemo, const std::string& converted, const char* label)
{
    const auto started = Clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        try {
            convertNemo(nemo, converted);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "conversion failed: %s\n", e.what());
            ::_exit(1);
        }
        ::_exit(0);
    }
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return false;
    std::printf("%s conversion: %.1f s, peak memory %.0f MB, converted file %.2f GB (f16)\n", label, seconds(started),
                double(usage.ru_maxrss) / 1024, double(std::filesystem::file_size(converted)) / 1e9);
    std::fflush(stdout);
    std::filesystem::remove(nemo);
    return true;
}

}  // namespace

int main()
{
    char pattern[] = "/tmp/wendle-bench-parakeet-XXXXXX";
    const char* folder = ::mkdtemp(pattern);
    if (!folder) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string base = folder;
    test::TinyTransducer shape;  // Parakeet TDT 0.6B
    shape.melBins = 128;
    shape.fftSize = 512;
    shape.windowLength = 400;
    shape.hopLength = 160;
    shape.modelWidth = 1024;
    shape.heads = 8;
    shape.layers = 24;
    shape.feedForwardExpansion = 4;
    shape.convKernel = 9;
    shape.subsamplingChannels = 256;
    shape.useBias = false;
    shape.xscaling = false;
    shape.predictionWidth = 640;
    shape.predictionLayers = 2;
    shape.jointWidth = 640;
    const int vocabulary = 1024;

    const std::string nemo = base + "/parakeet-tdt-0.6b.nemo";
    const std::string converted = base + "/model.wpk";
    auto started = Clock::now();
    test::streamTransducerNemo(nemo, shape, vocabulary, base);
    std::printf("parakeet 0.6B shape: checkpoint generated (%.1f GB) in %.1f s\n",
                double(std::filesystem::file_size(nemo)) / 1e9, seconds(started));
    std::fflush(stdout);

    // Conversions in a child, before this process starts any thread.
    if (!convertInChild(nemo, converted, "parakeet 0.6B"))
        return 1;
    test::TinySortformer diarizer;  // the streaming 4-speaker Sortformer
    diarizer.encoder = shape;
    diarizer.encoder.layers = 17;
    diarizer.encoder.modelWidth = 512;
    diarizer.width = 192;
    diarizer.innerWidth = 768;
    diarizer.heads = 8;
    diarizer.layers = 18;
    const std::string diarizerNemo = base + "/sortformer.nemo";
    const std::string diarizerConverted = base + "/sortformer.wpk";
    test::streamSortformerNemo(diarizerNemo, diarizer, base);
    if (!convertInChild(diarizerNemo, diarizerConverted, "sortformer"))
        return 1;

    wendle::whisper::useSingleThreadedBlas();
    const auto model = TransducerModel::load(converted);
    const std::vector<float> eleven = audio(11.0), sixty = audio(60.0), dictation = audio(5.0);
    {
        // Reads the mapped weights in once, so the first timing is not of the disk.
        wendle::whisper::ThreadPool pool(2);
        model->recognise(audio(1.0), pool);
    }
    const int cores = wendle::whisper::ThreadPool::defaultThreads();
    for (const int threads : {1, 2, cores}) {
        wendle::whisper::ThreadPool pool(threads);
        const Features features = model->features(eleven);
        Frames encoded;
        const Measured encoder = fastestOf(3, [&] { return measure([&] { encoded = model->encode(features, pool); }); });
        std::size_t tokens = 0;
        const Measured decoder = fastestOf(3, [&] {
            return measure([&] { tokens = model->decoder().decode(encoded, pool).size(); });
        });
        const Measured whole = measure([&] { model->recognise(sixty, pool); });
        const Measured keyUp = fastestOf(3, [&] { return measure([&] { model->recognise(dictation, pool); }); });
        std::printf("threads %d: encoder %.2f s on 11 s of audio (cpu %.0f%%); decoder %.2f ms per token, %zu tokens "
                    "(cpu %.0f%%); real-time factor %.3f on 60 s (cpu %.0f%%); key-up to text for 5 s %.0f ms "
                    "(cpu %.0f%%)\n",
                    threads, encoder.seconds, encoder.cpuPercent,
                    tokens == 0 ? 0.0 : 1000 * decoder.seconds / double(tokens), tokens, decoder.cpuPercent,
                    whole.seconds / 60, whole.cpuPercent, keyUp.seconds * 1e3, keyUp.cpuPercent);
        std::fflush(stdout);
    }
    std::printf("recognition peak memory %.0f MB (the mapped model counts as it is read)\n", double(peakKilobytes()) / 1024);
    const auto sortformer = SortformerModel::load(diarizerConverted);
    const std::vector<float> meeting = audio(600.0);
    for (const int threads : {2, cores}) {
        wendle::whisper::ThreadPool pool(threads);
        const Measured diarize = measure([&] { sortformer->activitiesInWindows(meeting, pool); });
        std::printf("diarizer, threads %d: real-time factor %.4f on 10 minutes (cpu %.0f%%)\n", threads,
                    diarize.seconds / 600, diarize.cpuPercent);
        std::fflush(stdout);
    }
    std::filesystem::remove_all(base);
    return 0;
}
