/*
 * Tests the windowed transcription loop (transcribeFrames and Decoding) by driving it with a
 * ScriptedSource that replays scripted logits instead of running a network. Each test builds a
 * Script, whose next function gets the window's seek and the tokens sampled so far in the current
 * attempt and returns logits. It then runs transcribeFrames, or calls Decoding's cutSegments,
 * applyRules or prefix directly. Finally it checks the segments and timings, plus what the source
 * recorded: the seek of each window it began and each prefix it was started with. Frame counts map
 * to 100 per second, so 400 frames is a 4 s window and 3000 a full 30 s one.
 */
#include "TestModel.h"

#include "engines/whisper/CompressionRatio.h"
#include "engines/whisper/ModelFile.h"
#include "engines/whisper/Tokenizer.h"
#include "engines/whisper/Transcriber.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace wendle::whisper;

namespace {

// Writes a test model carrying the given vocabulary file into a fresh folder, loads it back and
// builds a Tokenizer from its vocabulary and vocabulary size; both results are unwrapped with
// value().
Tokenizer loadTokenizer(const char* vocab)
{
    test::TestModelRecipe recipe;
    recipe.vocabFile = vocab;
    auto file = ModelFile::load(test::writeTestModel(recipe, test::freshFolder("decoding")));
    return Tokenizer::create(file.value()->vocabulary(), file.value()->hparams().vocabSize).value();
}

const Tokenizer& english()
{
    // A function-local static, built on first use and then shared by every test; ScriptedSource
    // and the scripts hold references to it, which stay valid for the whole run.
    static const Tokenizer t = loadTokenizer("whisper/vocab-ggml-tiny.en.bin");
    return t;
}

const Tokenizer& multilingual()
{
    static const Tokenizer t = loadTokenizer("whisper/vocab-ggml-tiny.bin");
    return t;
}

// What the scripted model answers: the logits after `text` (the tokens
// sampled so far in this attempt) on the window at `seek`. Row 0 of a
// prefix is answered with `atStart` when set (the start-of-transcript row).
struct Script {
    // Must answer with one logit per vocabulary entry, since the source copies whatever it returns
    // straight into the decoder's row.
    std::function<std::vector<float>(int seek, const std::vector<int>& text)> next;
    // Optional: when empty, start-of-transcript rows are answered by next with an empty text, like
    // any other prefix row.
    std::function<std::vector<float>(int seek)> atStart;
};

// A logit source that plays a script instead of running a network, so the
// decoding rules can be driven into each of their branches.
class ScriptedSource final : public LogitSource {
public:
    ScriptedSource(const Tokenizer& t, Script script) : t_(t), script_(std::move(script)) {}

    // Records every window in order, so a test can check how seek moved, e.g. {0, 200} when the
    // first window closes on a pair at 2.00 s.
    void beginWindow(int seek) override
    {
        seek_ = seek;
        windows.push_back(seek);
    }
    // Called once per attempt, including each temperature fallback, so prefixes.size() is the
    // number of attempts. It clears the sampled text so the script sees each attempt from its
    // beginning.
    void start(std::span<const int> prefix, std::span<const int> rows, float* logits) override
    {
        prefixes.emplace_back(prefix.begin(), prefix.end());
        length_ = int(prefix.size());
        text_.clear();
        const std::size_t vocab = std::size_t(t_.vocabSize());
        for (std::size_t r = 0; r < rows.size(); ++r) {
            // rows holds positions within prefix; only the row whose token is start-of-transcript
            // goes to atStart, which is how the language-detection test steers the language pick.
            const bool startRow = prefix[std::size_t(rows[r])] == t_.startOfTranscript();
            // text_ was just cleared, so every prefix row is answered as if nothing had been
            // sampled yet.
            const std::vector<float> v = startRow && script_.atStart ? script_.atStart(seek_) : script_.next(seek_, text_);
            std::copy(v.begin(), v.end(), logits + r * vocab);
        }
    }
    // Each fed-back token grows both the text the script sees and the length that room() counts.
    void step(int token, float* logits) override
    {
        text_.push_back(token);
        ++length_;
        const std::vector<float> v = script_.next(seek_, text_);
        std::copy(v.begin(), v.end(), logits);
    }
    // 448 minus the tokens held so far; a 226-token prefix plus 222 fed-back steps brings it to
    // exactly 0.
    int room() const override { return 448 - length_; }

