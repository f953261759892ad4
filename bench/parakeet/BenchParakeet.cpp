// Generates .nemo checkpoints of the real Parakeet TDT 0.6B shape (no
// biases in the encoder, no input scaling) and of the Sortformer 4-speaker
// shape (random weights in NeMo's layout), converts them once into a cache
// folder, and measures the engine:
// - load: time to load the f16 and the f32 conversion, and the peak memory
//   of a fresh process that loads it and recognises 11 s of speech;
// - on 1, 2 and all cores: encoder time on 11 s of audio, decoder time per
//   token, whole recognition of 60 s, the live-dictation latency (key-up to
//   text for 5 s of speech);
// - the diarizer's real-time factor on 10 minutes.
// Each time has the process's CPU use over it (100 % per busy core), the
// page faults of the run (minor: a page first touched; major: one read
// from disk) and the peak resident memory over the runs beside it.
//
// Arguments pick sections (default: all): `load`, `threads`, `diarizer`;
// `quick` times each figure once instead of the best of three. The
// generated models stay in $XDG_CACHE_HOME/wendle-bench (else
// ~/.cache/wendle-bench) for the next run.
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

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

using namespace wendle::parakeet;
using wendle::bench::Measured;
using wendle::bench::measure;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

constexpr const char* kLoadChild = "--load-child";

double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// Tone bursts with pauses of 0.1 to 0.3 s, like the tests' audio.
std::vector<float> audio(double length) { return test::toneBursts(length, 3, 1600, 4800); }

// A figure of /proc/self/status in MB ("VmHWM:" the peak resident memory,
// "VmRSS:" the current).
double statusMb(const char* field)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field, 0) == 0)
            return std::atof(line.c_str() + std::string(field).size()) / 1024;
    return 0;
}

// Starts the peak resident memory afresh from what the process holds now.
void resetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }

