// The small parts every request goes through: the endpoint table, the real
// clock's cancellable wait and the job polling loop on its own.

#include "CloudTestSupport.h"

#include "cloud/CancellationToken.h"
#include "cloud/CloudEndpoints.h"
#include "cloud/JobPolling.h"
#include "support/TestSupport.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace wendle::test;
using namespace std::chrono_literals;

// `allAt` replaces every host with one base URL and keeps that URL's path prefix, as
// "/prefix/v1/files" shows.
TEST(CloudEndpointTable, PathsJoinTheHostsAndIdsStayOneSegment)
{
    const CloudEndpoints live;
    EXPECT_EQ(live.groqTranscriptionsURL().toString(), QStringLiteral("https://api.groq.com/openai/v1/audio/transcriptions"));
    EXPECT_EQ(live.qwenGenerationURL().toString(),
              QStringLiteral("https://dashscope-intl.aliyuncs.com/api/v1/services/aigc/multimodal-generation/generation"));
    // The jobs URL ends in a slash, so an appended id becomes a child segment of "jobs".
    EXPECT_EQ(live.speechmaticsJobsURL().toString(), QStringLiteral("https://asr.api.speechmatics.com/v2/jobs/"));

    const CloudEndpoints proxied = CloudEndpoints::allAt(QUrl(QStringLiteral("http://127.0.0.1:9/prefix/")));
    EXPECT_EQ(proxied.sonioxFilesURL().toString(), QStringLiteral("http://127.0.0.1:9/prefix/v1/files"));

    // Slashes inside an id are percent-encoded, so "../../v1/other" stays a single segment under
    // /v2/jobs and cannot climb to another path.
    const QPair<QString, QString> cases[] = {
        {QStringLiteral("sm-9"), QStringLiteral("/v2/jobs/sm-9")},
        {QStringLiteral("../../v1/other"), QStringLiteral("/v2/jobs/..%2F..%2Fv1%2Fother")},
    };
    for (const auto& [id, path] : cases)
        EXPECT_EQ(appendingPathComponent(live.speechmaticsJobsURL(), id).path(QUrl::FullyEncoded), path);
    EXPECT_EQ(appendingPathComponent(live.sonioxTranscriptionsURL(), QStringLiteral("t1")).path(),
              QStringLiteral("/v1/transcriptions/t1"));
}

// Uses the real clock. An hour-long sleep can only end this quickly through cancellation. The
// value 1 shows the sleep returns normally once cancelled, so the coroutine still reaches
// `co_return`.
TEST(CloudClockWait, CancellingEndsAWaitEarly)
{
    SystemCloudClock clock;
    auto token = std::make_shared<CancellationToken>();
    Outcome<int> outcome;
    const auto wait = [](SystemCloudClock* c, std::shared_ptr<CancellationToken> t) -> QCoro::Task<int> {
        co_await c->sleep(std::chrono::hours(1), t);
        co_return 1;
    };
    captureInto(wait(&clock, token), &outcome);
    // A zero-delay timer fires on a later event-loop turn, after the task has suspended in
    // `sleep`. The token is also the timer's context object.
    QTimer::singleShot(0, token.get(), [token] { token->cancel(); });
    EXPECT_TRUE(waitForOutcome([&] { return outcome.finished; }));
    EXPECT_EQ(outcome.value, 1);
}

namespace {

// Records the context's polling flag and runs the next scripted step. `takeFirst` consumes it, so
// successive checks walk the script in order, and a step that throws makes this check's task
// throw.
QCoro::Task<JobPollResult> scriptedCheck(QList<std::function<JobPollResult()>>* script, QList<bool>* pollingFlags,
                                         CloudContext context)
{
    pollingFlags->append(context.isPollingJob);
    co_return script->takeFirst()();
}

JobPolling::Check checkFrom(QList<std::function<JobPollResult()>>* script, QList<bool>* pollingFlags)
{
    return [script, pollingFlags](CloudContext context) { return scriptedCheck(script, pollingFlags, context); };
}

}  // namespace

// The first check throws a plain `std::runtime_error`. `pollJob` logs it under the provider name
// and keeps polling. Three checks with only two 2 s waits show there is no wait before the first
// check.
TEST(JobPollingLoop, OtherErrorsAreLoggedAndPollingGoesOn)
{
    TestCloud cloud;
    QList<std::function<JobPollResult()>> script{
        []() -> JobPollResult { throw std::runtime_error("unexpected shape"); },
        [] { return JobPollResult::pending(); },
        [] { return JobPollResult::done(QStringLiteral("text")); },
    };
    QList<bool> flags;
    const auto outcome = run(JobPolling::pollJob(QStringLiteral("Soniox"), 10s, 2s, cloud.context, checkFrom(&script, &flags)));
    EXPECT_EQ(outcome.value, QStringLiteral("text"));
    EXPECT_EQ(flags, (QList<bool>{true, true, true})) << "every check runs marked as polling";
    EXPECT_EQ(cloud.clock->waits(), (std::vector<std::chrono::milliseconds>{2s, 2s}));
    EXPECT_EQ(cloud.log(QStringLiteral("Cloud STT error: ")),
              QStringList{QStringLiteral("Cloud STT error: Soniox — poll check error: unexpected shape")});
}

// With a 2 s interval, checks run at 0, 2, 4 s and so on, and polling stops once the clock reaches
// the deadline after a wait. Deadline 0 gives 1 check, 3 s gives 2, 4 s also gives 2 because
// reaching it exactly ends polling, and 5 s gives 3.
TEST(JobPollingLoop, TheDeadlineIsTestedAfterEachWait)
{
    struct Case {
        std::chrono::milliseconds deadline;
        int checks;
    };
    for (const Case c : {Case{0ms, 1}, Case{3s, 2}, Case{4s, 2}, Case{5s, 3}}) {
        TestCloud cloud;
        // Ten pending results are more than any case consumes, so the script never runs dry.
        QList<std::function<JobPollResult()>> script(10, [] { return JobPollResult::pending(); });
        QList<bool> flags;
        const auto outcome = run(JobPolling::pollJob(QStringLiteral("xAI"), c.deadline, 2s, cloud.context,
                                                     checkFrom(&script, &flags)));
        EXPECT_EQ(outcome.cloudError(),
                  CloudTranscriptionError::requestFailed(QStringLiteral(
                      "xAI is taking longer than expected. Try again, or check the provider's dashboard for the result.")));
        EXPECT_EQ(flags.size(), c.checks) << c.deadline.count();
    }
}
