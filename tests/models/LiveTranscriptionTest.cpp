/*
 * Drives ModelManager's live transcription through ManagerFixture's fake Whisper and cloud models,
 * checking silence skipping, text cleaning, language fallback, a retry without prompt tokens,
 * cloud routing, dictionary tokenization and error passing. Each fake Whisper model records every
 * decoding it is asked for, and the analytics stub keeps the events sent, so tests assert on both
 * after a call. A last test checks that an off-thread result is moved out to the caller and never
 * copied.
 */
#include "models/support/ManagerFixture.h"

#include "base/WendleLog.h"
#include "models/OffThreadResult.h"

#include <QFile>

#include <stdexcept>
#include <vector>

using namespace wendle::test;

namespace {

class LiveTranscription : public ManagerFixture {
protected:
    // Waits for the live call, keeps its error in lastError, and returns its text, or an empty
    // string when there is none.
    QString transcribe(AudioSamples audio, std::optional<QString> language = std::nullopt,
                       std::optional<PromptTokens> tokens = std::nullopt)
    {
        const auto outcome = finish(manager().transcribeLive(std::move(audio), language, tokens));
        lastError = outcome.error;
        return outcome.value.value_or(QString());
    }
    static QString logText()
    {
        QFile file(WendleLog::path());
        // An empty string when the log cannot be opened, so contains() checks then fail rather
        // than crash.
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    QString lastError;
};

TEST_F(LiveTranscription, SilenceIsSkippedEvenWithNothingLoaded)
{
    // Samples of one constant level have an RMS equal to that level. Silence is skipped before any
    // model is consulted: empty audio and 0.0019 are skipped without an error, while 0.002 reaches
    // the manager and fails for lack of a model.
    struct Case {
        AudioSamples audio;
        bool silent;
    } cases[] = {
        {{}, true},
        {AudioSamples(16000, 0.0019f), true},
        {AudioSamples(16000, 0.002f), false},
    };
    for (const Case& c : cases) {
        const QString text = transcribe(c.audio);
        EXPECT_TRUE(text.isEmpty());
        EXPECT_EQ(lastError.isEmpty(), c.silent) << lastError.toStdString();
        if (!c.silent) {
            EXPECT_EQ(lastError, "No model is currently loaded");
        }
    }
    EXPECT_TRUE(logText().contains("Audio below silence threshold (rms=0.0019) — skipping transcription"));
    EXPECT_FALSE(manager().liveDictationWaiting());
}

TEST_F(LiveTranscription, WhisperTextIsCleanedAndTheFlagsAreCleared)
{
    // The fake answers with two segments carrying Whisper's markers; the result has the markers
    // and the leading space removed.
    auto model = loadWhisper("whisper-small.en", [](const AudioSamples&, const WhisperDecoding&) {
        return resultOf({"<|startoftranscript|> And so my fellow", " Americans.<|endoftext|>"});
    });
    EXPECT_EQ(transcribe(speechLike()), "And so my fellow Americans.");
    EXPECT_FALSE(manager().liveDictationWaiting());
    // The raw text is logged whole, before any cleaning.
    EXPECT_TRUE(logText().contains("Raw transcription: \"<|startoftranscript|> And so my fellow Americans.<|endoftext|>\""));
}

TEST_F(LiveTranscription, LanguageIsDetectedForAutoAndForCodesTheModelRejects)
{
    auto english = loadWhisper("whisper-small.en");
    // No language and "auto" both decode with no language set, so the model detects it. "en"
    // passes through, while "de" is not supported by the English-only model and falls back to
    // detection.
    struct Case {
        std::optional<QString> language;
        std::optional<QString> decoded;
    } cases[] = {
        {std::nullopt, std::nullopt},
        {QString("auto"), std::nullopt},
        {QString("en"), QString("en")},
        {QString("de"), std::nullopt},
    };
    for (const Case& c : cases)
        transcribe(speechLike(), c.language);
    const QList<WhisperDecoding> seen = english->decodings();
    ASSERT_EQ(seen.size(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(seen[i].language, cases[i].decoded) << i;
    EXPECT_TRUE(logText().contains("Model whisper-small.en doesn't support de, falling back to auto-detect"));

    // A multilingual model keeps the code that the English model refused.
    auto multilingual = loadWhisper("whisper-large-v3");
    transcribe(speechLike(), QString("de"));
    EXPECT_EQ(multilingual->decodings().last().language, QString("de"));
}

TEST_F(LiveTranscription, PromptTokensAreDroppedOnARetryWhenTheFirstPassLostSpeech)
{
    // First pass (with tokens) answers `first`, the retry `retry`.
    struct Case {
        QStringList first;
        QStringList retry;
        std::optional<PromptTokens> tokens;
        QString expected;
        int passes;
        std::optional<bool> retrySucceeded;  // nothing: no event
    } cases[] = {
        {{" Hello"}, {" ignored"}, PromptTokens{1, 2}, "Hello", 1, std::nullopt},
        {{""}, {" Recovered text"}, PromptTokens{1, 2}, "Recovered text", 2, true},
        {{" abc"}, {" xyz"}, PromptTokens{1}, "abc", 1, std::nullopt},
        {{" One", "[BLANK_AUDIO]", " three"}, {" One two three"}, PromptTokens{1}, "One two three", 2, true},
        {{" One", "[BLANK_AUDIO]", " four"}, {" One fou"}, PromptTokens{1}, "One four", 2, false},
        {{""}, {""}, PromptTokens{1}, "", 2, false},
        {{""}, {" never asked"}, PromptTokens{}, "", 1, false},
        {{""}, {" never asked"}, std::nullopt, "", 1, false},
    };
    // A retry happens only with non-empty tokens after a first pass that lost speech, meaning
    // empty text or a [BLANK_AUDIO] mark. The retry's text is used when it holds more; otherwise
    // the first pass is kept, as with "One fou" against "One four". Without tokens, an empty pass
    // is not retried, but the empty event is still sent.
    for (const Case& c : cases) {
        analytics.events.clear();
        int pass = 0;
        // A new fake is loaded for each case; `pass` sends the first decoding to `first` and any
        // later one to `retry`.
        auto model = loadWhisper("whisper-small.en", [&](const AudioSamples&, const WhisperDecoding&) {
            return resultOf(pass++ == 0 ? c.first : c.retry);
        });
        EXPECT_EQ(transcribe(speechLike(), QString("en"), c.tokens), c.expected) << c.expected.toStdString();
        ASSERT_EQ(model->decodings().size(), c.passes) << c.expected.toStdString();
        // Only the first pass carries the caller's tokens; a retry is decoded without any.
        EXPECT_EQ(model->decodings().first().promptTokens, c.tokens);
        if (c.passes == 2) {
            EXPECT_FALSE(model->decodings().last().promptTokens);
        }
        const QList<QVariantMap> empty = analytics.named("transcription_empty");
        if (!c.retrySucceeded) {
            EXPECT_TRUE(empty.isEmpty()) << c.expected.toStdString();
            continue;
        }
        ASSERT_EQ(empty.size(), 1) << c.expected.toStdString();
        // With one pass, both flags are false, including for the cases given no tokens or an empty
        // list.
        const bool retried = c.passes == 2;
        EXPECT_EQ(empty[0].value("had_prompt_tokens").toBool(), retried);
        EXPECT_EQ(empty[0].value("retried_without_tokens").toBool(), retried);
        EXPECT_EQ(empty[0].value("retry_succeeded").toBool(), *c.retrySucceeded);
        EXPECT_EQ(empty[0].value("model").toString(), "whisper-small.en");
        EXPECT_EQ(empty[0].value("language").toString(), "en");
        // 1.0 second is the length of speechLike()'s audio as reported in the event.
        EXPECT_DOUBLE_EQ(empty[0].value("duration_seconds").toDouble(), 1.0);
    }
}

TEST_F(LiveTranscription, CloudModelsGoToTheCloudClientWithTheCallersLanguage)
{
    loadCloud("openai-gpt-transcribe", CloudTranscriptionProvider::openAI);
    cloud->reply = "  spoken words \n";
    // Cloud text comes back without cleaning, and the prompt tokens do not stop the call.
    EXPECT_EQ(transcribe(speechLike(), QString("en"), PromptTokens{5}), "  spoken words \n");
    EXPECT_EQ(cloud->calls, QStringList{"openai-gpt-transcribe"});
    EXPECT_TRUE(analytics.named("transcription_empty").isEmpty());

    // A reply of only whitespace counts as empty. With no language given, the event says "auto",
    // and a cloud model is never retried.
    cloud->reply = " \n";
    transcribe(speechLike());
    const auto empty = analytics.named("transcription_empty");
    ASSERT_EQ(empty.size(), 1);
    EXPECT_EQ(empty[0].value("language").toString(), "auto");
    EXPECT_FALSE(empty[0].value("retried_without_tokens").toBool());
}

TEST_F(LiveTranscription, DictionaryBecomesAtMostOneHundredElevenOrdinaryTokens)
{
    PersonalDictionary dictionary;
    // Nothing comes back without a loaded model, for an empty dictionary, or when the model has no
    // tokenizer.
    EXPECT_FALSE(manager().tokenizeDictionary(dictionary));  // nothing loaded
    dictionary.entries.append(PersonalDictionaryEntry::create("Wendle"));
    EXPECT_FALSE(manager().tokenizeDictionary(dictionary));

    auto model = loadWhisper();
    EXPECT_FALSE(manager().tokenizeDictionary(PersonalDictionary{}));
    model->encoded = std::nullopt;  // no tokenizer
    EXPECT_FALSE(manager().tokenizeDictionary(dictionary));

    // Ids 50257 and 50300 are dropped, and the ordinary ids 11, 12 and 13 are kept in order.
    model->encoded = QList<int>{11, 50257, 12, 50300, 13};
    EXPECT_EQ(manager().tokenizeDictionary(dictionary), (PromptTokens{11, 12, 13}));

    // Ids 0 to 149 are cut to the first 111, so the last one kept is 110.
    QList<int> many;
    for (int i = 0; i < 150; ++i)
        many.append(i);
    model->encoded = many;
    const auto tokens = manager().tokenizeDictionary(dictionary);
    ASSERT_TRUE(tokens);
    EXPECT_EQ(tokens->size(), 111);
    EXPECT_EQ(tokens->last(), 110);
    EXPECT_TRUE(logText().contains("Dictionary prompt tokens (150) exceed limit (111), truncating"));
}

TEST_F(LiveTranscription, EngineErrorsPassThroughAndClearTheFlag)
{
    // A WhisperFailure thrown by the engine becomes the call's error text.
    loadWhisper("whisper-small.en", [](const AudioSamples&, const WhisperDecoding&) -> QList<WhisperResult> {
        throw WhisperFailure(WhisperFailure::Kind::invalidArgument, "decoder exploded");
    });
    transcribe(speechLike());
    EXPECT_EQ(lastError, "decoder exploded");
    EXPECT_FALSE(manager().liveDictationWaiting());
}

// What awaiting an off-thread result does: the future hands out a copy of
// its result and keeps its own. Neither may copy what the work made (an
// hour of samples is 230 MB), and the value taken is the one made.
TEST(OffThreadResultTest, TheValueIsMovedOutNeverCopied)
{
    // Every copy construction raises the shared counter, and copy assignment is deleted, so any
    // copy of the value is either counted or fails to compile.
    struct Counted {
        std::vector<float> samples;
        int* copies = nullptr;
        Counted(std::vector<float> s, int* c) : samples(std::move(s)), copies(c) {}
        Counted(const Counted& other) : samples(other.samples), copies(other.copies) { ++*copies; }
        Counted(Counted&&) = default;
        Counted& operator=(const Counted&) = delete;
        Counted& operator=(Counted&&) = default;
    };
    int copies = 0;
    const float* made = nullptr;
    // `made` records the buffer address inside the worker, so the same address after take() shows
    // the samples were moved out.
    QFuture<OffThreadResult<Counted>> work = runOffThread([&copies, &made] {
        Counted value(std::vector<float>(1000, 0.5f), &copies);
        made = value.samples.data();
        return value;
    });
    work.waitForFinished();
    // The future's result() hands out an OffThreadResult, and the Counted inside it must still
    // show zero copies.
    OffThreadResult<Counted> awaited = work.result();
    const Counted taken = awaited.take();
    EXPECT_EQ(copies, 0);
    EXPECT_EQ(taken.samples.data(), made);
    EXPECT_EQ(taken.samples.size(), 1000u);

    // An error made off the thread comes back with the result.
    QFuture<OffThreadResult<int>> failing = runOffThread([]() -> int { throw std::runtime_error("no"); });
    failing.waitForFinished();
    OffThreadResult<int> failed = failing.result();
    EXPECT_THROW(failed.take(), std::runtime_error);
}

}  // namespace