    std::vector<int> windows;
    // One entry per call to start, holding a copy of that prefix.
    std::vector<std::vector<int>> prefixes;

private:
    const Tokenizer& t_;
    Script script_;
    // Set by beginWindow and handed to every script call, so a script can answer differently per
    // window.
    int seek_ = 0;
    int length_ = 0;
    std::vector<int> text_;
};

// Logits with one clear favourite (or a few equal ones).
std::vector<float> favour(const Tokenizer& t, std::initializer_list<int> tokens, float high = 10.0f, float low = -10.0f)
{
    // Every token gets `low` and the listed ones `high`; listing several gives a tie between them,
    // as in the unsure-first-token case.
    std::vector<float> v(std::size_t(t.vocabSize()), low);
    for (int token : tokens)
        v[std::size_t(token)] = high;
    return v;
}

// All-zero logits are a uniform distribution, so any text sampled from them has a very low average
// log-probability.
std::vector<float> flat(const Tokenizer& t) { return std::vector<float>(std::size_t(t.vocabSize()), 0.0f); }

// A script that plays a fixed token list per window and then ends the text.
Script playing(const Tokenizer& t, std::function<std::vector<int>(int seek)> tokensFor)
{
    // tokensFor is copied but the tokenizer is captured by reference. After k sampled tokens the
    // script favours plan[k], and end-of-text once k reaches the plan's size; an empty plan ends
    // at once.
    return {[&t, tokensFor](int seek, const std::vector<int>& text) {
                const std::vector<int> plan = tokensFor(seek);
                return favour(t, {text.size() < plan.size() ? plan[text.size()] : t.endOfText()});
            },
            {}};
}

// Timestamps step by 0.02 s from timestampBegin, e.g. ts(t, 1.0) is timestampBegin() + 50 and
// ts(t, 2.5) is timestampBegin() + 125.
int ts(const Tokenizer& t, double seconds) { return t.timestampBegin() + int(std::lround(seconds / 0.02)); }

std::vector<int> words(const Tokenizer& t, const char* text) { return t.encode(text); }

std::vector<int> join(std::initializer_list<std::vector<int>> parts)
{
    std::vector<int> all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Default options, but run on a single thread.
DecodingOptions quietOptions()
{
    DecodingOptions o;
    o.threads = 1;
    return o;
}

// Plan: 0.00, " Hello", a 1.00 pair, " world", then a lone 2.50. The pair closes the first segment
// and opens the second, and each segment's text keeps both of its bounding timestamps.
TEST(Decoding, CutsSegmentsAtTimestampPairs)
{
    const Tokenizer& t = english();
    const std::vector<int> plan =
        join({{ts(t, 0)}, words(t, " Hello"), {ts(t, 1.0), ts(t, 1.0)}, words(t, " world"), {ts(t, 2.5)}});
    ScriptedSource source(t, playing(t, [&](int) { return plan; }));
    auto result = transcribeFrames(t, quietOptions(), source, 400, "en");
    ASSERT_TRUE(result.ok());
    const auto& segments = result.value().segments;
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_EQ(segments[0].text, "<|0.00|> Hello<|1.00|>");
    EXPECT_FLOAT_EQ(segments[0].start, 0.0f);
    EXPECT_FLOAT_EQ(segments[0].end, 1.0f);
    EXPECT_EQ(segments[1].text, "<|1.00|> world<|2.50|>");
    EXPECT_FLOAT_EQ(segments[1].start, 1.0f);
    EXPECT_FLOAT_EQ(segments[1].end, 2.5f);
    EXPECT_EQ(segments[1].id, 1);
    // A final lone timestamp means the window is done: one window only.
    EXPECT_EQ(source.windows, std::vector<int>{0});
    EXPECT_EQ(result.value().language, "en");
    EXPECT_EQ(result.value().text, "<|0.00|> Hello<|1.00|><|1.00|> world<|2.50|>");
}

// The second window's relative timestamps are offset by the 2.00 s it starts at, so its 0.00 to
// 0.50 becomes 2.00 to 2.50.
TEST(Decoding, ContinuesFromTheLastClosedTimestamp)
{
    const Tokenizer& t = english();
    // The first window ends on a pair at 2.00 s: the next window starts there.
    const std::vector<int> first =
        join({{ts(t, 0)}, words(t, " One"), {ts(t, 1.0), ts(t, 1.0)}, words(t, " two"), {ts(t, 2.0), ts(t, 2.0)}});
    const std::vector<int> second = join({{ts(t, 0)}, words(t, " three"), {ts(t, 0.5)}});
    ScriptedSource source(t, playing(t, [&](int seek) { return seek == 0 ? first : second; }));
    auto result = transcribeFrames(t, quietOptions(), source, 1000, "en");
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(source.windows, (std::vector<int>{0, 200}));
    const auto& segments = result.value().segments;
    ASSERT_EQ(segments.size(), 3u);
    EXPECT_EQ(segments[1].text, "<|1.00|> two<|2.00|>");
    EXPECT_FLOAT_EQ(segments[2].start, 2.0f);
    EXPECT_FLOAT_EQ(segments[2].end, 2.5f);
    EXPECT_EQ(segments[2].seek, 200);
}

// Each window ends on a lone 5.00 and so advances a full 3000 frames; the last window holds only
// 500 frames, yet its segment still ends at 65 s.
TEST(Decoding, SeeksWindowAfterWindowOverLongAudio)
{
    const Tokenizer& t = english();
    const std::vector<int> plan = join({{ts(t, 0)}, words(t, " Again"), {ts(t, 5.0)}});
    ScriptedSource source(t, playing(t, [&](int) { return plan; }));
    // 65 s: two full windows and five seconds.
    auto result = transcribeFrames(t, quietOptions(), source, 6500, "en");
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(source.windows, (std::vector<int>{0, 3000, 6000}));
    ASSERT_EQ(result.value().segments.size(), 3u);
    const float starts[] = {0.0f, 30.0f, 60.0f};
    for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(result.value().segments[std::size_t(i)].start, starts[i]);
        EXPECT_FLOAT_EQ(result.value().segments[std::size_t(i)].end, starts[i] + 5.0f);
    }
    EXPECT_EQ(result.value().timings.windows, 3);
}

// Segment tokens come back unchanged, timestamps included; with no closing timestamp the end falls
// back to the window's end (400 frames, i.e. 4.0 s).
TEST(Decoding, SegmentWithoutPairsSpansToItsLastTimestamp)
{
    const Tokenizer& t = english();
    const struct {
        const char* name;
        std::vector<int> tokens;
        float end;
    } cases[] = {
        {"closing timestamp", join({{ts(t, 0)}, words(t, " Hi"), {ts(t, 1.5)}}), 1.5f},
        {"no closing timestamp", join({{ts(t, 0)}, words(t, " Hi there")}), 4.0f},  // the window's length
    };
    for (const auto& c : cases) {
        ScriptedSource source(t, playing(t, [&](int) { return c.tokens; }));
        auto result = transcribeFrames(t, quietOptions(), source, 400, "en");
        ASSERT_TRUE(result.ok());
        ASSERT_EQ(result.value().segments.size(), 1u) << c.name;
        EXPECT_FLOAT_EQ(result.value().segments[0].end, c.end) << c.name;
        EXPECT_EQ(result.value().segments[0].tokens, c.tokens) << c.name;
    }
}

// The tokens open with a pair at 0.00, which would put the next seek back at the window's start;
// cutSegments still has to return the window's end, or the same window would be decoded forever.
TEST(Decoding, AWindowThatClosesAtItsStartStillMovesOn)
{
    const Tokenizer& t = english();
    DecodingOptions options = quietOptions();
    ScriptedSource source(t, playing(t, [](int) { return std::vector<int>{}; }));
    Decoding decoding(t, options, source, "en");
    WindowDecoding d;
    d.tokens = join({{ts(t, 0), ts(t, 0)}, words(t, " x"), {ts(t, 0.4)}});
    std::vector<Segment> segments;
    EXPECT_EQ(decoding.cutSegments(d, 0, 3000, segments), 3000);
    d.tokens.clear();
    segments.clear();
    // No tokens at all: no segments, and seek still moves to the window's end.
    EXPECT_EQ(decoding.cutSegments(d, 0, 1234, segments), 1234);
    EXPECT_TRUE(segments.empty());
}

// Which token ranges the timestamp rules leave open after a history.
TEST(Decoding, TimestampRulesMaskTheRightTokens)
{
    const Tokenizer& t = english();
    const DecodingOptions options = quietOptions();
    ScriptedSource source(t, playing(t, [](int) { return std::vector<int>{}; }));
    Decoding decoding(t, options, source, "en");
    const int hello = words(t, " Hello").front();
    // Expected state after each history: whether text and end-of-text remain open, and the lowest
    // timestamp left open. Text is barred at the start and right after a lone closing timestamp;
    // timestamps are barred right after an opening one and after a pair; after text they must lie
    // strictly above the last one (0.02 after 0.00); after a closing 1.00 the same 1.00 stays open
    // so a pair can form.
    const struct {
        const char* name;
        std::vector<int> history;
        bool textOpen;
        bool endOpen;
        int firstOpenTimestamp;  // -1: no timestamp open
    } cases[] = {
        {"start", {}, false, false, ts(t, 0)},
        {"after an opening timestamp", {ts(t, 0)}, true, true, -1},
        {"after text", {ts(t, 0), hello}, true, true, ts(t, 0.02)},
        {"after a closing timestamp", {ts(t, 0), hello, ts(t, 1.0)}, false, true, ts(t, 1.0)},
        {"after a pair", {ts(t, 0), hello, ts(t, 1.0), ts(t, 1.0)}, true, true, -1},
    };
    for (const auto& c : cases) {
        // Text slightly favoured over any single timestamp, but far below
        // their sum only at the start (where text is masked anyway).
        std::vector<float> logits(std::size_t(t.vocabSize()), 0.0f);
        for (int i = 0; i < t.timestampBegin(); ++i)
            logits[std::size_t(i)] = 8.0f;
        // Works in place, writing minus infinity into every entry the rules close.
        decoding.applyRules(c.history, logits.data());
        const float inf = -std::numeric_limits<float>::infinity();
        // An entry counts as open when it is anything other than minus infinity.
        EXPECT_EQ(logits[std::size_t(hello)] != inf, c.textOpen) << c.name;
        EXPECT_EQ(logits[std::size_t(t.endOfText())] != inf, c.endOpen) << c.name;
        EXPECT_EQ(logits[std::size_t(t.noTimestamps())], inf) << c.name;
        EXPECT_EQ(logits[std::size_t(t.startOfTranscript())], inf) << c.name;
        int firstOpen = -1;
        for (int token = t.timestampBegin(); token < t.vocabSize(); ++token)
            if (logits[std::size_t(token)] != inf) {
                firstOpen = token;
                break;
            }
        EXPECT_EQ(firstOpen, c.firstOpenTimestamp) << c.name;
    }
}

// " Hello" at 3.0 beats each timestamp at 0.0, but e^3 is about 20, so once about twenty
// timestamps are open their summed probability exceeds it and text must be masked.
TEST(Decoding, TimestampsWinWhenTogetherLikelierThanAnyText)
{
    const Tokenizer& t = english();
    const DecodingOptions options = quietOptions();
    ScriptedSource source(t, playing(t, [](int) { return std::vector<int>{}; }));
    Decoding decoding(t, options, source, "en");
    const int hello = words(t, " Hello").front();
    // Each timestamp is less likely than " Hello", but all of them together are not.
    std::vector<float> logits(std::size_t(t.vocabSize()), -30.0f);
    logits[std::size_t(hello)] = 3.0f;
    for (int token = t.timestampBegin(); token < t.vocabSize(); ++token)
        logits[std::size_t(token)] = 0.0f;
    // One text token after an opening timestamp, so timestamps from 0.02 on are open, as in the
    // "after text" case above.
    const std::vector<int> history = {ts(t, 0), words(t, " a").front()};
    decoding.applyRules(history, logits.data());
    EXPECT_EQ(logits[std::size_t(hello)], -std::numeric_limits<float>::infinity());
}

// Each failing script keeps failing on every attempt, so all five fallbacks run and the segments
// kept come from the last attempt at 0.2 × 5 = 1.0; the confident script passes at temperature 0.
TEST(Decoding, FallsBackToHigherTemperaturesOnPoorText)
{
    const Tokenizer& t = english();
    const int word = words(t, " again").front();
    const struct {
        const char* name;
        Script script;
        int fallbacks;
    } cases[] = {
        {"confident varied text", playing(t, [&](int) { return join({{ts(t, 0)}, words(t, " The quick brown fox."), {ts(t, 2)}}); }), 0},
        {"unsure text (average log-probability)",
         {[&](int, const std::vector<int>& text) {
              if (text.empty())
                  return favour(t, {ts(t, 0)});
              // Six samples from flat logits, each about 1/vocabulary likely, drag the average
              // log-probability far down before end-of-text.
              return text.size() > 6 ? favour(t, {t.endOfText()}) : flat(t);
          },
          {}},
         5},
        {"repetition loop (compression ratio)",
         playing(t, [&](int) {
             std::vector<int> loop = {ts(t, 0)};
             // Eighty copies of one word compress very well, which pushes the compression ratio
             // over the threshold.
             loop.insert(loop.end(), 80, word);
             return loop;
         }),
         5},
        {"unsure first token",
         {[&](int, const std::vector<int>& text) {
              if (text.empty())
                  return favour(t, {ts(t, 0), ts(t, 0.02), ts(t, 0.04), ts(t, 0.06), ts(t, 0.08), ts(t, 0.1)});
              return text.size() == 1 ? favour(t, {word}) : favour(t, {t.endOfText()});
          },
          {}},
         5},
    };
    for (const auto& c : cases) {
        ScriptedSource source(t, c.script);
        auto result = transcribeFrames(t, quietOptions(), source, 400, "en");
        ASSERT_TRUE(result.ok()) << c.name;
        EXPECT_EQ(result.value().timings.fallbacks, c.fallbacks) << c.name;
        EXPECT_EQ(source.prefixes.size(), std::size_t(c.fallbacks + 1)) << c.name;
        ASSERT_FALSE(result.value().segments.empty()) << c.name;
        EXPECT_NEAR(result.value().segments[0].temperature, 0.2f * float(c.fallbacks), 1e-6) << c.name;
    }
}

// The sizes are those zlib produces at its default level; the first two
// texts sit next to the fallback threshold of 2.4, on the side only the real
// stream size gives (a fixed-code estimate puts each on the other side).
TEST(Decoding, CompressionRatioIsThatOfTheZlibStream)
{
    // The ratio is the text's length over its zlib size: " thank you" five times plus "." is 51
    // characters over 22 bytes, about 2.32, under 2.4; twenty " the" are 80 characters over 15
    // bytes, about 5.33; "a" is 1 over 9.
    const struct {
        const char* text;
        int size;
        bool aboveThreshold;
    } cases[] = {
        {" thank you thank you thank you thank you thank you.", 22, false},
        {" and then so I don't know so let's go let's go let's go I don't know I don't know let's go let's go I don't "
         "know and then and then let's go so so.",
         59, true},
        {" And so my fellow Americans, ask not what your country can do for you, ask what you can do for your country.",
         79, false},
        {" the the the the the the the the the the the the the the the the the the the the", 15, true},
        {"a", 9, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(zlibSize(c.text), c.size) << c.text;
        EXPECT_FLOAT_EQ(compressionRatio(c.text), float(std::string_view(c.text).size()) / float(c.size)) << c.text;
        EXPECT_EQ(compressionRatio(c.text) > 2.4f, c.aboveThreshold) << c.text;
    }
    // Empty text has a ratio of 0, not a division by the stream's size.
    EXPECT_EQ(compressionRatio(""), 0.0f);
}

TEST(Decoding, FallbackCanBeSwitchedOff)
{
    const Tokenizer& t = english();
    // Flat logits for four tokens after the opening timestamp, then end-of-text: poor enough to
    // fall back when fallback is allowed.
    Script unsure{[&](int, const std::vector<int>& text) {
                      return text.empty() ? favour(t, {ts(t, 0)}) : text.size() > 4 ? favour(t, {t.endOfText()}) : flat(t);
                  },
                  {}};
    DecodingOptions options = quietOptions();
    options.temperatureFallbackCount = 0;
    ScriptedSource source(t, unsure);
    auto result = transcribeFrames(t, options, source, 400, "en");
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.value().timings.fallbacks, 0);
    // The poor attempt is kept as it is, with its low average log-probability visible on the
    // segment.
    EXPECT_LT(result.value().segments.at(0).avgLogProb, -1.0f);
}

TEST(Decoding, SkipsWindowsThatHoldNoSpeech)
{
    const Tokenizer& t = english();
    // No-speech very likely; of the timestamps, 0.00 clearly first.
    auto silentStart = [&](int) {
        // No-speech at 14 against 12 for 0.00 and 0 elsewhere, so the start row reports silence as
        // likely.
        auto v = favour(t, {t.noSpeech()}, 14.0f, 0.0f);
        v[std::size_t(ts(t, 0))] = 12.0f;
        return v;
    };
    const struct {
        const char* name;
        Script script;
        bool skipped;
    } cases[] = {
        // Likely silence and unsure text: the window is dropped, without fallback.
        {"silence", {[&](int, const std::vector<int>& text) { return text.empty() ? favour(t, {ts(t, 0)}) : flat(t); }, silentStart}, true},
        // Likely silence but confident text: kept.
        {"confident despite silence", {playing(t, [&](int) { return join({{ts(t, 0)}, words(t, " Yes"), {ts(t, 1)}}); }).next, silentStart}, false},
    };
    for (const auto& c : cases) {
        DecodingOptions options = quietOptions();
        // Caps each attempt at 8 sampled tokens, which ends the flat script's text quickly.
        options.sampleLength = 8;
        ScriptedSource source(t, c.script);
        auto result = transcribeFrames(t, options, source, 400, "en");
        ASSERT_TRUE(result.ok()) << c.name;
        EXPECT_EQ(result.value().segments.empty(), c.skipped) << c.name;
        if (c.skipped)
            EXPECT_EQ(result.value().timings.fallbacks, 0) << c.name;
        else
            EXPECT_GT(result.value().segments[0].noSpeechProb, 0.6f) << c.name;
    }
}

TEST(Decoding, BuildsThePrefixFromPromptLanguageAndTask)
{
    const Tokenizer& en = english();
    const Tokenizer& ml = multilingual();
    const std::vector<int> prompt = words(en, " Wendle, Kubernetes");
    std::vector<int> longPrompt(300);
    for (int i = 0; i < 300; ++i)
        longPrompt[std::size_t(i)] = 1000 + i;
    const struct {
        const char* name;
        const Tokenizer* t;
        std::vector<int> prompt;
        std::string language;
        Task task;
        bool withoutTimestamps;
        std::vector<int> expected;
    } cases[] = {
        {"english", &en, {}, "en", Task::Transcribe, false, {en.startOfTranscript()}},
        {"english with prompt", &en, prompt, "en", Task::Transcribe, false,
         join({{en.previousText()}, prompt, {en.startOfTranscript()}})},
        {"multilingual german", &ml, {}, "de", Task::Transcribe, false,
         {ml.startOfTranscript(), *ml.languageToken("de"), ml.transcribe()}},
        {"multilingual translate without timestamps", &ml, {}, "fr", Task::Translate, true,
         {ml.startOfTranscript(), *ml.languageToken("fr"), ml.translate(), ml.noTimestamps()}},
        // Only the last 223 prompt tokens fit in half the context.
        {"long prompt", &en, longPrompt, "en", Task::Transcribe, false,
         join({{en.previousText()}, std::vector<int>(longPrompt.end() - 223, longPrompt.end()), {en.startOfTranscript()}})},
    };
    for (const auto& c : cases) {
        DecodingOptions options = quietOptions();
        options.promptTokens = c.prompt;
        options.task = c.task;
        options.withoutTimestamps = c.withoutTimestamps;
        ScriptedSource source(*c.t, playing(*c.t, [&](int) { return std::vector<int>{}; }));
        Decoding decoding(*c.t, options, source, c.language);
        EXPECT_EQ(decoding.prefix(), c.expected) << c.name;
    }
}

TEST(Decoding, DetectsTheLanguageOnlyWhenAskedAndAble)
{
    const Tokenizer& ml = multilingual();
    const int german = *ml.languageToken("de");
    const std::vector<int> plan = join({{ts(ml, 0)}, words(ml, " Hallo"), {ts(ml, 1)}});
    Script script = playing(ml, [&](int) { return plan; });
    // German beats English by a hair.
    script.atStart = [&](int) {
        auto v = favour(ml, {german, *ml.languageToken("en")}, 5.0f, 0.0f);
        v[std::size_t(german)] += 0.5f;
        return v;
    };
    ScriptedSource source(ml, script);
    // An empty language asks for detection; the first prefix is the bare start-of-transcript used
    // to pick it, and the second is the transcription prefix built from the pick.
    auto result = transcribeFrames(ml, quietOptions(), source, 300, "");
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.value().language, "de");
    ASSERT_GE(source.prefixes.size(), 2u);
    EXPECT_EQ(source.prefixes[0], std::vector<int>{ml.startOfTranscript()});
    EXPECT_EQ(source.prefixes[1], (std::vector<int>{ml.startOfTranscript(), german, ml.transcribe()}));
}

