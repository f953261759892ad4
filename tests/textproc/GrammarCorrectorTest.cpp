/*
 * Tests the grammar stage in two layers. The first is a pure filler and stutter remover. The
 * second is the `correct` coroutine, which returns the text at once when disabled or empty,
 * otherwise runs a checker (the real library or an `Options::library` hook) on the cleaned text,
 * and falls back to the cleaned text when the checker is slow. Timings go to the WendleLog file,
 * and `logText` reads the whole file back, so log counts include every earlier call in the same
 * run.
 */
#include "textproc/GrammarCorrector.h"

#include "QtPrinters.h"
#include "base/WendleLog.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace {

// If the file cannot be opened, readAll yields nothing, and the log checks see empty text.
QString logText()
{
    QFile file(WendleLog::path());
    file.open(QIODevice::ReadOnly);
    return QString::fromUtf8(file.readAll());
}

TEST(GrammarCorrector, RemovesFillersAndStutters)
{
    // Fillers are removed only as whole words: "umbrella", "uh-huh" and "um" attached to "?" or
    // "," stay. Repeats must match case, so "The the" stays. A triple loses one copy. Runs of
    // spaces and line breaks become one space.
    const std::pair<QString, QString> cases[] = {
        {"Um, I think the the plan works.", "I think the plan works."},
        {"I um I think", "I think"},
        {"UH HUH, sounds good", "sounds good"},
        {"uh-huh and umbrella", "uh-huh and umbrella"},
        {"um? so,um", "um? so,um"},
        {"The the", "The the"},
        {"the the the", "the the"},
        {"4 4", "4"},
        {"the theory", "the theory"},
        {"Line one.\n\nLine two.", "Line one. Line two."},
        {"um uh er ah", ""},
        {QString::fromUtf8("caf\u00e9 caf\u00e9 ok"), QString::fromUtf8("caf\u00e9 ok")},
        {"  spaced   out  ", "spaced out"},
        {"well er. fine", "well fine"},
    };
    for (const auto& [input, output] : cases)
        EXPECT_EQ(GrammarCorrector::removeFillersAndStutters(input), output) << input.toStdString();
}

TEST(GrammarCorrector, DisabledOrEmptyTextComesBackWithoutAnyCall)
{
    std::atomic_int calls = 0;
    GrammarCorrector::Options options;
    // This hook counts calls, so the test can prove that the checker never ran.
    options.library = [&](const QString& text) {
        ++calls;
        return text;
    };
    // With the enabled flag false, even fillers and repeats are left in place.
    EXPECT_EQ(QCoro::waitFor(GrammarCorrector::correct("um the the plan", false, options)), "um the the plan");
    EXPECT_EQ(QCoro::waitFor(GrammarCorrector::correct("", true, options)), "");
    EXPECT_EQ(calls.load(), 0);
}

TEST(GrammarCorrector, RunsTheCheckerOnTheCleanedText)
{
    // The default options use the real checker, which capitalises "i", the first word and "monday"
    // after cleaning.
    EXPECT_EQ(QCoro::waitFor(GrammarCorrector::correct("Um, i think the the plan works on monday.", true)),
              "I think the plan works on Monday.");
    // Only fillers: the checker still runs, on the empty text.
    std::atomic_int calls = 0;
    GrammarCorrector::Options options;
    options.library = [&](const QString& text) {
        ++calls;
        return GrammarCorrector::correctWithLibrary(text);
    };
    // "um, uh." cleans to empty, yet the hook is still called exactly once.
    EXPECT_EQ(QCoro::waitFor(GrammarCorrector::correct("um, uh.", true, options)), "");
    EXPECT_EQ(calls.load(), 1);
    // One line comes from the earlier default call and one from this one. The 33 in the next check
    // is the length of the cleaned first input, not of the 41-character original.
    EXPECT_TRUE(wendle::test::waitUntil([] { return logText().count("WendleGrammar correction took ") == 2; }));
    EXPECT_TRUE(logText().contains(QRegularExpression("WendleGrammar correction took \\d+ms for 33 chars")));
}

TEST(GrammarCorrector, SlowCheckerFallsBackToTheCleanedTextAndIsLoggedLate)
{
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    GrammarCorrector::Options options;
    // After 20 ms `correct` stops waiting. The hook then stays blocked on the shared future until
    // the test releases it.
    options.fallbackAfter = std::chrono::milliseconds(20);
    options.library = [released](const QString& text) {
        released.wait();
        return text + " (late)";
    };
    // The result is the cleaned text, without the " (late)" suffix, and no timing line exists yet.
    EXPECT_EQ(QCoro::waitFor(GrammarCorrector::correct("uh the the result", true, options)), "the result");
    EXPECT_FALSE(logText().contains("correction took"));
    // Releasing the future lets the blocked checker finish, and the late result is then only
    // logged.
    release.set_value();
    EXPECT_TRUE(wendle::test::waitUntil([] { return logText().contains("WendleGrammar correction took "); }));
}

TEST(GrammarCorrector, ConcurrentCorrectionsKeepTheirOwnResults)
{
    // All six tasks start before any is awaited, so they overlap. Each must still return its own
    // number.
    std::vector<QCoro::Task<QString>> tasks;
    for (int i = 0; i < 6; ++i)
        tasks.push_back(GrammarCorrector::correct(QStringLiteral("um item %1 is done").arg(i), true));
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(QCoro::waitFor(tasks[i]), QStringLiteral("Item %1 is done").arg(i));
}

TEST(GrammarCorrector, CheckerKeepsTextItCannotPass)
{
    // A NUL cannot cross the C interface: the text comes back as it was.
    const QString withNul = QStringLiteral("a") + QChar(0) + QStringLiteral("b");
    // correctWithLibrary returns text containing a NUL unchanged.
    EXPECT_EQ(GrammarCorrector::correctWithLibrary(withNul), withNul);
}

TEST(GrammarCorrector, WarmUpLogsOnce)
{
    // warmUp runs in the background. The completion line must appear exactly once in the whole
    // log.
    GrammarCorrector::warmUp();
    EXPECT_TRUE(wendle::test::waitUntil([] { return logText().contains("WendleGrammar warm-up completed in "); }));
    EXPECT_EQ(logText().count("warm-up completed"), 1);
    EXPECT_TRUE(logText().contains(QRegularExpression("warm-up completed in \\d+ms")));
}

}  // namespace
