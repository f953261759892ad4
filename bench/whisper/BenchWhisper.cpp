// Speed of the Whisper engine on generated models of the tiny, base and small
// shapes (f16 weights, the real English vocabulary) on 1, 2 and all cores:
// spectrogram, encoder window, decoder token, real-time factor on 30 s of
// speech, peak memory, and the encoder's GFLOP/s beside a plain OpenBLAS
// sgemm of the same sizes. Arguments name the shapes to run (default: all).

#include "ModelWriter.h"
#include "WavData.h"

#include "engines/whisper/Decoder.h"
#include "engines/whisper/Encoder.h"
#include "engines/whisper/LogMel.h"
#include "engines/whisper/Ops.h"
#include "engines/whisper/ThreadPool.h"
#include "engines/whisper/WhisperEngine.h"

#include <cblas.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <thread>

using namespace wendle::whisper;

namespace {

using Clock = std::chrono::steady_clock;

double secondsOf(const std::function<void()>& fn)
{
    const auto start = Clock::now();
    fn();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double bestOf(int runs, const std::function<void()>& fn)
{
    double best = 1e300;
    for (int i = 0; i < runs; ++i)
        best = std::min(best, secondsOf(fn));
    return best;
}

double peakRssMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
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

double flopsOf(const std::vector<Gemm>& gemms)
{
    double f = 0;
    for (const Gemm& g : gemms)
        f += 2.0 * g.m * g.n * g.k;
    return f;
}

// The same products through OpenBLAS alone, with its own threads.
double sgemmSeconds(const std::vector<Gemm>& gemms, int threads)
{
    std::size_t largest = 0;
    for (const Gemm& g : gemms)
        largest = std::max({largest, std::size_t(g.m) * g.k, std::size_t(g.n) * g.k, std::size_t(g.m) * g.n});
    std::vector<float> a(largest, 0.5f), b(largest, 0.25f), c(largest);
    openblas_set_num_threads(threads);
    const double seconds = bestOf(2, [&] {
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
    const std::vector<std::uint8_t> vocabulary = readBytes(testdata + "/whisper/vocab-ggml-tiny.en.bin");

    const int cores = ThreadPool::defaultThreads();
    std::vector<int> threadCounts = {1, 2, cores};
    threadCounts.erase(std::unique(threadCounts.begin(), threadCounts.end()), threadCounts.end());
    const Shape shapes[] = {{"tiny", 384, 6, 4}, {"base", 512, 8, 6}, {"small", 768, 12, 12}};
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "wendle-bench-whisper";
    std::filesystem::create_directories(folder);

    std::printf("Whisper engine on generated f16 models (%d cores); RTF = transcription time / 30 s of speech\n", cores);
    std::printf("%-6s %7s %9s %11s %12s %6s %8s %10s %11s %7s %9s\n", "model", "threads", "mel30s_ms", "encoder_ms",
                "decoder_ms/t", "RTF", "tokens", "enc_GFLOPs", "sgemm_GFLOP", "ratio", "peakRSS_MB");
    for (const Shape& shape : shapes) {
        // Shapes named on the command line only, when any are.
        if (argc > 1 && std::none_of(argv + 1, argv + argc, [&](const char* a) { return std::string(a) == shape.name; }))
            continue;
        test::TestModelRecipe recipe;
        recipe.state = shape.state;
        recipe.heads = shape.heads;
        recipe.audioLayers = shape.layers;
        recipe.textLayers = shape.layers;
        recipe.matrixType = TensorType::F16;
        const std::string path = (folder / (std::string("ggml-") + shape.name + ".bin")).string();
        test::writeModelFile(recipe, vocabulary, path);
        auto engine = WhisperEngine::fromFile(path);
        if (!engine) {
            std::fprintf(stderr, "bench_whisper: %s\n", engine.error().message.c_str());
            return 1;
        }
        const ModelFile& model = engine.value()->model();
        const Tokenizer& tokenizer = engine.value()->tokenizer();
        const std::vector<Gemm> gemms = encoderGemms(shape);
        const double flops = flopsOf(gemms);
        useSingleThreadedBlas();

        struct Row {
            int threads;
            double mel, encoder, decoder, rtf;
            int tokens;
        };
        std::vector<Row> results;
        for (int threads : threadCounts) {
            ThreadPool pool(threads);
            LogMel mel;
            const double melSeconds = bestOf(3, [&] {
                mel = computeLogMel(audio, model.melFilters(), model.hparams().melBins, model.filterBins(), pool);
            });
            std::vector<float> encoded;
            const double encoderSeconds = bestOf(2, [&] { encoded = encodeWindow(model, mel, 0, pool); });

            DecoderState decoder(model);
            decoder.setAudio(encoded.data(), pool);
            std::vector<float> logits(std::size_t(tokenizer.vocabSize()));
            const int rows[] = {0};
            const int prefix[] = {tokenizer.startOfTranscript(), tokenizer.timestampBegin()};
            decoder.forward(prefix, rows, logits.data(), pool);
            const int steps = 64;
            std::mt19937 rng(5);
            const double decodeSeconds = secondsOf([&] {
                for (int i = 0; i < steps; ++i) {
                    const int token = int(rng() % 50000);
                    decoder.forward(std::span<const int>(&token, 1), rows, logits.data(), pool);
                }
            });

            DecodingOptions options;
            options.threads = threads;
            options.temperatureFallbackCount = 0;  // random weights: time one pass per window
            options.language = "en";
            int tokens = 0;
            const double transcribeSeconds = secondsOf([&] {
                auto result = engine.value()->transcribe(audio, options);
                tokens = result ? result.value().timings.decodedTokens : -1;
            });

            results.push_back({threads, melSeconds, encoderSeconds, decodeSeconds / steps, transcribeSeconds / 30.0, tokens});
        }
        // The plain sgemm runs last: OpenBLAS's own threads keep spinning for
        // a while after a call and would slow the engine's figures.
        for (const Row& r : results) {
            const double sgemm = sgemmSeconds(gemms, r.threads);
            std::printf("%-6s %7d %9.1f %11.1f %12.2f %6.3f %8d %10.1f %11.1f %6.0f%% %9.0f\n", shape.name, r.threads,
                        r.mel * 1e3, r.encoder * 1e3, r.decoder * 1e3, r.rtf, r.tokens, flops / r.encoder / 1e9,
                        flops / sgemm / 1e9, 100.0 * sgemm / r.encoder, peakRssMb());
            std::fflush(stdout);
        }
        engine = makeError(WhisperError::Kind::Io, "released");
        std::filesystem::remove(path);
    }
    std::filesystem::remove_all(folder);
    return 0;
}
