// The formatting stage with a scripted provider (none ships) and a sink that
// records every report.
#include "textproc/FormattingService.h"

#include "QtPrinters.h"
#include "support/TestSupport.h"

#include <QCoroTimer>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Each telemetry callback becomes one space-separated string, so a test can compare the whole
// event list at once. The duration arguments are dropped so that the strings stay the same from
// run to run.
struct RecordingSink : FormattingTelemetrySink {
    QStringList events;
    void invoked(const QString& kind, const std::optional<QString>& language, const std::optional<QString>& providerId,
                 qsizetype inputLen) override
    {
        // A missing language prints as "unknown" and a missing provider as "none". For example, a
        // live call on "hello there" in "en" records "invoked live en scripted 11".
        events << QStringLiteral("invoked %1 %2 %3 %4")
                      .arg(kind, language.value_or("unknown"), providerId.value_or("none"))
                      .arg(inputLen);
    }
    void skipped(const QString& reason, qint64) override { events << "skipped " + reason; }
    void failed(const QString& errorKind, qint64, qsizetype inputLen) override
    {
        events << QStringLiteral("failed %1 %2").arg(errorKind).arg(inputLen);
    }
    void rejected(const QString& reason, qint64, qsizetype inputLen, qsizetype outputLen) override
    {
        events << QStringLiteral("rejected %1 %2 %3").arg(reason).arg(inputLen).arg(outputLen);
    }
    void completed(qint64, qsizetype inputLen, qsizetype outputLen, bool changed) override
    {
        // The changed flag prints as 1 or 0, as the expected strings such as "completed 11 11 0"
        // show.
        events << QStringLiteral("completed %1 %2 %3").arg(inputLen).arg(outputLen).arg(changed);
    }
};

// Answers with a fixed text, throws, or waits until cancelled.
struct ScriptedProvider : FormattingProvider {
    // Answer returns `answer`, Throw raises a plain exception, and WaitForCancel loops until the
    // service sets the cancellation flag.
    enum class Mode { Answer, Throw, WaitForCancel };
    Mode mode = Mode::Answer;
    QString answer;
    bool available = true;
    // This stays unset by default. Setting it to {"en"} makes a "de" request end as "skipped
    // language".
    std::optional<QSet<QString>> languages;
    // This counts every format call, prewarm calls included. The prewarm test waits on it.
    int calls = 0;
    // The flag is kept after the call ends, so a test can check that the service set it.
    FormattingCancellation lastCancellation;

    QString id() const override { return "scripted"; }
    QString displayName() const override { return "Scripted"; }
    bool isAvailable() const override { return available; }
    std::optional<QSet<QString>> supportedLanguages() const override { return languages; }
    QCoro::Task<QString> format(QString text, std::optional<QString>, FormattingCancellation cancellation) override
    {
        ++calls;
        // The flag is stored before any throw, so the timeout test can still inspect it after the
        // provider gives up.
        lastCancellation = cancellation;
        if (mode == Mode::Throw)
            throw std::runtime_error("provider failed");
        if (mode == Mode::WaitForCancel) {
            // Each pass waits on a 1 ms timer instead of spinning, so the event loop keeps running
            // and the service's timeout gets a chance to set the flag.
            while (!cancellation->load()) {
                QTimer tick;
                tick.start(1);
                co_await tick;
            }
            throw FormattingCancelled();
        }
        // A null answer echoes the input. A Fixture left alone therefore acts as a provider that
        // changes nothing, which ends as "completed n n 0".
        co_return answer.isNull() ? text : answer;
    }
};

// isEnabled captures `this`, so flipping `enabled` takes effect on the next call. It also means a
// Fixture must stay where it was built.
struct Fixture {
    std::shared_ptr<ScriptedProvider> provider = std::make_shared<ScriptedProvider>();
    std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
    bool enabled = true;
    std::unique_ptr<FormattingService> service;

