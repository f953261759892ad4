/*
 * Turns audio samples into timed text segments by decoding one window of mel frames after another.
 * Transcriber::run checks the options, picks or defers the language, computes the log-mel
 * spectrogram and wraps the model in a ModelLogitSource, then hands off to transcribeFrames. That
 * function moves `seek` through the content frames: each window is encoded once through
 * beginWindow, decoded with temperature fallback by Decoding, skipped if judged silent, or else
 * cut into segments, and the frames the cut consumed are added to `seek`. Decoding reuses its
 * logit, log-probability and candidate buffers across calls and reaches the model only through the
 * LogitSource start/step/room calls.
 */
#include "engines/whisper/Transcriber.h"

#include "engines/whisper/CompressionRatio.h"
#include "engines/whisper/Decoder.h"
#include "engines/whisper/Encoder.h"
#include "engines/whisper/LogMel.h"
#include "engines/whisper/Ops.h"
#include "engines/whisper/ThreadPool.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

namespace wendle::whisper {

namespace {

constexpr float kNegInf = -std::numeric_limits<float>::infinity();
constexpr float kSecondsPerTimestamp = 0.02f;
// One timestamp step spans two mel frames, so a closing timestamp 50 steps past timestampBegin
// moves `seek` by 100 frames.
constexpr int kFramesPerTimestamp = 2;
constexpr float kSecondsPerFrame = float(kHopLength) / float(kSampleRate);

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Subtracting the peak makes the largest term exp(0) = 1, so the sum cannot overflow. For example,
// logits {2, 1} give sum 1 + e^-1 ≈ 1.368 and logSum ≈ 2.313, so the output is {-0.313, -1.313}.
// `count` must be at least one.
void logSoftmax(const float* logits, float* out, std::size_t count)
{
    const float peak = *std::max_element(logits, logits + count);
    double sum = 0;
    for (std::size_t i = 0; i < count; ++i)
        sum += std::exp(double(logits[i] - peak));
    const float logSum = peak + float(std::log(sum));
    for (std::size_t i = 0; i < count; ++i)
        out[i] = logits[i] - logSum;
}

// A null cancel flag means the run cannot be cancelled.
bool cancelled(const DecodingOptions& options) { return options.cancel && options.cancel->load(); }

WhisperError cancelledError() { return makeError(WhisperError::Kind::Cancelled, "The transcription was cancelled"); }

// The real text model: encoder once per window, decoder with its caches.
class ModelLogitSource final : public LogitSource {
public:
    // Only references are kept, so the model, mel, pool and timings must outlive the source.
    ModelLogitSource(const ModelFile& model, const LogMel& mel, ThreadPool& pool, Timings& timings)
        : model_(model), mel_(mel), pool_(pool), timings_(timings), decoder_(model)
    {
    }

