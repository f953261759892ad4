// The dispatch to the provider, its retries, its log lines and the transport
// failures, for every provider against the fake server.

#include "CloudTestSupport.h"

#include "cloud/CancellationToken.h"
#include "cloud/CloudTranscriptionService.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace wendle::test;
using namespace std::chrono_literals;

namespace {

// The first request each provider's flow makes, and the names its errors use.
struct ProviderEntry {
    // Model id passed to the service, which picks the provider from it.
    const char* modelId;
    // HTTP method of the provider's first request.
    QByteArray method;
    // Path of the first request. Failures are routed here, and the single-request checks below
    // show that a failed first step ends the flow.
    QString firstPath;
    // Provider name that the errors and log lines use.
    QString displayName;
    // Model name that modelUnavailable errors carry, which can differ from the model id.
    QString errorModel;
};

// One row per provider. Where a flow begins with an upload, a file or a job, its first path is
// that endpoint, not the transcription call.
const ProviderEntry providers[] = {
    {"openai-gpt-transcribe", "POST", QStringLiteral("/v1/audio/transcriptions"), QStringLiteral("OpenAI"),
     QStringLiteral("gpt-transcribe")},
    {"deepgram-nova-3", "POST", QStringLiteral("/v1/listen"), QStringLiteral("Deepgram"), QStringLiteral("nova-3")},
    {"assemblyai-stt-3-7", "POST", QStringLiteral("/v2/upload"), QStringLiteral("AssemblyAI"),
     QStringLiteral("assemblyai-stt-3-7")},
    {"elevenlabs-scribe-v3", "POST", QStringLiteral("/v1/speech-to-text"), QStringLiteral("ElevenLabs"),
     QStringLiteral("scribe_v3")},
    {"groq-whisper-large-v3", "POST", QStringLiteral("/openai/v1/audio/transcriptions"), QStringLiteral("Groq"),
     QStringLiteral("whisper-large-v3")},
    {"xai-grok-stt", "POST", QStringLiteral("/v1/stt"), QStringLiteral("xAI"), QStringLiteral("grok-voice-transcribe-2.0")},
    {"mistral-voxtral-mini", "POST", QStringLiteral("/v1/audio/transcriptions"), QStringLiteral("Mistral"),
     QStringLiteral("voxtral-mini-2602")},
    {"cohere-transcribe", "POST", QStringLiteral("/v2/audio/transcriptions"), QStringLiteral("Cohere"),
     QStringLiteral("cohere-transcribe-03-2026")},
    {"speechmatics-enhanced", "POST", QStringLiteral("/v2/jobs/"), QStringLiteral("Speechmatics"),
     QStringLiteral("enhanced")},
    {"qwen3-asr-flash", "POST", QStringLiteral("/api/v1/services/aigc/multimodal-generation/generation"),
     QStringLiteral("Alibaba Qwen"), QStringLiteral("qwen3-asr-flash")},
    {"soniox-stt-async-v5", "POST", QStringLiteral("/v1/files"), QStringLiteral("Soniox"), QStringLiteral("stt-async-v5")},
};

// Runs one transcription of a short tone clip to completion and returns its outcome.
Outcome<QString> transcribe(TestCloud& cloud, const char* modelId)
{
    // Two providers refuse to detect the language; every one accepts "en".
    return run(CloudTranscriptionService::transcribe(toneClip(160), QString::fromLatin1(modelId),
                                                     QStringLiteral("en"), cloud.context));
}

}  // namespace

