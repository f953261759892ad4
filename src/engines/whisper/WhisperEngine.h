#pragma once

#include "engines/whisper/HttpFetcher.h"
#include "engines/whisper/ModelFile.h"
#include "engines/whisper/Tokenizer.h"
#include "engines/whisper/WhisperError.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace wendle::whisper {

inline constexpr int kSampleRate = 16000;
inline constexpr const char* kDefaultHubUrl = "https://huggingface.co/";

// How to create an engine instance.
struct EngineConfig {
    // A catalogue variant name ("openai_whisper-tiny.en", see ModelVariants.h)
    // or a hub file name such as "ggml-base.en.bin".
    std::string variant;
    // Load the model found in this folder. Without it the variant is fetched
    // from the hub into `downloadBase` first (unless it is already there).
    std::optional<std::string> modelFolder;
    // Where fetched variants are kept, one folder per variant. Default:
    // $XDG_CACHE_HOME/wendle/whisper-models (or ~/.cache/...).
    std::optional<std::string> downloadBase;
    // Base address of the model hub; files are fetched from base + hub path.
    std::string hubUrl = kDefaultHubUrl;
    bool downloadAllowed = true;
    // Carries the transfer; null means the built-in plain-HTTP client.
    std::shared_ptr<HttpFetcher> fetcher;
    // Bytes written so far and the total (-1 while unknown); called on the
    // creating thread.
    std::function<void(std::int64_t received, std::int64_t total)> downloadProgress;
    // Log lines (loading, downloading, timings when verbose).
    bool verbose = false;
    std::function<void(const std::string&)> log;
    // Raised to abandon a running download.
    const std::atomic<bool>* cancel = nullptr;
};

enum class Task { Transcribe, Translate };

// How to decode. The defaults are the ones the application uses everywhere;
// only the language and the prompt tokens vary between its calls.
struct DecodingOptions {
    Task task = Task::Transcribe;
    // A language code ("en", "de", ...); none detects the language on the
    // first window (an English-only model always answers "en").
    std::optional<std::string> language;
    float temperature = 0.0f;
    float temperatureIncrementOnFallback = 0.2f;
    int temperatureFallbackCount = 5;
    int sampleLength = 224;              // sampled tokens per window, at most
    int topK = 5;                        // candidates when sampling above temperature 0
    bool withoutTimestamps = false;
    bool skipSpecialTokens = false;      // leave "<|...|>" out of segment texts
    std::vector<int> promptTokens;       // placed after the previous-text token
    std::optional<float> compressionRatioThreshold = 2.4f;
    std::optional<float> logProbThreshold = -1.0f;
    std::optional<float> firstTokenLogProbThreshold = -1.5f;
    std::optional<float> noSpeechThreshold = 0.6f;
    int threads = 0;                     // 0: every core
    std::uint64_t seed = 0x5EED;         // sampling above temperature 0 is repeatable
    const std::atomic<bool>* cancel = nullptr;  // raised: stop at the next token
};

struct Segment {
    int id = 0;
    int seek = 0;                 // first mel frame of the window it came from
    float start = 0;              // seconds from the start of the audio
    float end = 0;
    std::string text;             // with its timestamp tokens unless skipped
    std::vector<int> tokens;      // including the timestamp tokens
    float temperature = 0;
    float avgLogProb = 0;
    float compressionRatio = 0;
    float noSpeechProb = 0;
};

struct Timings {
    double melMs = 0;
    double encodeMs = 0;
    double decodeMs = 0;
    int windows = 0;
    int decodedTokens = 0;
    int fallbacks = 0;
};

struct TranscriptionResult {
    std::vector<Segment> segments;
    std::string language;         // the given or detected language code
    std::string text;             // the segments' texts joined
    Timings timings;
};

class Engine;

// One loaded model, ready to transcribe. Weights are immutable and shared;
// every transcribe() call has its own state, so one instance serves several
// threads at once. Hold it by shared_ptr: a running call keeps it alive.
class WhisperEngine {
public:
    static Result<std::shared_ptr<WhisperEngine>> create(EngineConfig config);

    // The folder holding the model file, as loaded.
    const std::string& modelFolder() const { return modelFolder_; }
    const std::string& modelPath() const { return model_->path(); }
    const Tokenizer& tokenizer() const { return tokenizer_; }
    const ModelFile& model() const { return *model_; }
    bool isMultilingual() const { return tokenizer_.isMultilingual(); }

    // 16 kHz mono samples of any length; seeks 30 s window by window.
    Result<TranscriptionResult> transcribe(std::span<const float> samples, const DecodingOptions& options = {}) const;

    // Loads a model file directly (tools, benchmarks, tests).
    static Result<std::shared_ptr<WhisperEngine>> fromFile(const std::string& path);

private:
    WhisperEngine(std::shared_ptr<const ModelFile> model, Tokenizer tokenizer, std::string folder);

    std::shared_ptr<const ModelFile> model_;
    Tokenizer tokenizer_;
    std::string modelFolder_;
};

}  // namespace wendle::whisper