TEST(Decoding, WithoutTimestampsGivesOneSegmentPerWindow)
{
    const Tokenizer& t = english();
    DecodingOptions options = quietOptions();
    options.withoutTimestamps = true;
    // The script would love a timestamp; it must never be taken.
    Script script{[&](int, const std::vector<int>& text) {
                      // The timestamp at 20 is masked without timestamps, so " la" at 10 wins for
                      // three tokens and end-of-text after that.
                      auto v = favour(t, {ts(t, 1.0)}, 20.0f);
                      v[std::size_t(text.size() < 3 ? words(t, " la").front() : t.endOfText())] = 10.0f;
                      return v;
                  },
                  {}};
    ScriptedSource source(t, script);
    // 3500 frames make one full window and one of 500 frames, each becoming a single segment
    // spanning it: 0 to 30 s and 30 to 35 s.
    auto result = transcribeFrames(t, options, source, 3500, "en");
    ASSERT_TRUE(result.ok());
    ASSERT_EQ(result.value().segments.size(), 2u);
    EXPECT_EQ(result.value().segments[0].tokens, std::vector<int>(3, words(t, " la").front()));
    EXPECT_FLOAT_EQ(result.value().segments[0].end, 30.0f);
    EXPECT_FLOAT_EQ(result.value().segments[1].start, 30.0f);
    EXPECT_FLOAT_EQ(result.value().segments[1].end, 35.0f);
}

