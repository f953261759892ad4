// whisper-transcribe MODEL AUDIO [--threads N] [--language L] [--no-fallback] [--no-timestamps]
// Transcribes a 16 kHz mono WAV file and prints the segments with their token
// ids and the timings as JSON, so the engine can be compared from outside.

#include "WavData.h"

#include "engines/whisper/WhisperEngine.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

using namespace wendle::whisper;

namespace {

std::string jsonString(const std::string& s)
{
    std::string out = "\"";
    for (unsigned char c : s) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += char(c);
            }
        }
    }
    return out + "\"";
}

int usage()
{
    std::fprintf(stderr,
                 "usage: whisper-transcribe MODEL AUDIO [--threads N] [--language L] [--no-fallback] [--no-timestamps]\n");
    // Exit status 2 marks a bad command line; failures to read, load or transcribe return 1.
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return usage();
    const std::string modelPath = argv[1], audioPath = argv[2];
    DecodingOptions options;
    // Options start after MODEL and AUDIO. A flag that needs a value but comes last fails its `i +
    // 1 < argc` test and falls through to usage(). The same happens to any unknown argument.
    for (int i = 3; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--threads" && i + 1 < argc) {
            // atoi gives 0 for text that is not a number, and that 0 is passed to the engine as it
            // is.
            options.threads = std::atoi(argv[++i]);
        } else if (arg == "--language" && i + 1 < argc) {
            options.language = argv[++i];
        } else if (arg == "--no-fallback") {
            options.temperatureFallbackCount = 0;
        } else if (arg == "--no-timestamps") {
            options.withoutTimestamps = true;
        } else {
            return usage();
        }
    }

    std::ifstream in(audioPath, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "whisper-transcribe: cannot read %s\n", audioPath.c_str());
        return 1;
    }
    // Reads the whole file into memory; parseWav then checks its format and returns the samples.
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::string error;
    const auto samples = test::parseWav(bytes, error);
    if (!samples) {
        std::fprintf(stderr, "whisper-transcribe: %s: %s\n", audioPath.c_str(), error.c_str());
        return 1;
    }

    // Loading is timed on its own, so total_ms and the real-time factor cover only transcribe().
    const auto loadStart = std::chrono::steady_clock::now();
    auto engine = WhisperEngine::fromFile(modelPath);
    if (!engine) {
        std::fprintf(stderr, "whisper-transcribe: %s\n", engine.error().message.c_str());
        return 1;
    }
    const double loadMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - loadStart).count();
    const auto start = std::chrono::steady_clock::now();
    auto result = engine.value()->transcribe(*samples, options);
    const double totalMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!result) {
        std::fprintf(stderr, "whisper-transcribe: %s\n", result.error().message.c_str());
        return 1;
    }

    const TranscriptionResult& r = result.value();
    // The real-time factor divides wall time by this length. For example, 2200 ms over 11 s of
    // audio gives 0.2.
    const double audioSeconds = double(samples->size()) / kSampleRate;
    std::cout << "{\n  \"language\": " << jsonString(r.language) << ",\n  \"segments\": [";
    for (std::size_t i = 0; i < r.segments.size(); ++i) {
        const Segment& s = r.segments[i];
        // A comma goes before every segment but the first, so the array stays valid JSON.
        std::cout << (i ? "," : "") << "\n    {\"id\": " << s.id << ", \"start\": " << s.start << ", \"end\": " << s.end
                  << ", \"text\": " << jsonString(s.text) << ", \"tokens\": [";
        for (std::size_t k = 0; k < s.tokens.size(); ++k)
            std::cout << (k ? ", " : "") << s.tokens[k];
        std::cout << "], \"temperature\": " << s.temperature << ", \"avg_logprob\": " << s.avgLogProb
                  << ", \"compression_ratio\": " << s.compressionRatio << ", \"no_speech_prob\": " << s.noSpeechProb
                  << "}";
    }
    std::cout << "\n  ],\n  \"timings\": {\"load_ms\": " << loadMs << ", \"mel_ms\": " << r.timings.melMs
              << ", \"encode_ms\": " << r.timings.encodeMs << ", \"decode_ms\": " << r.timings.decodeMs
              << ", \"total_ms\": " << totalMs << ", \"windows\": " << r.timings.windows
              << ", \"decoded_tokens\": " << r.timings.decodedTokens << ", \"fallbacks\": " << r.timings.fallbacks
              << ", \"audio_seconds\": " << audioSeconds << ", \"real_time_factor\": " << totalMs / 1000.0 / audioSeconds
              << "}\n}\n";
    return 0;
}