TEST(CloudDispatch, EveryProviderClassifiesAFailedAnswerWithoutRetryingPermanentErrors)
{
    for (const ProviderEntry& p : providers) {
        struct Case {
            FakeResponse response;
            CloudTranscriptionError expected;
        };
        // A 401 is an invalid key. A 402, or a 429 whose body mentions quota, is out of credits. A
        // 404, or a 400 saying the model does not exist, is an unavailable model. An unlisted 418
        // is a generic failure naming the provider.
        const Case cases[] = {
            {FakeResponse::json(401, R"({"message":"unauthorized"})"), CloudTranscriptionError::invalidAPIKey(p.displayName)},
            {FakeResponse::json(402, "{}"), CloudTranscriptionError::outOfCredits(p.displayName)},
            {FakeResponse::json(404, "{}"), CloudTranscriptionError::modelUnavailable(p.errorModel)},
            {FakeResponse::json(400, R"({"error":"model does not exist"})"),
             CloudTranscriptionError::modelUnavailable(p.errorModel)},
            {FakeResponse::json(429, R"({"error":"Quota exceeded"})"), CloudTranscriptionError::outOfCredits(p.displayName)},
            {FakeResponse::json(418, ""),
             CloudTranscriptionError::requestFailed(
                 p.displayName + QStringLiteral(" couldn't process the audio. Try again, or switch providers in Settings > Speech."))},
        };
        for (const Case& c : cases) {
            // The trace names the provider and status so a failure points at its row.
            SCOPED_TRACE(std::string(p.modelId) + " answering " + std::to_string(c.response.status));
            TestCloud cloud;
            cloud.server.route(p.method, p.firstPath, {c.response});
            const auto outcome = transcribe(cloud, p.modelId);
            EXPECT_EQ(outcome.cloudError(), c.expected);
            // These errors are permanent: one request and no wait on the fake clock.
            EXPECT_EQ(cloud.server.requests().size(), 1);
            EXPECT_TRUE(cloud.clock->waits().empty());
            // The last HTTP log line names the status, the provider and the first path.
            EXPECT_EQ(cloud.log(QStringLiteral("Cloud STT HTTP ")).last(),
                      QStringLiteral("Cloud STT HTTP %1 — %2 %3").arg(c.response.status).arg(p.displayName, p.firstPath));
        }
    }
}

TEST(CloudDispatch, EveryProviderRetriesTransientFailuresOneAndFourSecondsApart)
{
    for (const ProviderEntry& p : providers) {
        SCOPED_TRACE(p.modelId);
        TestCloud cloud;
        // The one listed answer serves every attempt, so all three see a 429 with no quota text,
        // which counts as a rate limit.
        cloud.server.route(p.method, p.firstPath, {FakeResponse::json(429, "{}")});
        const auto outcome = transcribe(cloud, p.modelId);
        EXPECT_EQ(outcome.cloudError(), CloudTranscriptionError::rateLimited(p.displayName));
        EXPECT_EQ(cloud.server.requestsTo(p.method, p.firstPath).size(), 3);
        // Three attempts with waits of 1 s, then 4 s; the fake clock records each wait.
        EXPECT_EQ(cloud.clock->waits(), (std::vector<std::chrono::milliseconds>{1s, 4s}));
        const QString why = CloudTranscriptionError::rateLimited(p.displayName).errorDescription();
        // Each retry line numbers the coming attempt out of three and quotes the error that caused
        // it.
        EXPECT_EQ(cloud.log(QStringLiteral("Cloud STT retry ")),
                  (QStringList{QStringLiteral("Cloud STT retry 2/3 in 1s — ") + why,
                               QStringLiteral("Cloud STT retry 3/3 in 4s — ") + why}));
        // Elapsed is 5000 ms, the sum of the recorded waits, so the time comes from the fake
        // clock.
        EXPECT_EQ(cloud.log(QStringLiteral("Cloud STT FAILED: ")),
                  QStringList{QStringLiteral("Cloud STT FAILED: provider=%1 model=%2 elapsed=5000ms — %3")
                                  .arg(p.displayName, QString::fromLatin1(p.modelId), why)});
    }
}