TEST(Decoding, StopsAtTheSampleLength)
{
    const Tokenizer& t = english();
    const int la = words(t, " la").front();
    Script endless{[&](int, const std::vector<int>& text) { return favour(t, {text.empty() ? ts(t, 0) : la}); }, {}};
    DecodingOptions options = quietOptions();
    options.sampleLength = 17;
    // Without a compression-ratio threshold the endless " la" loop never falls back, so only the
    // sample length ends it.
    options.compressionRatioThreshold.reset();
    ScriptedSource source(t, endless);
    auto result = transcribeFrames(t, options, source, 100, "en");
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.value().timings.decodedTokens, 17);
}

TEST(Decoding, ALongPromptAndFullSampleLengthStayWithinTheTextContext)
{
    const Tokenizer& t = english();
    const int la = words(t, " la").front();
    // Never offers end-of-text, so the text context alone bounds the sampling.
    Script endless{[&](int, const std::vector<int>&) { return favour(t, {la}); }, {}};
    DecodingOptions options = quietOptions();
    options.promptTokens.assign(400, la);  // keeps 223 of them
    options.withoutTimestamps = true;
    options.compressionRatioThreshold.reset();
    ScriptedSource source(t, endless);
    auto result = transcribeFrames(t, options, source, 100, "en");
    ASSERT_TRUE(result.ok());
    // previous-text token, 223 prompt tokens, start and no-timestamps tokens
    // leave room for 223 sampled tokens (the last one is never fed back), one
    // fewer than a window may sample.
    EXPECT_EQ(source.prefixes.at(0).size(), 226u);
    EXPECT_EQ(result.value().timings.decodedTokens, 223);
    // The source's length reached 448: the prefix plus the 222 fed-back tokens.
    EXPECT_EQ(source.room(), 0);
}

TEST(Decoding, CancelStopsBetweenTokens)
{
    const Tokenizer& t = english();
    std::atomic<bool> cancel{false};
    Script script{[&](int, const std::vector<int>& text) {
                      // Set while the fourth token is asked for, so decoding has to notice the
                      // flag between tokens, inside the first window.
                      if (text.size() == 3)
                          cancel = true;
                      return favour(t, {text.empty() ? ts(t, 0) : words(t, " la").front()});
                  },
                  {}};
    DecodingOptions options = quietOptions();
    options.cancel = &cancel;
    ScriptedSource source(t, script);
    // 9000 frames would make three windows, but the cancellation ends the run inside the first,
    // with a Cancelled error instead of a partial result.
    auto result = transcribeFrames(t, options, source, 9000, "en");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, WhisperError::Kind::Cancelled);
    EXPECT_EQ(source.windows.size(), 1u);
}

}  // namespace
