// Generates .nemo checkpoints of the real Parakeet TDT 0.6B and Sortformer
// 4-speaker shapes (random weights in NeMo's layout), converts them, and
// times the engine on 2 and 8 threads: encoder time per 10 s of audio,
// decoder time per token, the real-time factor of whole recognition of 60 s,
// and the diarizer's real-time factor on 10 minutes. Conversion runs in a
// child process so its peak memory is its own.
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
    const std::vector<float> ten = audio(10.0), sixty = audio(60.0);
    {
        // Reads the mapped weights in once, so the first timing is not of the disk.
        wendle::whisper::ThreadPool pool(2);
        model->recognise(audio(1.0), pool);
    }
    for (const int threads : {2, 8}) {
        wendle::whisper::ThreadPool pool(threads);
        const Features features = model->features(ten);
        started = Clock::now();
        const Frames encoded = model->encode(features, pool);
        const double encoder = seconds(started);
        started = Clock::now();
        const auto tokens = model->decoder().decode(encoded, pool);
        const double decoder = seconds(started);
        started = Clock::now();
        model->recognise(sixty, pool);
        const double whole = seconds(started);
        std::printf("threads %d: encoder %.2f s per 10 s of audio; decoder %.2f ms per token (%zu tokens); "
                    "real-time factor %.3f on 60 s\n",
                    threads, encoder, tokens.empty() ? 0.0 : 1000 * decoder / double(tokens.size()), tokens.size(),
                    whole / 60);
        std::fflush(stdout);
    }
    std::printf("recognition peak memory %.0f MB (the mapped model counts as it is read)\n", double(peakKilobytes()) / 1024);
    const auto sortformer = SortformerModel::load(diarizerConverted);
    const std::vector<float> meeting = audio(600.0);
    for (const int threads : {2, 8}) {
        wendle::whisper::ThreadPool pool(threads);
        started = Clock::now();
        sortformer->activitiesInWindows(meeting, pool);
        std::printf("diarizer, threads %d: real-time factor %.4f on 10 minutes\n", threads, seconds(started) / 600);
        std::fflush(stdout);
    }
    std::filesystem::remove_all(base);
    return 0;
}
