#pragma once

#include "engines/whisper/WhisperEngine.h"

#include <memory>
#include <random>

namespace wendle::whisper {

class ThreadPool;

// What the text model offers the decoding rules: logits for a token prefix
// on one 30 s window. The real one runs the encoder and decoder; tests can
// put scripted logits behind the same rules.
class LogitSource {
public:
    virtual ~LogitSource() = default;
    // A new window starting at mel frame `seek`.
    virtual void beginWindow(int seek) = 0;
    // Starts a decoding attempt with `prefix`; writes the logits after each
    // row listed in `rows`.
    virtual void start(std::span<const int> prefix, std::span<const int> rows, float* logits) = 0;
    // Appends one token; writes the logits after it.
    virtual void step(int token, float* logits) = 0;
    // Tokens the text context can still take.
    virtual int room() const = 0;
};

struct LogMel;

// The real text model over a spectrogram: the encoder once per window, the
// decoder with its caches.
std::unique_ptr<LogitSource> makeModelLogitSource(const ModelFile& model, const LogMel& mel, ThreadPool& pool,
                                                  Timings& timings);

// One decoding attempt on one window.
struct WindowDecoding {
    std::vector<int> tokens;  // sampled, without the end of text
    float temperature = 0;
    float avgLogProb = 0;
    float firstTokenLogProb = 0;
    float noSpeechProb = 0;
    float compressionRatio = 0;
};

// The decoding rules over any logit source: language detection, prompt,
// timestamp rules, greedy or top-k sampling, temperature fallback, the
// no-speech skip, segments cut at timestamps and seeking window by window.
class Decoding {
public:
    Decoding(const Tokenizer& tokenizer, const DecodingOptions& options, LogitSource& source, std::string language);

    // Decodes one window at each temperature until the result passes the
    // quality rules (or the temperatures run out).
    WindowDecoding decodeWithFallback(int seek, int& fallbacks);
    // One attempt at a fixed temperature.
    WindowDecoding decode(float temperature, std::mt19937_64& rng);
    // Turns a window's tokens into segments; returns how many frames to seek.
    int cutSegments(const WindowDecoding& d, int seek, int windowFrames, std::vector<Segment>& out) const;
    // Whether a window counts as silence and is skipped.
    bool isSilence(const WindowDecoding& d) const;
    // Masks logits for the next token given the tokens sampled so far.
    void applyRules(std::span<const int> sampled, float* logits);

    std::vector<int> prefix() const;

private:
    const Tokenizer& tokenizer_;
    const DecodingOptions& options_;
    LogitSource& source_;
    std::string language_;
    std::vector<float> logits_;
    std::vector<float> logProbs_;
    std::vector<int> candidates_;
};

// The language with the highest logit after the start token.
std::string detectLanguage(const Tokenizer& tokenizer, const float* logits);

// Runs a whole transcription with the real model.
class Transcriber {
public:
    Transcriber(const ModelFile& model, const Tokenizer& tokenizer) : model_(model), tokenizer_(tokenizer) {}
    Result<TranscriptionResult> run(std::span<const float> samples, const DecodingOptions& options) const;

private:
    const ModelFile& model_;
    const Tokenizer& tokenizer_;
};

// Runs the seeking loop over a logit source (the real model or a script).
// `contentFrames` is the length of the audio in mel frames.
Result<TranscriptionResult> transcribeFrames(const Tokenizer& tokenizer, const DecodingOptions& options,
                                             LogitSource& source, int contentFrames, std::string language);

}  // namespace wendle::whisper