    void beginWindow(int seek) override
    {
        // transcribeFrames calls beginWindow(0) for language detection and again for the first
        // window, so this check encodes that window only once.
        if (seek == seek_)
            return;
        const auto started = Clock::now();
        // The encoder and the decoder never need their memory at the same
        // time: neither their buffers nor their weights. Mapping the weights
        // back costs a few milliseconds a window; holding both halves would
        // add a third to the peak.
        decoder_.releaseCaches();
        model_.releasePages(ModelHalf::Decoder);
        encodeWindow(model_, mel_, seek, pool_, workspace_, encoded_);
        workspace_.release();
        model_.releasePages(ModelHalf::Encoder);
        decoder_.setAudio(encoded_.data(), pool_);
        // The encoder output is dropped once it has been handed to the decoder, and the next new
        // window fills it again.
        encoded_ = {};
        seek_ = seek;
        timings_.encodeMs += millisecondsSince(started);
    }
    // Clearing the text cache lets every fallback attempt start again from the prefix. Each entry
    // of `rows` is a prefix position whose logits are written, one vocabulary-sized block after
    // another.
    void start(std::span<const int> prefix, std::span<const int> rows, float* logits) override
    {
        decoder_.clearText();
        decoder_.forward(prefix, rows, logits, pool_);
    }
    void step(int token, float* logits) override
    {
        const int rows[] = {0};
        decoder_.forward(std::span<const int>(&token, 1), rows, logits, pool_);
    }
    // Number of positions still free in the decoder's text context.
    int room() const override { return decoder_.capacity() - decoder_.length(); }

private:
    const ModelFile& model_;
    const LogMel& mel_;
    ThreadPool& pool_;
    Timings& timings_;
    DecoderState decoder_;
    EncoderWorkspace workspace_;
    std::vector<float> encoded_;
    int seek_ = -1;
};

}  // namespace

std::unique_ptr<LogitSource> makeModelLogitSource(const ModelFile& model, const LogMel& mel, ThreadPool& pool,
                                                  Timings& timings)
{
    return std::make_unique<ModelLogitSource>(model, mel, pool, timings);
}

// Takes the argmax over the language-token logits only. The strict comparison keeps the earlier
// language on a tie, and "en" is returned when the vocabulary has no language tokens.
std::string detectLanguage(const Tokenizer& tokenizer, const float* logits)
{
    int best = tokenizer.startOfTranscript() + 1;
    for (int i = 0; i < tokenizer.languageCount(); ++i) {
        const int token = tokenizer.startOfTranscript() + 1 + i;
        if (logits[token] > logits[best])
            best = token;
    }
    return tokenizer.languageCode(best).value_or("en");
}

Decoding::Decoding(const Tokenizer& tokenizer, const DecodingOptions& options, LogitSource& source, std::string language)
    : tokenizer_(tokenizer), options_(options), source_(source), language_(std::move(language))
{
    const std::size_t vocab = std::size_t(tokenizer.vocabSize());
    // Room for two logit rows, because start can return both the start-of-transcript row and the
    // last prefix row.
    logits_.resize(2 * vocab);
    logProbs_.resize(vocab);
    candidates_.reserve(std::size_t(std::max(options.topK, 1)));
}

// Builds [startofprev, prompt tail…, startoftranscript, language, task, notimestamps]. The
// language and task tokens appear only for multilingual models, and the prompt part only when
// prompt tokens are given.
std::vector<int> Decoding::prefix() const
{
    std::vector<int> tokens;
    if (!options_.promptTokens.empty()) {
        // Half the context at most, so that the reply has room.
        const std::size_t keep = std::min(options_.promptTokens.size(), std::size_t(std::max(source_.room() / 2 - 1, 0)));
        tokens.push_back(tokenizer_.previousText());
        tokens.insert(tokens.end(), options_.promptTokens.end() - std::ptrdiff_t(keep), options_.promptTokens.end());
    }
    tokens.push_back(tokenizer_.startOfTranscript());
    if (tokenizer_.isMultilingual()) {
        // An unknown language code falls back to the first language token.
        tokens.push_back(tokenizer_.languageToken(language_).value_or(tokenizer_.startOfTranscript() + 1));
        tokens.push_back(options_.task == Task::Translate ? tokenizer_.translate() : tokenizer_.transcribe());
    }
    if (options_.withoutTimestamps)
        tokens.push_back(tokenizer_.noTimestamps());
    return tokens;
}

// Masks logits so the sampled sequence keeps the timestamp grammar. Control tokens are never
// sampled; a run starts with a timestamp, and timestamps come singly after text or in pairs.
void Decoding::applyRules(std::span<const int> sampled, float* logits)
{
    const int vocab = tokenizer_.vocabSize();
    const int begin = tokenizer_.timestampBegin();
    for (int token : {tokenizer_.translate(), tokenizer_.transcribe(), tokenizer_.startOfTranscript(),
                      tokenizer_.previousText(), tokenizer_.startOfLm(), tokenizer_.noSpeech(), tokenizer_.noTimestamps()})
        logits[token] = kNegInf;
    if (options_.withoutTimestamps) {
        std::fill(logits + begin, logits + vocab, kNegInf);
        return;
    }

    const std::size_t n = sampled.size();
    const bool lastWasTimestamp = n >= 1 && sampled[n - 1] >= begin;
    // With fewer than two tokens the penultimate slot counts as a timestamp, so a lone leading
    // timestamp forces text next.
    const bool penultimateWasTimestamp = n < 2 || sampled[n - 2] >= begin;
    if (lastWasTimestamp) {
        if (penultimateWasTimestamp)
            std::fill(logits + begin, logits + vocab, kNegInf);  // a pair closed: text must follow
        else
            std::fill(logits, logits + tokenizer_.endOfText(), kNegInf);  // a segment ends: timestamp or end
    }
    // Timestamps never go back; after a closed pair the next one moves on.
    for (std::size_t i = n; i-- > 0;) {
        if (sampled[i] >= begin) {
            // After a single timestamp that ends text, the next timestamp may repeat it to close
            // the pair. Otherwise it must be strictly later: if the previous one was begin+50, the
            // earliest allowed is begin+51.
            const int last = (lastWasTimestamp && !penultimateWasTimestamp) ? sampled[i] : sampled[i] + 1;
            std::fill(logits + begin, logits + std::min(last, vocab), kNegInf);
            break;
        }
    }
    if (n == 0)
        std::fill(logits, logits + begin, kNegInf);  // the first token is a timestamp

    // When the timestamps together are likelier than any text token, take one.
    float* logProbs = logProbs_.data();
    logSoftmax(logits, logProbs, std::size_t(vocab));
    double timestampSum = 0;
    float peak = kNegInf;
    for (int t = begin; t < vocab; ++t)
        peak = std::max(peak, logProbs[t]);
    if (peak > kNegInf)
        for (int t = begin; t < vocab; ++t)
            timestampSum += std::exp(double(logProbs[t] - peak));
    const float timestampLogProb = peak > kNegInf ? peak + float(std::log(timestampSum)) : kNegInf;
    const float bestText = *std::max_element(logProbs, logProbs + begin);
    if (timestampLogProb > bestText)
        std::fill(logits, logits + begin, kNegInf);
}

WindowDecoding Decoding::decode(float temperature, std::mt19937_64& rng)
{
    const std::size_t vocab = std::size_t(tokenizer_.vocabSize());
    const std::vector<int> start = prefix();
    // When start-of-transcript is the last prefix token, as for English-only models with
    // timestamps, one row serves both uses.
    const int sotRow = int(std::find(start.begin(), start.end(), tokenizer_.startOfTranscript()) - start.begin());
    const int lastRow = int(start.size()) - 1;
    const int rows[] = {sotRow, lastRow};
    const bool oneRow = sotRow == lastRow;
    source_.start(start, std::span<const int>(rows, oneRow ? 1 : 2), logits_.data());

    WindowDecoding d;
    d.temperature = temperature;
    logSoftmax(logits_.data(), logProbs_.data(), vocab);
    // The no-speech probability is read from the start-of-transcript row, before that buffer is
    // overwritten by the last row below.
    d.noSpeechProb = std::exp(logProbs_[std::size_t(tokenizer_.noSpeech())]);
    float* current = logits_.data();
    if (!oneRow)
        std::copy_n(logits_.data() + vocab, vocab, current);

    d.tokens.reserve(std::size_t(options_.sampleLength) + 1);
    double sumLogProb = 0;
    for (int i = 0; i < options_.sampleLength && !cancelled(options_); ++i) {
        applyRules(d.tokens, current);
        logSoftmax(current, logProbs_.data(), vocab);
        int token = 0;
        // Temperature zero means greedy decoding. The sampled path below requires topK ≤ 64, which
        // run enforces, to fit `weights`.
        if (temperature <= 0.0f) {
            token = int(std::max_element(current, current + vocab) - current);
        } else {
            // Top-k sampling: the k likeliest tokens, weighted at the temperature.
            candidates_.clear();
            for (int t = 0; t < int(vocab); ++t) {
                if (current[t] == kNegInf)
                    continue;
                // Inserting each allowed token into a list sorted by descending logit, and
                // dropping the tail past topK, keeps the k likeliest without sorting the whole
                // vocabulary.
                auto at = std::lower_bound(candidates_.begin(), candidates_.end(), t,
                                           [&](int a, int b) { return current[a] > current[b]; });
                if (int(at - candidates_.begin()) < options_.topK) {
                    if (int(candidates_.size()) == options_.topK)
                        candidates_.pop_back();
                    candidates_.insert(at, t);
                }
            }
            double weights[64];
            const std::size_t k = std::min<std::size_t>(candidates_.size(), 64);
            double total = 0;
            for (std::size_t c = 0; c < k; ++c) {
                // Weights are taken relative to the best candidate, so the first is 1 and none
                // overflows. At temperature 0.5, logits 3 and 2 give weights 1 and e^-2 ≈ 0.135.
                weights[c] = std::exp(double(current[candidates_[c]] - current[candidates_[0]]) / double(temperature));
                total += weights[c];
            }
            double pick = std::uniform_real_distribution<double>(0.0, total)(rng);
            // Defaulting to the last candidate covers rounding that leaves `pick` non-negative
            // after all subtractions. An empty list yields end of text.
            token = candidates_.empty() ? tokenizer_.endOfText() : candidates_[k - 1];
            for (std::size_t c = 0; c < k; ++c) {
                pick -= weights[c];
                if (pick < 0) {
                    token = candidates_[c];
                    break;
                }
            }
        }
        // The recorded log-probability comes from the masked logits at temperature one, whatever
        // temperature was sampled at.
        const float logProb = logProbs_[std::size_t(token)];
        sumLogProb += logProb;
        if (i == 0)
            d.firstTokenLogProb = logProb;
        // End of text adds to the sum but is not stored as a token.
        if (token == tokenizer_.endOfText())
            break;
        d.tokens.push_back(token);
        if (source_.room() <= 0)
            break;  // the text context is full
        source_.step(token, current);
    }
    // Dividing by the token count plus one counts the final step: three tokens with a sum of −1.2
    // give −0.3.
    d.avgLogProb = float(sumLogProb / double(d.tokens.size() + 1));
    std::vector<int> text;
    // Timestamps and other special tokens are left out of the text whose compressionRatio is
    // measured.
    for (int t : d.tokens)
        if (t < tokenizer_.endOfText())
            text.push_back(t);
    d.compressionRatio = compressionRatio(tokenizer_.decode(text));
    return d;
}

bool Decoding::isSilence(const WindowDecoding& d) const
{
    // A window is silent only when both thresholds are set and both are crossed.
    return options_.noSpeechThreshold && d.noSpeechProb > *options_.noSpeechThreshold && options_.logProbThreshold
           && d.avgLogProb < *options_.logProbThreshold;
}

// Attempt a runs at temperature + a × increment; with 0 and 0.2 that gives 0, 0.2, 0.4 and so on.
// Mixing the seed with `seek` and the attempt number makes each window's draws repeatable. The
// last attempt is returned even if it still fails the checks.
WindowDecoding Decoding::decodeWithFallback(int seek, int& fallbacks)
{
    WindowDecoding d;
    for (int attempt = 0; attempt <= std::max(options_.temperatureFallbackCount, 0); ++attempt) {
        if (attempt > 0)
            ++fallbacks;
        const float temperature = options_.temperature + float(attempt) * options_.temperatureIncrementOnFallback;
        std::mt19937_64 rng(options_.seed ^ (std::uint64_t(seek) * 0x9E3779B97F4A7C15ull) ^ std::uint64_t(attempt));
        d = decode(temperature, rng);
        bool needsFallback = false;
        if (options_.compressionRatioThreshold && d.compressionRatio > *options_.compressionRatioThreshold)
            needsFallback = true;
        if (options_.logProbThreshold && d.avgLogProb < *options_.logProbThreshold)
            needsFallback = true;
        if (options_.firstTokenLogProbThreshold && d.firstTokenLogProb < *options_.firstTokenLogProbThreshold)
            needsFallback = true;
        // A silent result is not retried, because the caller skips that window anyway.
        if (isSilence(d))
            needsFallback = false;
        if (!needsFallback || cancelled(options_))
            break;
    }
    return d;
}

// Appends the window's segments and returns how many frames `seek` should advance.
int Decoding::cutSegments(const WindowDecoding& d, int seek, int windowFrames, std::vector<Segment>& out) const
{
    const std::vector<int>& tokens = d.tokens;
    const float offset = float(seek) * kSecondsPerFrame;
    const int begin = tokenizer_.timestampBegin();
    auto isTimestamp = [&](std::size_t i) { return tokens[i] >= begin; };
    auto timeOf = [&](int token) { return token >= begin ? float(token - begin) * kSecondsPerTimestamp : 0.0f; };
    auto add = [&](std::size_t from, std::size_t to, float start, float end) {
        Segment s;
        s.seek = seek;
        s.start = start;
        s.end = end;
        s.tokens.assign(tokens.begin() + std::ptrdiff_t(from), tokens.begin() + std::ptrdiff_t(to));
        s.text = tokenizer_.decode(s.tokens, options_.skipSpecialTokens);
        s.temperature = d.temperature;
        s.avgLogProb = d.avgLogProb;
        s.compressionRatio = d.compressionRatio;
        s.noSpeechProb = d.noSpeechProb;
        out.push_back(std::move(s));
    };
    if (tokens.empty())
        return windowFrames;
    if (options_.withoutTimestamps) {
        add(0, tokens.size(), offset, offset + float(windowFrames) * kSecondsPerFrame);
        return windowFrames;
    }

    const std::size_t n = tokens.size();
    // Text followed by one final timestamp means the window's speech ended inside it, so the whole
    // window is consumed.
    const bool singleTimestampEnding = n >= 2 && !isTimestamp(n - 2) && isTimestamp(n - 1);
    std::vector<std::size_t> cuts;
    for (std::size_t i = 1; i < n; ++i)
        if (isTimestamp(i) && isTimestamp(i - 1))
            cuts.push_back(i);
    if (!cuts.empty()) {
        if (singleTimestampEnding)
            cuts.push_back(n);
        std::size_t last = 0;
        for (std::size_t cut : cuts) {
            // For example, [T0, a, T50, T50, b, T80] cuts at index 3, giving 0–1.0 s and 1.0–1.6 s
            // past the offset, and returns windowFrames.
            add(last, cut, offset + timeOf(tokens[last]), offset + timeOf(tokens[cut - 1]));
            last = cut;
        }
        if (singleTimestampEnding)
            return windowFrames;
        // Continue from the last closed timestamp; a window that closes at
        // its very start would never move, so it is passed over whole.
        const int advance = (tokens[last - 1] - begin) * kFramesPerTimestamp;
        return advance > 0 ? advance : windowFrames;
    }
    // With no closed pair, one segment covers everything and ends at the last timestamp. A
    // timestamp at zero, or none at all, falls back to the full window length.
    float duration = float(windowFrames) * kSecondsPerFrame;
    for (std::size_t i = n; i-- > 0;)
        if (isTimestamp(i)) {
            if (tokens[i] != begin)
                duration = timeOf(tokens[i]);
            break;
        }
    add(0, n, offset, offset + duration);
    return windowFrames;
}

Result<TranscriptionResult> transcribeFrames(const Tokenizer& tokenizer, const DecodingOptions& options,
                                             LogitSource& source, int contentFrames, std::string language)
{
    TranscriptionResult result;
    // Language detection feeds only the start-of-transcript token on window 0 and reads its
    // language-token logits.
    if (language.empty() && contentFrames > 0) {
        std::vector<float> logits(std::size_t(tokenizer.vocabSize()));
        const int sot[] = {tokenizer.startOfTranscript()};
        const int rows[] = {0};
        source.beginWindow(0);
        source.start(sot, rows, logits.data());
        language = detectLanguage(tokenizer, logits.data());
    }
    result.language = language;

    Decoding decoding(tokenizer, options, source, language);
    int seek = 0;
    while (seek < contentFrames) {
        if (cancelled(options))
            return cancelledError();
        // The last window may be shorter than kWindowFrames.
        const int windowFrames = std::min(kWindowFrames, contentFrames - seek);
        source.beginWindow(seek);
        ++result.timings.windows;
        const WindowDecoding d = decoding.decodeWithFallback(seek, result.timings.fallbacks);
        if (cancelled(options))
            return cancelledError();
        result.timings.decodedTokens += int(d.tokens.size());
        // A silent window produces no segments and is passed over whole.
        if (decoding.isSilence(d)) {
            seek += windowFrames;
            continue;
        }
        seek += decoding.cutSegments(d, seek, windowFrames, result.segments);
    }
    for (std::size_t i = 0; i < result.segments.size(); ++i) {
        result.segments[i].id = int(i);
        result.text += result.segments[i].text;
    }
    return result;
}

Result<TranscriptionResult> Transcriber::run(std::span<const float> samples, const DecodingOptions& options) const
{
    const auto started = Clock::now();
    // The topK cap of 64 matches the fixed weight buffer in Decoding::decode.
    if (options.threads < 0 || options.sampleLength < 1 || options.topK < 1 || options.topK > 64
        || !std::isfinite(options.temperature) || options.temperature < 0 || options.temperatureIncrementOnFallback < 0)
        return makeError(WhisperError::Kind::InvalidArgument, "Invalid decoding options");
    for (int token : options.promptTokens)
        if (token < 0 || token >= tokenizer_.specialTokenBegin())
            return makeError(WhisperError::Kind::InvalidArgument, "Prompt tokens must be ordinary text tokens");

    std::string language;
    if (!tokenizer_.isMultilingual()) {
        language = "en";
    } else if (options.language && !options.language->empty() && *options.language != "auto") {
        if (!tokenizer_.languageToken(*options.language))
            return makeError(WhisperError::Kind::InvalidArgument, "Unsupported language: " + *options.language);
        language = *options.language;
    }

    useSingleThreadedBlas();
    ThreadPool pool(options.threads);
    Timings timings;
    const auto melStarted = Clock::now();
    const LogMel mel = computeLogMel(samples, model_.melFilters(), model_.hparams().melBins, model_.filterBins(), pool);
    timings.melMs = millisecondsSince(melStarted);

    ModelLogitSource source(model_, mel, pool, timings);
    auto result = transcribeFrames(tokenizer_, options, source, mel.contentFrames, std::move(language));
    if (!result)
        return result;
    TranscriptionResult& r = result.value();
    // transcribeFrames counts windows, tokens and fallbacks in its own result, while mel and
    // encode times build up in the local `timings` through the source, so the two are merged here.
    // Decode time is the rest of the total wall time.
    const Timings counts = r.timings;
    r.timings = timings;
    r.timings.windows = counts.windows;
    r.timings.decodedTokens = counts.decodedTokens;
    r.timings.fallbacks = counts.fallbacks;
    r.timings.decodeMs = millisecondsSince(started) - timings.melMs - timings.encodeMs;
    return result;
}

}  // namespace wendle::whisper