    // One timeout covers the live, note and prewarm kinds. The 10 s default is long enough that
    // only the 5 ms fixture ever times out.
    explicit Fixture(std::chrono::milliseconds timeout = std::chrono::milliseconds(10000))
    {
        FormattingService::Options options;
        options.provider = provider;
        options.telemetry = sink;
        options.isEnabled = [this] { return enabled; };
        options.liveTimeout = timeout;
        options.noteTimeout = timeout;
        options.prewarmTimeout = timeout;
        service = std::make_unique<FormattingService>(options);
    }

    QString format(const QString& text, std::optional<QString> language = std::nullopt,
                   FormattingKind kind = FormattingKind::live)
    {
        // waitFor blocks until the coroutine finishes, running the event loop meanwhile. That is
        // what lets the provider's timers fire.
        return QCoro::waitFor(service->format(text, language, kind));
    }
};

TEST(FormattingService, WithoutProviderOrEnabledTextComesBackSilently)
{
    // The shared service is expected to return the text unchanged.
    EXPECT_EQ(QCoro::waitFor(FormattingService::shared().format("any text", "en", FormattingKind::live)), "any text");

    Fixture f;
    f.provider->answer = "Changed text here";
    // While disabled, the provider's answer is never used. The calls and events checks below
    // confirm that the provider was not called and nothing was reported.
    f.enabled = false;
    EXPECT_EQ(f.format("some words here"), "some words here");
    f.enabled = true;
    // Whitespace-only input also returns without a provider call or an event, even when the
    // service is enabled.
    EXPECT_EQ(f.format(" \n\t "), " \n\t ");
    EXPECT_TRUE(f.sink->events.isEmpty());
    EXPECT_EQ(f.provider->calls, 0);

    // With no provider in the options, a note request hands the text back and reports nothing.
    FormattingService::Options noProvider;
    noProvider.telemetry = f.sink;
    noProvider.isEnabled = [] { return true; };
    FormattingService bare(noProvider);
    EXPECT_EQ(QCoro::waitFor(bare.format("text", std::nullopt, FormattingKind::note)), "text");
    EXPECT_TRUE(f.sink->events.isEmpty());
}

TEST(FormattingService, SkipsUnavailableProviderAndUnsupportedLanguage)
{
    Fixture f;
    f.provider->available = false;
    EXPECT_EQ(f.format("hello there", "en"), "hello there");
    // An unavailable provider is still reported as invoked first, with 11 being the length of
    // "hello there", and then as skipped.
    EXPECT_EQ(f.sink->events, (QStringList{"invoked live en scripted 11", "skipped unavailable"}));

    f.sink->events.clear();
    f.provider->available = true;
    // The input "hallo da" has 8 characters. The provider supports only "en", so the "de" request
    // is skipped for its language.
    f.provider->languages = QSet<QString>{"en"};
    EXPECT_EQ(f.format("hallo da", "de", FormattingKind::note), "hallo da");
    EXPECT_EQ(f.sink->events, (QStringList{"invoked note de scripted 8", "skipped language"}));

    // No language at all skips the language test.
    f.sink->events.clear();
    EXPECT_EQ(f.format("hello there"), "hello there");
    // The provider echoes the text, so the lengths match and changed is 0.
    EXPECT_EQ(f.sink->events.last(), "completed 11 11 0");
}

TEST(FormattingService, ProviderFailuresGiveBackTheInput)
{
    Fixture thrower;
    thrower.provider->mode = ScriptedProvider::Mode::Throw;
    EXPECT_EQ(thrower.format("some words"), "some words");
    // A thrown exception is reported with the kind "throw" and the input length, 10 for "some
    // words".
    EXPECT_EQ(thrower.sink->events.last(), "failed throw 10");

    // The 5 ms timeout expires while the provider waits. The result is the input, a "failed
    // timeout" event, and the provider's cancellation flag left set.
    Fixture slow(std::chrono::milliseconds(5));
    slow.provider->mode = ScriptedProvider::Mode::WaitForCancel;
    EXPECT_EQ(slow.format("some words"), "some words");
    EXPECT_EQ(slow.sink->events.last(), "failed timeout 10");
    ASSERT_TRUE(slow.provider->lastCancellation);
    EXPECT_TRUE(slow.provider->lastCancellation->load()) << "the provider's call is cancelled";
}