TEST(CloudDispatch, AServerErrorThenSuccessReturnsTheSecondAnswer)
{
    TestCloud cloud;
    // The 503 is transient and retried after one 1 s wait; the 200 ends the run.
    cloud.server.route("POST", QStringLiteral("/openai/v1/audio/transcriptions"),
                       {FakeResponse::json(503, "{}"), FakeResponse::json(200, R"({"text":"again"})")});
    // The turbo model id is handled by the same provider as the other model on this path.
    const auto outcome = transcribe(cloud, "groq-whisper-large-v3-turbo");
    EXPECT_EQ(outcome.value, QStringLiteral("again"));
    EXPECT_EQ(cloud.log(QStringLiteral("Cloud STT retry ")).size(), 1);
    // The success line reports 1000 ms elapsed and the 5 characters of "again".
    EXPECT_EQ(cloud.log(QStringLiteral("Cloud STT: ")),
              QStringList{QStringLiteral("Cloud STT: provider=Groq model=groq-whisper-large-v3-turbo elapsed=1000ms chars=5")});
    // Each attempt draws a new boundary.
    const auto requests = cloud.server.requests();
    ASSERT_EQ(requests.size(), 2);
    // The boundary travels in the content-type header, so two different headers show two
    // boundaries.
    EXPECT_NE(requests[0].header("content-type"), requests[1].header("content-type"));
}

TEST(CloudDispatch, TheKeyIsReadAgainOnEveryAttempt)
{
    TestCloud cloud;
    cloud.server.route("POST", QStringLiteral("/v1/speech-to-text"),
                       {FakeResponse::json(500, "{}"), FakeResponse::json(200, R"({"text":"ok"})")});
    // The stored key is replaced during the wait between the two attempts.
    cloud.clock->onSleep = [&cloud](std::chrono::milliseconds) {
        cloud.keys->keys.insert(CloudTranscriptionProvider::elevenLabs, QStringLiteral("rotated"));
    };
    const auto outcome = transcribe(cloud, "elevenlabs-scribe-v3");
    EXPECT_EQ(outcome.value, QStringLiteral("ok"));
    ASSERT_EQ(cloud.server.requests().size(), 2);
    // The first attempt sent the default test key and the second the replaced one.
    EXPECT_EQ(cloud.server.requests()[0].header("xi-api-key"), "key-elevenlabs");
    EXPECT_EQ(cloud.server.requests()[1].header("xi-api-key"), "rotated");
}

TEST(CloudDispatch, UnknownModelsAndMissingKeysFailWithoutARequest)
{
    {
        TestCloud cloud;
        // An id that no provider handles fails as an unavailable model and logs nothing.
        const auto outcome = transcribe(cloud, "whisper-tiny");
        EXPECT_EQ(outcome.cloudError(), CloudTranscriptionError::modelUnavailable(QStringLiteral("whisper-tiny")));
        EXPECT_TRUE(cloud.log().isEmpty());
    }
    // An empty key and a whitespace-only key both count as missing.
    for (const QString& stored : {QString(), QStringLiteral("   ")}) {
        TestCloud cloud;
        cloud.keys->keys.insert(CloudTranscriptionProvider::mistral, stored);
        const auto outcome = transcribe(cloud, "mistral-voxtral-mini");
        EXPECT_EQ(outcome.cloudError(), CloudTranscriptionError::missingAPIKey(QStringLiteral("Mistral")));
        EXPECT_TRUE(cloud.server.requests().isEmpty());
        EXPECT_TRUE(cloud.clock->waits().empty());
        // A missing key still logs a FAILED line, with zero elapsed time.
        EXPECT_EQ(cloud.log(QStringLiteral("Cloud STT FAILED: ")),
                  QStringList{QStringLiteral("Cloud STT FAILED: provider=Mistral model=mistral-voxtral-mini elapsed=0ms — "
                                             "Mistral API key is missing. Add it in Settings > Speech.")});
    }
}

TEST(CloudDispatch, CancellingDuringAWaitEndsQuietly)
{
    TestCloud cloud;
    cloud.context.cancel = std::make_shared<CancellationToken>();
    cloud.server.route("POST", QStringLiteral("/v1/stt"), {FakeResponse::json(503, "{}")});
    // Cancels during the second wait, the 4 s one, after two requests have gone out.
    cloud.clock->onSleep = [&cloud](std::chrono::milliseconds wait) {
        if (wait == 4s)
            cloud.context.cancel->cancel();
    };
    const auto outcome = transcribe(cloud, "xai-grok-stt");
    // Cancellation is its own outcome and logs no FAILED line.
    EXPECT_TRUE(outcome.cancelled());
    EXPECT_EQ(cloud.server.requests().size(), 2);
    EXPECT_TRUE(cloud.log(QStringLiteral("Cloud STT FAILED")).isEmpty());
}

