// Speed of the Whisper engine on generated models of the tiny, base and small
// shapes (f16, q8_0 and q5_1 weights, the real English vocabulary) on 1, 2
// and all cores: spectrogram, encoder window beside a plain OpenBLAS sgemm of
// the same products, decoder token beside one streaming read of the weights
// a token uses at the memory bandwidth measured on as many threads, real-time
// factor on 30 s of speech, peak memory while transcribing against the file
// size, and the live-dictation latency (key-up to text) for 5 s of speech and
// 20 decoded tokens on small with 2 threads. Arguments name the shapes and
// types to run (default: all), e.g. `bench_whisper small f16`, and may name
// the kernel set to use instead of the processor's best (portable, avx2,
// avx512), e.g. `bench_whisper tiny q5_1 avx2`. Each time has the process's
// CPU use over it beside it (cpu: 100 % per busy core).

#include "CpuUse.h"
#include "ModelWriter.h"
#include "WavData.h"

#include "engines/whisper/CpuFeatures.h"
#include "engines/whisper/Decoder.h"
#include "engines/whisper/Encoder.h"
#include "engines/whisper/LogMel.h"
#include "engines/whisper/Ops.h"
#include "engines/whisper/ThreadPool.h"
#include "engines/whisper/WhisperEngine.h"

#include <cblas.h>

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <utility>

#include <unistd.h>

using namespace wendle::whisper;
using wendle::bench::Measured;
using wendle::bench::fastestOf;
using wendle::bench::measure;

namespace {

// Runs of the encoder and of the plain sgemm compared with it: other
// programs on the machine only ever slow a run down, so the best of a few
// is the figure that compares.
constexpr int kComparedRuns = 4;

double bestOf(int runs, const std::function<void()>& fn)
{
    return fastestOf(runs, [&] { return measure(fn); }).seconds;
}

// A figure of /proc/self/status ("VmHWM:" the peak, "VmRSS:" the current
// resident memory), in MB.
double statusMb(const std::string& field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::stod(line.substr(field.size())) / 1024.0;
    return 0;
}

// The peak resident memory of a fresh process that loads the model and
// transcribes `audio` on `threads` threads, and what it held before loading
// the model (its libraries, stacks and the audio), in MB: this bench's own
// buffers and what the heap keeps of them would blur the figure of one process.
constexpr const char* kPeakMemoryChild = "--peak-memory-of";

struct PeakMemory {
    double peak = 0;
    double before = 0;
};

PeakMemory peakMemoryOfTranscription(const std::string& modelPath, int threads)
{
    const std::string command = "/proc/" + std::to_string(getpid()) + "/exe " + kPeakMemoryChild + " '" + modelPath + "' "
                                + std::to_string(threads);
    FILE* child = popen(command.c_str(), "r");
    if (!child)
        return {};
    PeakMemory memory;
    if (std::fscanf(child, "%lf %lf", &memory.peak, &memory.before) != 2)
        memory = {};
    pclose(child);
    return memory;
}

int transcribeAndReportPeak(const std::string& modelPath, int threads, const std::vector<float>& audio)
{
    const double before = statusMb("VmRSS:");
    auto engine = WhisperEngine::fromFile(modelPath);
    if (!engine)
        return 1;
    DecodingOptions options;
    options.threads = threads;
    options.temperatureFallbackCount = 0;
    options.language = "en";
    if (!engine.value()->transcribe(audio, options))
        return 1;
    std::printf("%.1f %.1f\n", statusMb("VmHWM:"), before);
    return 0;
}

// Bytes per second of a plain streaming read, split over the pool, of a
// buffer far larger than the caches (best of a few passes).
double streamingBandwidth(ThreadPool& pool, const std::vector<std::uint64_t>& buffer)
{
    std::vector<std::uint64_t> sums(std::size_t(pool.size()) * 64 * 8);
    const double seconds = bestOf(3, [&] {
        pool.parallelFor(buffer.size() / 4096, [&](std::size_t begin, std::size_t end) {
            std::uint64_t sum = 0;
            for (std::size_t i = begin * 4096; i < end * 4096; ++i)
                sum += buffer[i];
            sums[begin * 8 % sums.size()] += sum;
        });
    });
    return double(buffer.size() * sizeof(std::uint64_t)) / seconds;
}

// The weight bytes one decoding step reads: every decoder matrix but the
// cross-attention keys and values (projected once per window) and the token
// embedding for the logits.
double stepWeightBytes(const ModelFile& model)
{
    double bytes = double(model.tokenEmbedding().bytes());
    auto add = [&](const Tensor* t) { bytes += double(t->bytes()); };
    for (const LayerWeights& l : model.decoderLayers()) {
        for (const Tensor* t : {l.attention.query, l.attention.key, l.attention.value, l.attention.out, l.cross.query,
                                l.cross.out, l.mlpUp, l.mlpDown})
            add(t);
    }
    return bytes;
}

// The cross-attention keys and values (half floats) a step reads besides
// the weights: a floor under the step's time that no split of the weights
// can lower.
double crossCacheBytes(const ModelFile& model)
{
    return double(model.decoderLayers().size()) * double(model.hparams().audioContext)
           * double(model.hparams().textState) * 2.0 * sizeof(std::uint16_t);
}

struct Shape {
    const char* name;
    int state, heads, layers;
};

struct Gemm {
    int m, n, k;
    bool transposeB;  // B given as n x k (weights) rather than k x n
};

// The products one encoder window performs, in the sizes the engine uses.
std::vector<Gemm> encoderGemms(const Shape& s)
{
    const int n = s.state, d = s.state / s.heads, positions = 1500;
    std::vector<Gemm> g = {{3000, n, 80 * 3, true}, {positions, n, 3 * n, true}};
    for (int l = 0; l < s.layers; ++l) {
        for (int i = 0; i < 4; ++i)
            g.push_back({positions, n, n, true});
        for (int h = 0; h < s.heads; ++h) {
            g.push_back({positions, positions, d, true});
            g.push_back({positions, d, positions, false});
        }
        g.push_back({positions, 4 * n, n, true});
        g.push_back({positions, n, 4 * n, true});
    }
    return g;
}

// The same products through OpenBLAS alone, with its own threads.
double sgemmSeconds(const std::vector<Gemm>& gemms, int threads)
{
    std::size_t largest = 0;
    for (const Gemm& g : gemms)
        largest = std::max({largest, std::size_t(g.m) * g.k, std::size_t(g.n) * g.k, std::size_t(g.m) * g.n});
    std::vector<float> a(largest, 0.5f), b(largest, 0.25f), c(largest);
    openblas_set_num_threads(threads);
    const double seconds = bestOf(kComparedRuns, [&] {
        for (const Gemm& g : gemms)
            cblas_sgemm(CblasRowMajor, CblasNoTrans, g.transposeB ? CblasTrans : CblasNoTrans, g.m, g.n, g.k, 1.0f,
                        a.data(), g.k, b.data(), g.transposeB ? g.k : g.n, 0.0f, c.data(), g.n);
    });
    openblas_set_num_threads(1);
    return seconds;
}

std::vector<std::uint8_t> readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}