// Each case names the first check expected to fire. In the first, "So" and "today" add content. In
// the second, three of four words are dropped. The third is all capitals. The fourth and fifth
// inputs differ by one character yet get opposite results, so together they pin the length rule.
// In "dont stop" the added apostrophe, capital and full stop are all accepted.
TEST(FormattingService, DriftChecksRejectInOrder)
{
    struct Case {
        QString input;
        QString output;
        QString event;
        QString result;
    };
    const Case cases[] = {
        {"um so we meet at noon", "So, we meet at noon today.", "rejected content_addition 21 26", "um so we meet at noon"},
        {"alpha beta gamma delta", "alpha", "rejected content_drift 22 5", "alpha beta gamma delta"},
        {"this is very important", "THIS IS VERY IMPORTANT.", "rejected case_drift 22 23", "this is very important"},
        {"abcdefghijkl", "abcdefghijkl abcdefghijkl", "rejected length_drift 12 25", "abcdefghijkl"},
        {"abcdefghijk", "abcdefghijk abcdefghijk!!", "completed 11 25 1", "abcdefghijk abcdefghijk!!"},
        {"dont stop", "Don't stop.", "completed 9 11 1", "Don't stop."},
        {"same text", "same text", "completed 9 9 0", "same text"},
    };
    for (const Case& c : cases) {
        // A fresh Fixture for each case means `events.last()` can only be this case's event.
        Fixture f;
        f.provider->answer = c.output;
        EXPECT_EQ(f.format(c.input), c.result) << c.input.toStdString();
        EXPECT_EQ(f.sink->events.last(), c.event) << c.input.toStdString();
    }
}

TEST(FormattingService, TextMeasures)
{
    // As expected here, tokens are lowercased, both kinds of apostrophe are dropped ("Don’t"
    // becomes "dont", "it's" becomes "its"), "go-kart" yields only "kart", and "42", "a", "go" and
    // "ok" yield nothing.
    EXPECT_EQ(FormattingService::contentTokens(QString::fromUtf8("Don\u2019t stop, it's a go-kart 42 ok")),
              (QSet<QString>{"dont", "stop", "its", "kart"}));
    // Neither "a" nor "b" yields a token, and the ratio is then 1.0. For "alpha beta" against
    // "alpha", one of the two input tokens is kept, giving 0.5.
    EXPECT_DOUBLE_EQ(FormattingService::contentPreservationRatio("a b", "x"), 1.0);
    EXPECT_DOUBLE_EQ(FormattingService::contentPreservationRatio("alpha beta", "alpha"), 0.5);
    // Coverage looks at the second text: one of its two tokens, "alpha", appears in the first,
    // giving 0.5.
    EXPECT_DOUBLE_EQ(FormattingService::contentCoverageRatio("alpha", "alpha beta"), 0.5);
    // Expected values are 0 for seven capitals alone and 0.5 for four capitals out of eight
    // letters.
    EXPECT_DOUBLE_EQ(FormattingService::uppercaseRatio("ABCDEFG"), 0.0);
    EXPECT_DOUBLE_EQ(FormattingService::uppercaseRatio("ABCDefgh"), 0.5);
}

TEST(FormattingService, PrewarmCallsProviderAndANewOneCancelsTheOld)
{
    Fixture f;
    f.provider->mode = ScriptedProvider::Mode::WaitForCancel;
    // prewarm returns without waiting, so the test polls until the provider has actually been
    // entered.
    f.service->prewarm();
    ASSERT_TRUE(wendle::test::waitUntil([&] { return f.provider->calls == 1; }));
    const FormattingCancellation first = f.provider->lastCancellation;
    // A second prewarm must set the first call's flag at once. The check comes before the new call
    // is seen to start.
    f.service->prewarm();
    EXPECT_TRUE(first->load());
    ASSERT_TRUE(wendle::test::waitUntil([&] { return f.provider->calls == 2; }));
    // Warm-ups emit no telemetry at all, neither invoked nor completed.
    EXPECT_TRUE(f.sink->events.isEmpty()) << "warm-ups report nothing";
}

}  // namespace