TEST(CloudDispatch, CancellingAnOpenRequestAbortsIt)
{
    TestCloud cloud;
    cloud.context.cancel = std::make_shared<CancellationToken>();
    // The hung answer keeps the request open until it is aborted.
    cloud.server.route("POST", QStringLiteral("/v1/stt"), {FakeResponse::hang()});
    Outcome<QString> outcome;
    // captureInto does not block, so the test can cancel while the request is open; no language is
    // passed here.
    captureInto(CloudTranscriptionService::transcribe(toneClip(160), QStringLiteral("xai-grok-stt"), std::nullopt,
                                                      cloud.context),
                &outcome);
    // Waits until the server holds the request before cancelling it.
    ASSERT_TRUE(waitUntil([&] { return cloud.server.requests().size() == 1; }));
    cloud.context.cancel->cancel();
    ASSERT_TRUE(waitForOutcome([&] { return outcome.finished; }));
    EXPECT_TRUE(outcome.cancelled());
    // An aborted request leads to no retry wait.
    EXPECT_TRUE(cloud.clock->waits().empty());
    EXPECT_TRUE(cloud.log(QStringLiteral("Cloud STT FAILED")).isEmpty());
}

TEST(CloudDispatch, AnAnswerCutOffOnceIsRetriedToTheWholeText)
{
    TestCloud cloud;
    // A short timeout keeps stalled and cut answers from slowing the test.
    cloud.context.requestTimeout = 200ms;
    cloud.server.route("POST", QStringLiteral("/v1/audio/transcriptions"),
                       {FakeResponse::bodyCutAfter(200, R"({"text":"hel)", false),
                        FakeResponse::json(200, R"({"text":"hello there"})")});
    const auto outcome = transcribe(cloud, "mistral-voxtral-mini");
    ASSERT_TRUE(outcome.value) << "a cut answer is never decoded as the result";
    EXPECT_EQ(*outcome.value, QStringLiteral("hello there"));
    // Asked again: by the retry, or by Qt itself when it saw the cut.
    EXPECT_EQ(cloud.server.requests().size(), 2);
    EXPECT_LE(cloud.clock->waits().size(), 1u);
}

TEST(CloudDispatch, TransportFailuresAreTransientAndRetried)
{
    struct Case {
        const char* what;
        bool refuse;
        FakeResponse response;
        CloudTranscriptionError expected;
    };
    // Refused and dropped connections and a body reset mid-way are offline errors; no answer, or a
    // body that stalls, is a timeout.
    const Case cases[] = {
        {"connection refused", true, {}, CloudTranscriptionError::networkOffline(QStringLiteral("Mistral"))},
        {"connection dropped", false, FakeResponse::drop(), CloudTranscriptionError::networkOffline(QStringLiteral("Mistral"))},
        {"no answer in time", false, FakeResponse::hang(), CloudTranscriptionError::timedOut(QStringLiteral("Mistral"))},
        {"answer reset mid-body", false, FakeResponse::bodyCutAfter(200, R"({"text":"hel)", false),
         CloudTranscriptionError::networkOffline(QStringLiteral("Mistral"))},
        {"answer stalled mid-body", false, FakeResponse::bodyCutAfter(200, R"({"text":"hel)", true),
         CloudTranscriptionError::timedOut(QStringLiteral("Mistral"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestCloud cloud;
        cloud.context.requestTimeout = 200ms;
        if (c.refuse)
            cloud.context.endpoints = CloudEndpoints::allAt(refusingBaseUrl());
        else
            cloud.server.route("POST", QStringLiteral("/v1/audio/transcriptions"), {c.response});
        const auto outcome = transcribe(cloud, "mistral-voxtral-mini");
        EXPECT_EQ(outcome.cloudError(), c.expected);
        // Every transport failure is transient: two waits, so three attempts.
        EXPECT_EQ(cloud.clock->waits().size(), 2u);
        // Qt itself may send a request again once when the peer drops it.
        if (!c.refuse) {
            // Only rows that reach the server can count requests, and Qt's own resend may add to
            // the three.
            EXPECT_GE(cloud.server.requests().size(), 3);
        }
    }
}