// The kernel set an argument names, if any.
std::optional<KernelSet> kernelsNamed(const std::vector<std::string>& args)
{
    const std::pair<const char*, KernelSet> names[] = {
        {"portable", KernelSet::Portable}, {"avx2", KernelSet::Avx2}, {"avx512", KernelSet::Avx512}};
    for (const auto& [name, set] : names)
        if (std::find(args.begin(), args.end(), name) != args.end())
            return set;
    return std::nullopt;
}

std::string loadAverage()
{
    std::ifstream in("/proc/loadavg");
    std::string one, five;
    in >> one >> five;
    return one + " " + five;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string testdata = WENDLE_TESTDATA_DIR;
    std::string error;
    const auto speech = test::parseWav(readBytes(testdata + "/audio/jfk.wav"), error);
    if (!speech) {
        std::fprintf(stderr, "bench_whisper: %s\n", error.c_str());
        return 1;
    }
    std::vector<float> audio;
    while (audio.size() < std::size_t(kWindowSamples))
        audio.insert(audio.end(), speech->begin(), speech->end());
    audio.resize(kWindowSamples);
    if (argc == 4 && std::string(argv[1]) == kPeakMemoryChild)
        return transcribeAndReportPeak(argv[2], std::atoi(argv[3]), audio);
    const std::vector<float> dictation(audio.begin(), audio.begin() + 5 * kSampleRate);
    const std::vector<std::uint8_t> vocabulary = readBytes(testdata + "/whisper/vocab-ggml-tiny.en.bin");

    // Arguments filter shapes and types; a kind not named runs whole.
    const std::vector<std::string> args(argv + 1, argv + argc);
    const Shape shapes[] = {{"tiny", 384, 6, 4}, {"base", 512, 8, 6}, {"small", 768, 12, 12}};
    const TensorType types[] = {TensorType::F16, TensorType::Q8_0, TensorType::Q5_1};
    auto wanted = [&](const std::string& name, auto& all, auto nameOf) {
        const bool anyOfKind = std::any_of(args.begin(), args.end(), [&](const std::string& a) {
            return std::any_of(std::begin(all), std::end(all), [&](const auto& x) { return a == nameOf(x); });
        });
        return !anyOfKind || std::find(args.begin(), args.end(), name) != args.end();
    };
    auto shapeName = [](const Shape& s) { return std::string(s.name); };
    if (const std::optional<KernelSet> kernels = kernelsNamed(args)) {
        if (!kernelsAvailable(*kernels)) {
            std::fprintf(stderr, "bench_whisper: this processor cannot run the %s kernels\n",
                         std::string(kernelSetName(*kernels)).c_str());
            return 1;
        }
        forceKernels(kernels);
    }
    auto typeName = [](TensorType t) { return std::string(tensorTypeName(t)); };

    const int cores = ThreadPool::defaultThreads();
    std::vector<int> threadCounts = {1, 2, cores};
    threadCounts.erase(std::unique(threadCounts.begin(), threadCounts.end()), threadCounts.end());
    // The bandwidth of a machine shared with other work drifts by a third
    // within minutes, so each decoder figure is set against reads measured
    // right around it with the same pool; the header shows the start.
    const std::vector<std::uint64_t> streamBuffer(std::size_t(512) << 17, 1);  // 512 MB
    std::vector<double> bandwidth;
    for (int threads : threadCounts) {
        ThreadPool pool(threads);
        bandwidth.push_back(streamingBandwidth(pool, streamBuffer));
    }
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("wendle-bench-whisper-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);

    std::string kernels = std::string(kernelSetName(activeKernels())) + " kernels";
    if (const KernelSet best = availableKernelSets().back(); activeKernels() != best)
        kernels += " (" + std::string(kernelSetName(best)) + " available)";
    std::printf("Whisper engine on generated models (%d cores, %s, load average %s)\n", cores, kernels.c_str(),
                loadAverage().c_str());
    std::printf("streaming read bandwidth at the start:");
    for (std::size_t i = 0; i < threadCounts.size(); ++i)
        std::printf(" %d thread(s) %.1f GB/s;", threadCounts[i], bandwidth[i] / 1e9);
    std::printf("\ncpu = the process's CPU time over the time to its left (100 %% per busy core);\n"
                "enc%% = encoder speed / sgemm speed on the same products; stream = one read of a step's weights at the "
                "bandwidth\nmeasured around the decoder's runs (GB/s);\nw+kv = decoder time / one read of the weights and the cross-attention keys and values (f16) "
                "a step also reads;\nRTF = transcription time / 30 s of speech; peak = resident memory of a fresh process that loads the model and\ntranscribes the 30 s (model pages count once read), also as a multiple of the file size;\nadded = that peak less what the process held before it loaded the model (libraries, stacks, the audio),\nas a multiple of the file size\n");
    std::printf("%-6s %-5s %3s %7s %4s %8s %4s %5s %9s %4s %5s %9s %6s %5s %6s %4s %6s %7s %6s %6s\n", "model", "type",
                "thr", "mel_ms", "cpu", "enc_ms", "cpu", "enc%", "dec_ms/t", "cpu", "GB/s", "stream_ms", "ratio", "w+kv",
                "RTF", "cpu", "tokens", "peak_MB", "file", "added");
    for (const Shape& shape : shapes) {
        if (!wanted(shape.name, shapes, shapeName))
            continue;
        for (TensorType type : types) {
            if (!wanted(std::string(tensorTypeName(type)), types, typeName))
                continue;
            test::TestModelRecipe recipe;
            recipe.state = shape.state;
            recipe.heads = shape.heads;
            recipe.audioLayers = shape.layers;
            recipe.textLayers = shape.layers;
            recipe.matrixType = type;
            const std::string path =
                (folder / (std::string("ggml-") + shape.name + "-" + std::string(tensorTypeName(type)) + ".bin")).string();
            test::writeModelFile(recipe, vocabulary, path);
            const double fileMb = double(std::filesystem::file_size(path)) / (1024.0 * 1024.0);
            auto engine = WhisperEngine::fromFile(path);
            if (!engine) {
                std::fprintf(stderr, "bench_whisper: %s\n", engine.error().message.c_str());
                return 1;
            }
            const ModelFile& model = engine.value()->model();
            const Tokenizer& tokenizer = engine.value()->tokenizer();
            const std::vector<Gemm> gemms = encoderGemms(shape);
            const double weightBytes = stepWeightBytes(model);
            const double cacheBytes = crossCacheBytes(model);
            useSingleThreadedBlas();

            struct Row {
                int threads;
                Measured mel, encoder;
                double decoder, decoderCpu, bandwidth, stream, streamWithCache, rtf, rtfCpu;
                int tokens;
                PeakMemory memory;
            };
            std::vector<Row> results;
            for (std::size_t t = 0; t < threadCounts.size(); ++t) {
                const int threads = threadCounts[t];
                ThreadPool pool(threads);
                LogMel mel;
                const Measured melTime = fastestOf(3, [&] {
                    return measure([&] {
                        mel = computeLogMel(audio, model.melFilters(), model.hparams().melBins, model.filterBins(), pool);
                    });
                });
                // Scoped, so that their buffers are gone before the peak
                // memory of a transcription is measured.
                Measured encoderTime, decodeTime;
                double streamBandwidth = 0;
                const int steps = 16, decodeRuns = 12;
                {
                    std::vector<float> encoded;
                    encoderTime = fastestOf(kComparedRuns, [&] {
                        return measure([&] { encoded = encodeWindow(model, mel, 0, pool); });
                    });

                    DecoderState decoder(model);
                    decoder.setAudio(encoded.data(), pool);
                    std::vector<float> logits(std::size_t(tokenizer.vocabSize()));
                    const int rows[] = {0};
                    const int prefix[] = {tokenizer.startOfTranscript(), tokenizer.timestampBegin()};
                    // Best of several short runs: on a machine shared with
                    // other work, a long run mostly measures the others.
                    std::mt19937 rng(5);
                    streamBandwidth = streamingBandwidth(pool, streamBuffer);
                    decodeTime = fastestOf(decodeRuns, [&] {
                        decoder.clearText();
                        decoder.forward(prefix, rows, logits.data(), pool);
                        return measure([&] {
                            for (int i = 0; i < steps; ++i) {
                                const int token = int(rng() % 50000);
                                decoder.forward(std::span<const int>(&token, 1), rows, logits.data(), pool);
                            }
                        });
                    });
                    streamBandwidth = std::max(streamBandwidth, streamingBandwidth(pool, streamBuffer));
                }
                DecodingOptions options;
                options.threads = threads;
                options.temperatureFallbackCount = 0;  // random weights: time one pass per window
                options.language = "en";
                int tokens = 0;
                const Measured transcribeTime = measure([&] {
                    auto result = engine.value()->transcribe(audio, options);
                    tokens = result ? result.value().timings.decodedTokens : -1;
                });
                results.push_back({threads, melTime, encoderTime, decodeTime.seconds / steps, decodeTime.cpuPercent,
                                   streamBandwidth, weightBytes / streamBandwidth,
                                   (weightBytes + cacheBytes) / streamBandwidth, transcribeTime.seconds / 30.0,
                                   transcribeTime.cpuPercent, tokens, peakMemoryOfTranscription(path, threads)});
            }
            // The plain sgemm runs last: OpenBLAS's own threads keep spinning
            // for a while after a call and would slow the engine's figures.
            for (const Row& r : results) {
                const double sgemm = sgemmSeconds(gemms, r.threads);
                std::printf("%-6s %-5s %3d %7.1f %4.0f %8.1f %4.0f %4.0f%% %9.2f %4.0f %5.1f %9.2f %6.2f %5.2f %6.3f %4.0f "
                            "%6d %7.0f %5.2fx %5.2fx\n",
                            shape.name, std::string(tensorTypeName(type)).c_str(), r.threads, r.mel.seconds * 1e3,
                            r.mel.cpuPercent, r.encoder.seconds * 1e3, r.encoder.cpuPercent,
                            100.0 * sgemm / r.encoder.seconds, r.decoder * 1e3, r.decoderCpu, r.bandwidth / 1e9,
                            r.stream * 1e3, r.decoder / r.stream, r.decoder / r.streamWithCache, r.rtf, r.rtfCpu,
                            r.tokens, r.memory.peak, r.memory.peak / fileMb, (r.memory.peak - r.memory.before) / fileMb);
                std::fflush(stdout);
            }

            // Live dictation: key-up to text for 5 s of speech, 20 tokens.
            if (std::string(shape.name) == "small") {
                DecodingOptions options;
                options.threads = 2;
                options.temperatureFallbackCount = 0;
                options.language = "en";
                options.sampleLength = 20;  // random weights never end by themselves
                Timings timings;  // of the fastest run
                Measured fastest{1e300, 0};
                for (int run = 0; run < 3; ++run) {
                    Timings these;
                    const Measured m = measure([&] {
                        auto result = engine.value()->transcribe(dictation, options);
                        these = result ? result.value().timings : Timings{};
                    });
                    if (m.seconds < fastest.seconds) {
                        fastest = m;
                        timings = these;
                    }
                }
                std::printf("live dictation, small %s, 2 threads: 5 s of speech, %d window(s), %d tokens, %.0f ms key-up "
                            "to text, cpu %.0f%% (mel %.0f, encoder %.0f, decoder %.0f)\n",
                            std::string(tensorTypeName(type)).c_str(), timings.windows, timings.decodedTokens,
                            fastest.seconds * 1e3, fastest.cpuPercent, timings.melMs, timings.encodeMs, timings.decodeMs);
            }
            engine = makeError(WhisperError::Kind::Io, "released");
            std::filesystem::remove(path);
        }
    }
    std::filesystem::remove_all(folder);
    return 0;
}