std::string loadAverage()
{
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// A measured run with the page faults it took.
struct Run {
    Measured time;
    long minorFaults = 0;
    long majorFaults = 0;
};

template <typename Fn>
Run run(Fn&& fn)
{
    rusage before{}, after{};
    ::getrusage(RUSAGE_SELF, &before);
    Run r;
    r.time = measure(std::forward<Fn>(fn));
    ::getrusage(RUSAGE_SELF, &after);
    r.minorFaults = after.ru_minflt - before.ru_minflt;
    r.majorFaults = after.ru_majflt - before.ru_majflt;
    return r;
}

// The fastest of `runs` runs: other programs on the machine only ever slow
// a run down, so the best is the figure that compares.
template <typename Fn>
Run fastest(int runs, Fn&& fn)
{
    Run best;
    best.time.seconds = 1e300;
    for (int i = 0; i < runs; ++i) {
        const Run r = run(fn);
        if (r.time.seconds < best.time.seconds)
            best = r;
    }
    return best;
}

std::string faults(const Run& r)
{
    return std::to_string(r.minorFaults) + "+" + std::to_string(r.majorFaults) + " faults";
}

fs::path cacheFolder()
{
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
    const fs::path root = xdg && *xdg ? fs::path(xdg) : fs::path(home ? home : "/tmp") / ".cache";
    return root / "wendle-bench" / "parakeet-v1";
}

// Converts in a child process, so that its peak memory is its own; prints
// the time and that peak.
bool convertInChild(const std::string& nemo, const std::string& converted, const ConversionOptions& options,
                    const char* label)
{
    const auto started = Clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        try {
            convertNemo(nemo, converted, options);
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
    std::printf("%s conversion: %.1f s, peak memory %.0f MB, converted file %.2f GB\n", label, seconds(started),
                double(usage.ru_maxrss) / 1024, double(fs::file_size(converted)) / 1e9);
    std::fflush(stdout);
    return true;
}

test::TinyTransducer parakeetShape()  // Parakeet TDT 0.6B
{
    test::TinyTransducer shape;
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
    return shape;
}

struct Models {
    std::string f16, f32, sortformer;
};

// The converted models, generated and converted on the first run.
bool prepareModels(const Models& models)
{
    const fs::path folder = fs::path(models.f16).parent_path();
    fs::create_directories(folder);
    const test::TinyTransducer shape = parakeetShape();
    if (!fs::exists(models.f16) || !fs::exists(models.f32)) {
        const std::string nemo = (folder / "parakeet-tdt-0.6b.nemo").string();
        const auto started = Clock::now();
        test::streamTransducerNemo(nemo, shape, 1024, folder.string());
        std::printf("parakeet 0.6B shape: checkpoint generated (%.1f GB) in %.1f s\n",
                    double(fs::file_size(nemo)) / 1e9, seconds(started));
        std::fflush(stdout);
        // Conversions in a child, before this process starts any thread.
        const bool converted =
            convertInChild(nemo, models.f16, {wendle::whisper::TensorType::F16}, "parakeet 0.6B f16") &&
            convertInChild(nemo, models.f32, {wendle::whisper::TensorType::F32}, "parakeet 0.6B f32");
        fs::remove(nemo);
        if (!converted)
            return false;
    }
    if (!fs::exists(models.sortformer)) {
        test::TinySortformer diarizer;  // the streaming 4-speaker Sortformer
        diarizer.encoder = shape;
        diarizer.encoder.layers = 17;
        diarizer.encoder.modelWidth = 512;
        diarizer.width = 192;
        diarizer.innerWidth = 768;
        diarizer.heads = 8;
        diarizer.layers = 18;
        const std::string nemo = (folder / "sortformer.nemo").string();
        test::streamSortformerNemo(nemo, diarizer, folder.string());
        const bool converted = convertInChild(nemo, models.sortformer, {}, "sortformer");
        fs::remove(nemo);
        if (!converted)
            return false;
    }
    return true;
}

// In a fresh process: loads the model, then recognises 11 s of speech on 2
// threads; prints the load time, the resident memory after loading and the
// peak after recognising.
int loadAndRecognise(const std::string& path)
{
    wendle::whisper::useSingleThreadedBlas();
    const std::vector<float> speech = audio(11.0);
    const auto started = Clock::now();
    const auto model = TransducerModel::load(path);
    const double load = seconds(started);
    const double loaded = statusMb("VmRSS:");
    wendle::whisper::ThreadPool pool(2);
    model->recognise(speech, pool);
    std::printf("%.3f %.0f %.0f\n", load, loaded, statusMb("VmHWM:"));
    return 0;
}

void reportLoad(const std::string& path, const char* label)
{
    const std::string command = "/proc/" + std::to_string(::getpid()) + "/exe " + kLoadChild + " '" + path + "'";
    FILE* child = ::popen(command.c_str(), "r");
    double load = 0, loaded = 0, peak = 0;
    const bool read = child && std::fscanf(child, "%lf %lf %lf", &load, &loaded, &peak) == 3;
    if (child)
        ::pclose(child);
    if (!read) {
        std::printf("load %s: failed\n", label);
        return;
    }
    std::printf("load %s (%.2f GB): %.2f s, resident %.0f MB after loading, peak %.0f MB after recognising 11 s "
                "(mapped weights count once read)\n",
                label, double(fs::file_size(path)) / 1e9, load, loaded, peak);
    std::fflush(stdout);
}

void reportThreads(const std::string& path, int runs)
{
    wendle::whisper::useSingleThreadedBlas();
    const auto model = TransducerModel::load(path);
    const std::vector<float> eleven = audio(11.0), sixty = audio(60.0), dictation = audio(5.0);
    {
        // Reads the mapped weights in once, so the first timing is not of the disk.
        wendle::whisper::ThreadPool pool(2);
        model->recognise(audio(1.0), pool);
    }
    const int cores = wendle::whisper::ThreadPool::defaultThreads();
    std::vector<int> counts = {1, 2, cores};
    counts.erase(std::unique(counts.begin(), counts.end()), counts.end());
    for (const int threads : counts) {
        wendle::whisper::ThreadPool pool(threads);
        const Features features = model->features(eleven);
        Frames encoded;
        resetPeakMemory();
        const Run encoder = fastest(runs, [&] { encoded = model->encode(features, pool); });
        std::size_t tokens = 0;
        const Run decoder = fastest(runs, [&] { tokens = model->decoder().decode(encoded, pool).size(); });
        const Run keyUp = fastest(runs, [&] { model->recognise(dictation, pool); });
        const double shortPeak = statusMb("VmHWM:");
        resetPeakMemory();
        const Run whole = fastest(runs, [&] { model->recognise(sixty, pool); });
        std::printf("threads %d: encoder %.2f s on 11 s of audio (cpu %.0f%%, %s); decoder %.2f ms per token, %zu "
                    "tokens (cpu %.0f%%); key-up to text for 5 s %.0f ms (cpu %.0f%%, %s); peak %.0f MB\n",
                    threads, encoder.time.seconds, encoder.time.cpuPercent, faults(encoder).c_str(),
                    tokens == 0 ? 0.0 : 1000 * decoder.time.seconds / double(tokens), tokens, decoder.time.cpuPercent,
                    keyUp.time.seconds * 1e3, keyUp.time.cpuPercent, faults(keyUp).c_str(), shortPeak);
        std::printf("threads %d: recognition of 60 s %.2f s, real-time factor %.3f (cpu %.0f%%, %s, load %s); peak "
                    "%.0f MB\n",
                    threads, whole.time.seconds, whole.time.seconds / 60, whole.time.cpuPercent, faults(whole).c_str(),
                    loadAverage().c_str(), statusMb("VmHWM:"));
        std::fflush(stdout);
    }
}

void reportDiarizer(const std::string& path)
{
    wendle::whisper::useSingleThreadedBlas();
    const auto sortformer = SortformerModel::load(path);
    const std::vector<float> meeting = audio(600.0);
    const int cores = wendle::whisper::ThreadPool::defaultThreads();
    for (const int threads : {2, cores}) {
        wendle::whisper::ThreadPool pool(threads);
        resetPeakMemory();
        const Run diarize = run([&] { sortformer->activitiesInWindows(meeting, pool); });
        std::printf("diarizer, threads %d: real-time factor %.4f on 10 minutes (cpu %.0f%%, %s); peak %.0f MB\n", threads,
                    diarize.time.seconds / 600, diarize.time.cpuPercent, faults(diarize).c_str(), statusMb("VmHWM:"));
        std::fflush(stdout);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == kLoadChild)
        return loadAndRecognise(argv[2]);
    const std::vector<std::string> args(argv + 1, argv + argc);
    const auto named = [&](const char* name) { return std::find(args.begin(), args.end(), name) != args.end(); };
    const bool all = !named("load") && !named("threads") && !named("diarizer");
    const int runs = named("quick") ? 1 : 3;

    const fs::path folder = cacheFolder();
    const Models models{(folder / "parakeet-tdt-0.6b-f16.wpk").string(), (folder / "parakeet-tdt-0.6b-f32.wpk").string(),
                        (folder / "sortformer.wpk").string()};
    if (!prepareModels(models))
        return 1;
    std::printf("Parakeet engine on generated models in %s (%d cores, load average %s)\n", folder.c_str(),
                wendle::whisper::ThreadPool::defaultThreads(), loadAverage().c_str());
    std::fflush(stdout);
    if (all || named("load")) {
        reportLoad(models.f16, "f16");
        reportLoad(models.f32, "f32");
    }
    if (all || named("threads"))
        reportThreads(models.f16, runs);
    if (all || named("diarizer"))
        reportDiarizer(models.sortformer);
    return 0;
}
