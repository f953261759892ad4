// The providers that run a job: AssemblyAI, Soniox and Speechmatics, and the
// polling they share, each against a fake server speaking its shapes.

#include "CloudTestSupport.h"

#include "cloud/AudioPayload.h"
#include "cloud/CancellationToken.h"
#include "cloud/CloudTranscriptionService.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace wendle::test;
using namespace std::chrono_literals;

namespace {

// Shared by every test in this file, so AudioPayload::wavData over the same samples gives the
// exact bytes each upload should carry.
const std::vector<float> clip = toneClip(480);

// Runs one transcription of clip through the service with cloud.context and returns what run waits
// for.
Outcome<QString> transcribe(TestCloud& cloud, const char* modelId, CloudTranscriptionService::Language language)
{
    return run(CloudTranscriptionService::transcribe(clip, QString::fromLatin1(modelId), language, cloud.context));
}

// A body that is not a JSON object gives an empty object, which then fails any comparison against
// an expected body.
QJsonObject jsonBody(const RecordedRequest& request)
{
    return QJsonDocument::fromJson(request.body).object();
}

// The tail of the deadline error; each test puts the provider's name in front of it.
const QString pollDeadlineText = QStringLiteral(
    " is taking longer than expected. Try again, or check the provider's dashboard for the result.");

// --- AssemblyAI --------------------------------------------------------------

const QString assemblyUpload = QStringLiteral("/v2/upload");
const QString assemblyCreate = QStringLiteral("/v2/transcript");
// job-7 is the id the create route returns, so this status route is reached only if polling uses
// that id.
const QString assemblyStatus = QStringLiteral("/v2/transcript/job-7");

// Upload and create get one fixed answer each. statuses are handed out one per check in order, and
// the last one repeats for every later check.
void routeAssemblyJob(TestCloud& cloud, QList<FakeResponse> statuses)
{
    cloud.server.route("POST", assemblyUpload, {FakeResponse::json(200, R"({"upload_url":"https://cdn.example/u1"})")});
    cloud.server.route("POST", assemblyCreate, {FakeResponse::json(200, R"({"id":"job-7","status":"queued"})")});
    cloud.server.route("GET", assemblyStatus, std::move(statuses));
}

}  // namespace

TEST(AssemblyAI, UploadsCreatesAndPollsUntilCompleted)
{
    struct Case {
        std::optional<QString> language;
        QJsonObject languageKeys;
    };
    // nullopt and auto both ask for detection; an explicit code replaces detection with
    // language_code.
    const Case cases[] = {
        {std::nullopt, {{"language_detection", true}}},
        {QStringLiteral("auto"), {{"language_detection", true}}},
        {QStringLiteral("nl"), {{"language_code", "nl"}}},
    };
    for (const Case& c : cases) {
        TestCloud cloud;
        // Queued, then processing with a null text, then completed. The completed text is cleaned:
        // [NOISE] is removed and the ends trimmed, giving Done.
        routeAssemblyJob(cloud, {FakeResponse::json(200, R"({"status":"queued"})"),
                                 FakeResponse::json(200, R"({"status":"processing","text":null})"),
                                 FakeResponse::json(200, R"({"status":"completed","text":" [NOISE] Done. "})")});
        const auto outcome = transcribe(cloud, "assemblyai-stt-3-7", c.language);
        EXPECT_EQ(outcome.value, QStringLiteral("Done."));

        // The upload sends the raw WAV as octet-stream, and the key is the whole authorization
        // value, with no scheme in front.
        const auto uploads = cloud.server.requestsTo("POST", assemblyUpload);
        ASSERT_EQ(uploads.size(), 1);
        EXPECT_EQ(uploads[0].header("authorization"), "key-assemblyai");
        EXPECT_EQ(uploads[0].header("content-type"), "application/octet-stream");
        EXPECT_EQ(uploads[0].body, AudioPayload::wavData(clip, 16000));

        const auto creates = cloud.server.requestsTo("POST", assemblyCreate);
        ASSERT_EQ(creates.size(), 1);
        EXPECT_EQ(creates[0].header("authorization"), "key-assemblyai");
        EXPECT_EQ(creates[0].header("content-type"), "application/json");
        // audio_url is the upload_url from the upload answer. speech_models and speaker_labels are
        // fixed; languageKeys is merged in, so the body holds either language_detection or
        // language_code, never both.
        QJsonObject expected{{"audio_url", "https://cdn.example/u1"},
                             {"speech_models", QJsonArray{"assemblyai-stt-3-7", "universal-2"}},
                             {"speaker_labels", false}};
        for (auto it = c.languageKeys.begin(); it != c.languageKeys.end(); ++it)
            expected.insert(it.key(), it.value());
        EXPECT_EQ(jsonBody(creates[0]), expected);

        const auto checks = cloud.server.requestsTo("GET", assemblyStatus);
        EXPECT_EQ(checks.size(), 3);
        EXPECT_EQ(checks.last().header("authorization"), "key-assemblyai");
        // Three checks need only two waits of 1500 ms each, because the first check happens
        // without a wait.
        EXPECT_EQ(cloud.clock->waits(), (std::vector<std::chrono::milliseconds>{1500ms, 1500ms}));
    }
}

// A completed job with no text key gives an empty string, not an error.
TEST(AssemblyAI, CompletedWithoutATextGivesAnEmptyText)
{
    TestCloud cloud;
    routeAssemblyJob(cloud, {FakeResponse::json(200, R"({"status":"completed"})")});
    EXPECT_EQ(transcribe(cloud, "assemblyai-stt-3-7", std::nullopt).value, QString());
}

// The service's error text is logged only when the status carries one. Either way the user sees
// the same message, and one upload shows a failed job is not run again.
TEST(AssemblyAI, AFailedJobLogsTheServicesMessageOnlyWhenItHasOne)
{
    struct Case {
        QByteArray status;
        QStringList logged;
    };
    const Case cases[] = {
        {R"({"status":"error","error":"Audio is silent"})",
         {QStringLiteral("Cloud STT error: AssemblyAI — Audio is silent")}},
        {R"({"status":"error"})", {}},
    };
    for (const Case& c : cases) {
        TestCloud cloud;
        routeAssemblyJob(cloud, {FakeResponse::json(200, c.status)});
        const auto outcome = transcribe(cloud, "assemblyai-stt-3-7", std::nullopt);
        EXPECT_EQ(outcome.cloudError(), CloudTranscriptionError::requestFailed(QStringLiteral(
                                            "AssemblyAI couldn't process the audio. Try again, or switch providers in Settings > Speech.")));
        EXPECT_EQ(cloud.log(QStringLiteral("Cloud STT error: ")), c.logged);
        EXPECT_EQ(cloud.server.requestsTo("POST", assemblyUpload).size(), 1) << "a failed job is not retried";
    }
}

TEST(AssemblyAI, TransientStatusFailuresAreAbsorbedQuietly)
{
    struct Case {
        int failures;
        QStringList logged;
    };
    // One failing check logs only the absorbing line. Two failing checks log it once, then a
    // summary with the count once polling completes. Poll checks themselves write no HTTP or retry
    // lines.
    const QString absorbing = QStringLiteral(
        "Cloud STT error: AssemblyAI — transient error while polling, absorbing until deadline — AssemblyAI is having "
        "trouble. Try again shortly, or switch providers in Settings > Speech.");
    const Case cases[] = {
        {1, {absorbing}},
        {2, {absorbing, QStringLiteral("Cloud STT error: AssemblyAI — absorbed 2 transient errors while polling")}},
    };
    for (const Case& c : cases) {
        TestCloud cloud;
        // failures copies of a 503, then the completed answer, which repeats for any later check.
        QList<FakeResponse> statuses(c.failures, FakeResponse::json(503, "{}"));
        statuses.append(FakeResponse::json(200, R"({"status":"completed","text":"fine"})"));
        routeAssemblyJob(cloud, statuses);
        const auto outcome = transcribe(cloud, "assemblyai-stt-3-7", std::nullopt);
        EXPECT_EQ(outcome.value, QStringLiteral("fine"));
        EXPECT_EQ(cloud.log(QStringLiteral("Cloud STT error: ")), c.logged);
        EXPECT_TRUE(cloud.log(QStringLiteral("Cloud STT HTTP")).isEmpty()) << "poll checks are not logged";
        EXPECT_TRUE(cloud.log(QStringLiteral("Cloud STT retry")).isEmpty());
    }
}

// A 401 on a status check is final: invalidAPIKey after a single check, with nothing absorbed.
TEST(AssemblyAI, ARejectedKeyWhilePollingEndsThePollAtOnce)
{
    TestCloud cloud;
    routeAssemblyJob(cloud, {FakeResponse::json(401, "{}")});
    const auto outcome = transcribe(cloud, "assemblyai-stt-3-7", std::nullopt);
    EXPECT_EQ(outcome.cloudError(), CloudTranscriptionError::invalidAPIKey(QStringLiteral("AssemblyAI")));
    EXPECT_EQ(cloud.server.requestsTo("GET", assemblyStatus).size(), 1);
}

TEST(AssemblyAI, AJobThatNeverFinishesFailsAtTheDeadline)
{
    TestCloud cloud;
    routeAssemblyJob(cloud, {FakeResponse::json(200, R"({"status":"processing"})")});
    const auto outcome = transcribe(cloud, "assemblyai-stt-3-7", std::nullopt);
    EXPECT_EQ(outcome.cloudError(), CloudTranscriptionError::requestFailed(QStringLiteral("AssemblyAI") + pollDeadlineText));
    // A check right away, then one after each 1.5 s wait until 180 s have passed.
    EXPECT_EQ(cloud.server.requestsTo("GET", assemblyStatus).size(), 120);
    // The checks run at 0, 1.5 s and so on up to 178.5 s, 120 in all; the wait after the last
    // brings the clock to 180 s, and the test expects no further check to follow.
    EXPECT_EQ(cloud.clock->now(), 180s);
    EXPECT_EQ(cloud.server.requestsTo("POST", assemblyUpload).size(), 1) << "the deadline is not retried";
}

// A 200 status without a status key logs one poll check error and polling goes on; the next answer
// completes the job.
TEST(AssemblyAI, AStatusThatDoesNotDecodeIsLoggedAndPollingGoesOn)
{
    TestCloud cloud;
    routeAssemblyJob(cloud, {FakeResponse::json(200, R"({"state":"odd"})"),
                             FakeResponse::json(200, R"({"status":"completed","text":"ok"})")});
    const auto outcome = transcribe(cloud, "assemblyai-stt-3-7", std::nullopt);
    EXPECT_EQ(outcome.value, QStringLiteral("ok"));
    const QStringList logged = cloud.log(QStringLiteral("Cloud STT error: AssemblyAI — poll check error: "));
    EXPECT_EQ(logged.size(), 1);
}

// Re-routing the upload replaces the one-answer list set by routeAssemblyJob: the first upload
// gets 503 and the second gets u2. The whole flow restarts from the upload, and the first wait
// recorded is the 1 s pause before that restart, since the job completes on its first check.
TEST(AssemblyAI, AServerErrorOnTheUploadRepeatsTheWholeFlow)
{
    TestCloud cloud;
    routeAssemblyJob(cloud, {FakeResponse::json(200, R"({"status":"completed","text":"second"})")});
    cloud.server.route("POST", assemblyUpload,
                       {FakeResponse::json(503, "{}"), FakeResponse::json(200, R"({"upload_url":"https://cdn.example/u2"})")});
    const auto outcome = transcribe(cloud, "assemblyai-stt-3-7", std::nullopt);
    EXPECT_EQ(outcome.value, QStringLiteral("second"));
    EXPECT_EQ(cloud.server.requestsTo("POST", assemblyUpload).size(), 2);
    EXPECT_EQ(cloud.clock->waits().front(), 1s);
}

// --- Soniox ------------------------------------------------------------------

namespace {

const QString sonioxFiles = QStringLiteral("/v1/files");
const QString sonioxTranscriptions = QStringLiteral("/v1/transcriptions");
const QString sonioxFile = QStringLiteral("/v1/files/file-1");
const QString sonioxStatus = QStringLiteral("/v1/transcriptions/tr-1");
const QString sonioxTranscript = QStringLiteral("/v1/transcriptions/tr-1/transcript");

// The upload and create routes answer 201 with the ids the later paths use, file-1 and tr-1; both
// DELETE routes answer 204 with an empty body.
void routeSonioxJob(TestCloud& cloud, QList<FakeResponse> statuses)
{
    cloud.server.route("POST", sonioxFiles, {FakeResponse::json(201, R"({"id":"file-1"})")});
    cloud.server.route("POST", sonioxTranscriptions, {FakeResponse::json(201, R"({"id":"tr-1","status":"queued"})")});
    cloud.server.route("GET", sonioxStatus, std::move(statuses));
    cloud.server.route("GET", sonioxTranscript, {FakeResponse::json(200, R"({"text":" Bonjour. ","tokens":[]})")});
    cloud.server.route("DELETE", sonioxStatus, {FakeResponse::json(204, "")});
    cloud.server.route("DELETE", sonioxFile, {FakeResponse::json(204, "")});
}

// Paths of every DELETE the server saw, in arrival order.
QList<QByteArray> deletes(const TestCloud& cloud)
{
    QList<QByteArray> out;
    for (const RecordedRequest& request : cloud.server.requests()) {
        if (request.method == "DELETE")
            out.append(request.path.toUtf8());
    }
    return out;
}

// Deletes may still be on their way when transcribe returns, so waitUntil keeps checking until at
// least count have arrived.
bool waitForDeletes(const TestCloud& cloud, qsizetype count)
{
    return waitUntil([&] { return deletes(cloud).size() >= count; });
}

}  // namespace

TEST(Soniox, UploadsCreatesPollsFetchesAndCleansUp)
{
    struct Case {
        std::optional<QString> language;
        QJsonObject body;
    };
    // nullopt and auto both send no hint; any other value, even xx, goes into language_hints as
    // given.
    const Case cases[] = {
        {std::nullopt, {{"file_id", "file-1"}, {"model", "stt-async-v5"}}},
        {QStringLiteral("auto"), {{"file_id", "file-1"}, {"model", "stt-async-v5"}}},
        {QStringLiteral("fr"), {{"file_id", "file-1"}, {"model", "stt-async-v5"}, {"language_hints", QJsonArray{"fr"}}}},
        {QStringLiteral("xx"), {{"file_id", "file-1"}, {"model", "stt-async-v5"}, {"language_hints", QJsonArray{"xx"}}}},
    };
    for (const Case& c : cases) {
        TestCloud cloud;
        routeSonioxJob(cloud, {FakeResponse::json(200, R"({"status":"queued"})"),
                               FakeResponse::json(200, R"({"status":"processing"})"),
                               FakeResponse::json(200, R"({"status":"completed"})")});
        const auto outcome = transcribe(cloud, "soniox-stt-async-v5", c.language);
        EXPECT_EQ(outcome.value, QStringLiteral("Bonjour."));

        const auto upload = cloud.server.requestsTo("POST", sonioxFiles);
        ASSERT_EQ(upload.size(), 1);
        EXPECT_EQ(upload[0].header("authorization"), "Bearer key-soniox");
        const auto parts = parseMultipart(upload[0].body, upload[0].header("content-type"));
        // The upload is a form with a single file part and no other fields.
        ASSERT_EQ(parts.size(), 1);
        EXPECT_EQ(parts[0].name, QStringLiteral("file"));
        EXPECT_EQ(parts[0].fileName, QStringLiteral("wendle.wav"));
        EXPECT_EQ(parts[0].content, AudioPayload::wavData(clip, 16000));

        const auto create = cloud.server.requestsTo("POST", sonioxTranscriptions);
        ASSERT_EQ(create.size(), 1);
        EXPECT_EQ(create[0].header("content-type"), "application/json");
        EXPECT_EQ(jsonBody(create[0]), c.body);
        // Three status checks, then one transcript fetch; the text comes from the transcript
        // route, trimmed from " Bonjour. ".
        EXPECT_EQ(cloud.server.requestsTo("GET", sonioxStatus).size(), 3);
        EXPECT_EQ(cloud.server.requestsTo("GET", sonioxTranscript).size(), 1);

        ASSERT_TRUE(waitForDeletes(cloud, 2));
        // The transcription is deleted before the file, and every request, the deletes included,
        // carries the bearer key.
        EXPECT_EQ(deletes(cloud), (QList<QByteArray>{sonioxStatus.toUtf8(), sonioxFile.toUtf8()}));
        for (const RecordedRequest& request : cloud.server.requests())
            EXPECT_EQ(request.header("authorization"), "Bearer key-soniox") << request.path.toStdString();
    }
}

TEST(Soniox, AnErrorReportedByTheServiceIsOutOfCreditsOnlyForTheFundsTypes)
{
    struct Case {
        QByteArray status;
        CloudTranscriptionError expected;
        QStringList logged;
    };
    const auto failed = CloudTranscriptionError::requestFailed(
        QStringLiteral("Soniox couldn't process the audio. Try again, or switch providers in Settings > Speech."));
    // Only the three lower-case funds types give outOfCredits; the same type in upper case gets
    // the general failure, so the match is exact and case-sensitive. error_message is logged only
    // in the one case that carries it.
    const Case cases[] = {
        {R"({"status":"error","error_type":"organization_monthly_budget_exhausted","error_message":"Budget used up"})",
         CloudTranscriptionError::outOfCredits(QStringLiteral("Soniox")),
         {QStringLiteral("Cloud STT error: Soniox — Budget used up")}},
        {R"({"status":"error","error_type":"organization_balance_exhausted"})",
         CloudTranscriptionError::outOfCredits(QStringLiteral("Soniox")), {}},
        {R"({"status":"error","error_type":"project_monthly_budget_exhausted"})",
         CloudTranscriptionError::outOfCredits(QStringLiteral("Soniox")), {}},
        {R"({"status":"error","error_type":"ORGANIZATION_BALANCE_EXHAUSTED"})", failed, {}},
        {R"({"status":"error"})", failed, {}},
    };
    for (const Case& c : cases) {
        TestCloud cloud;
        routeSonioxJob(cloud, {FakeResponse::json(200, c.status)});
        const auto outcome = transcribe(cloud, "soniox-stt-async-v5", std::nullopt);
        EXPECT_EQ(outcome.cloudError(), c.expected);
        EXPECT_EQ(cloud.log(QStringLiteral("Cloud STT error: ")), c.logged);
        // A failed job still gets both its transcription and its file deleted.
        ASSERT_TRUE(waitForDeletes(cloud, 2)) << "a failed job still has its resources removed";
    }
}

TEST(Soniox, ARejectedUploadCreatesNothingAndDeletesNothing)
{
    TestCloud cloud;
    routeSonioxJob(cloud, {FakeResponse::json(200, R"({"status":"completed"})")});
    // Re-routing the upload to 401 ends the flow with invalidAPIKey before create; with no file id
    // returned, nothing is there to delete.
    cloud.server.route("POST", sonioxFiles, {FakeResponse::json(401, "{}")});
    const auto outcome = transcribe(cloud, "soniox-stt-async-v5", std::nullopt);
    EXPECT_EQ(outcome.cloudError(), CloudTranscriptionError::invalidAPIKey(QStringLiteral("Soniox")));
    EXPECT_TRUE(cloud.server.requestsTo("POST", sonioxTranscriptions).isEmpty());
    // The clean-up would have been started before the call returned.
    QCoreApplication::processEvents();
    EXPECT_TRUE(deletes(cloud).isEmpty());
}

// The first create gets 500, the second 201. The file from the failed attempt is deleted and the
// flow starts again with a new upload; after success that file and the single transcription are
// deleted. The upload route repeats file-1, so the file path is deleted twice and there are three
// deletes in all.
TEST(Soniox, AFailedCreateDeletesTheFileAndTheNextAttemptStartsAfresh)
{
    TestCloud cloud;
    routeSonioxJob(cloud, {FakeResponse::json(200, R"({"status":"completed"})")});
    cloud.server.route("POST", sonioxTranscriptions,
                       {FakeResponse::json(500, "{}"), FakeResponse::json(201, R"({"id":"tr-1"})")});
    const auto outcome = transcribe(cloud, "soniox-stt-async-v5", std::nullopt);
    EXPECT_EQ(outcome.value, QStringLiteral("Bonjour."));
    EXPECT_EQ(cloud.server.requestsTo("POST", sonioxFiles).size(), 2);
    ASSERT_TRUE(waitForDeletes(cloud, 3));
    EXPECT_EQ(deletes(cloud).count(sonioxFile.toUtf8()), 2);
    EXPECT_EQ(deletes(cloud).count(sonioxStatus.toUtf8()), 1);
}

// Deleting the transcription fails with 404 or 500. Either way the caller still gets the text and
// the file delete still comes last; only the 500 is logged as an error, while both leave one HTTP
// line giving the status and path.
TEST(Soniox, FailedDeletesAreLoggedButNeverReachTheCaller)
{
    struct Case {
        int transcriptionStatus;
        QStringList logged;
    };
    const Case cases[] = {
        {404, {}},
        {500, {QStringLiteral("Cloud STT error: Soniox — DELETE transcription failed: HTTP 500")}},
    };
    for (const Case& c : cases) {
        TestCloud cloud;
        routeSonioxJob(cloud, {FakeResponse::json(200, R"({"status":"completed"})")});
        cloud.server.route("DELETE", sonioxStatus, {FakeResponse::json(c.transcriptionStatus, "{}")});
        EXPECT_EQ(transcribe(cloud, "soniox-stt-async-v5", std::nullopt).value, QStringLiteral("Bonjour."));
        ASSERT_TRUE(waitForDeletes(cloud, 2));
        // The HTTP line also lands after transcribe returns, so it is waited for too.
        ASSERT_TRUE(waitUntil([&] { return !cloud.log(QStringLiteral("Cloud STT HTTP ")).isEmpty(); }));
        EXPECT_EQ(cloud.log(QStringLiteral("Cloud STT error: ")), c.logged);
        EXPECT_EQ(deletes(cloud).last(), sonioxFile.toUtf8()) << "the file is deleted after the transcription";
        EXPECT_EQ(cloud.log(QStringLiteral("Cloud STT HTTP ")),
                  QStringList{QStringLiteral("Cloud STT HTTP %1 — Soniox %2").arg(c.transcriptionStatus).arg(sonioxStatus)});
    }
}

TEST(Soniox, CancellingWhilePollingStillDeletesBothResources)
{
    TestCloud cloud;
    cloud.context.cancel = std::make_shared<CancellationToken>();
    routeSonioxJob(cloud, {FakeResponse::json(200, R"({"status":"processing"})")});
    // The clock's onSleep hook cancels the token, so cancellation lands during the first poll
    // wait. The call ends cancelled, and the clean-up still deletes the transcription, then the
    // file.
    cloud.clock->onSleep = [&cloud](std::chrono::milliseconds) { cloud.context.cancel->cancel(); };
    const auto outcome = transcribe(cloud, "soniox-stt-async-v5", std::nullopt);
    EXPECT_TRUE(outcome.cancelled());
    ASSERT_TRUE(waitForDeletes(cloud, 2));
    EXPECT_EQ(deletes(cloud), (QList<QByteArray>{sonioxStatus.toUtf8(), sonioxFile.toUtf8()}));
}

// --- Speechmatics ------------------------------------------------------------

namespace {

// The trailing slash is part of the route key, so the create request has to use exactly this path.
const QString speechmaticsJobs = QStringLiteral("/v2/jobs/");
const QString speechmaticsJob = QStringLiteral("/v2/jobs/sm-9");
const QString speechmaticsTranscript = QStringLiteral("/v2/jobs/sm-9/transcript");

// The transcript comes back as padded plain text, which the service must trim.
void routeSpeechmaticsJob(TestCloud& cloud, QList<FakeResponse> statuses)
{
    cloud.server.route("POST", speechmaticsJobs, {FakeResponse::json(201, R"({"id":"sm-9"})")});
    cloud.server.route("GET", speechmaticsJob, std::move(statuses));
    cloud.server.route("GET", speechmaticsTranscript, {FakeResponse::text(200, "  Guten Tag.\n")});
}

}  // namespace

TEST(Speechmatics, PostsConfigAndClipThenPollsAndFetchesPlainText)
{
    // Any explicit language, even xx, is copied unchanged into transcription_config.
    for (const QString& language : {QStringLiteral("de"), QStringLiteral("xx")}) {
        TestCloud cloud;
        routeSpeechmaticsJob(cloud, {FakeResponse::json(200, R"({"job":{"status":"running"}})"),
                                     FakeResponse::json(200, R"({"job":{"status":"running"}})"),
                                     FakeResponse::json(200, R"({"job":{"status":"done"}})")});
        const auto outcome = transcribe(cloud, "speechmatics-enhanced", language);
        EXPECT_EQ(outcome.value, QStringLiteral("Guten Tag."));

        const auto create = cloud.server.requestsTo("POST", speechmaticsJobs);
        ASSERT_EQ(create.size(), 1);
        EXPECT_EQ(create[0].header("authorization"), "Bearer key-speechmatics");
        const auto parts = parseMultipart(create[0].body, create[0].header("content-type"));
        // Two parts, in order: the JSON config first, then the clip as data_file.
        ASSERT_EQ(parts.size(), 2);
        EXPECT_EQ(parts[0].name, QStringLiteral("config"));
        EXPECT_EQ(QJsonDocument::fromJson(parts[0].content).object(),
                  QJsonObject({{"type", "transcription"},
                               {"transcription_config", QJsonObject{{"model", "enhanced"}, {"language", language}}}}));
        EXPECT_EQ(parts[1].name, QStringLiteral("data_file"));
        EXPECT_EQ(parts[1].fileName, QStringLiteral("wendle.wav"));
        EXPECT_EQ(parts[1].contentType, "audio/wav");
        EXPECT_EQ(parts[1].content, AudioPayload::wavData(clip, 16000));

        EXPECT_EQ(cloud.server.requestsTo("GET", speechmaticsJob).size(), 3);
        const auto transcript = cloud.server.requestsTo("GET", speechmaticsTranscript);
        ASSERT_EQ(transcript.size(), 1);
        // The transcript is asked for as plain text: format=txt in the query, checked on rawTarget
        // since path leaves the query out, and accept text/plain.
        EXPECT_EQ(transcript[0].rawTarget, "/v2/jobs/sm-9/transcript?format=txt");
        EXPECT_EQ(transcript[0].header("accept"), "text/plain");
        EXPECT_EQ(transcript[0].header("authorization"), "Bearer key-speechmatics");
    }
}

// As with the other language-bound provider, nullopt and auto both fail with no key read and no
// request sent.
TEST(Speechmatics, RefusesToRunWithoutAnExplicitLanguage)
{
    for (const auto& language : {std::optional<QString>(), std::optional(QStringLiteral("auto"))}) {
        TestCloud cloud;
        cloud.keys->keys.clear();
        const auto outcome = transcribe(cloud, "speechmatics-enhanced", language);
        EXPECT_EQ(outcome.cloudError(),
                  CloudTranscriptionError::requestFailed(QStringLiteral(
                      "Speechmatics needs an explicit language. Pick one under Settings > Speech > Language, or switch to a different cloud model.")));
        EXPECT_EQ(cloud.keys->reads, 0);
        EXPECT_TRUE(cloud.server.requests().isEmpty());
    }
}

TEST(Speechmatics, ARejectedJobLogsItsFirstMessageOnly)
{
    struct Case {
        QByteArray status;
        QStringList logged;
    };
    // Only the first entry of errors is logged; an empty or absent list logs nothing. The user
    // message is the same in all three cases and the job is submitted only once.
    const Case cases[] = {
        {R"({"job":{"status":"rejected","errors":[{"message":"Unsupported audio"},{"message":"second"}]}})",
         {QStringLiteral("Cloud STT error: Speechmatics — Unsupported audio")}},
        {R"({"job":{"status":"rejected","errors":[]}})", {}},
        {R"({"job":{"status":"rejected"}})", {}},
    };
    for (const Case& c : cases) {
        TestCloud cloud;
        routeSpeechmaticsJob(cloud, {FakeResponse::json(200, c.status)});
        const auto outcome = transcribe(cloud, "speechmatics-enhanced", QStringLiteral("en"));
        EXPECT_EQ(outcome.cloudError(), CloudTranscriptionError::requestFailed(QStringLiteral(
                                            "Speechmatics couldn't process the audio. Try again, or switch providers in Settings > Speech.")));
        EXPECT_EQ(cloud.log(QStringLiteral("Cloud STT error: ")), c.logged);
        EXPECT_EQ(cloud.server.requestsTo("POST", speechmaticsJobs).size(), 1);
    }
}

// A transcript of only spaces and newlines trims to an empty text.
TEST(Speechmatics, ABlankTranscriptGivesAnEmptyText)
{
    TestCloud cloud;
    routeSpeechmaticsJob(cloud, {FakeResponse::json(200, R"({"job":{"status":"done"}})")});
    cloud.server.route("GET", speechmaticsTranscript, {FakeResponse::text(200, " \n \n")});
    EXPECT_EQ(transcribe(cloud, "speechmatics-enhanced", QStringLiteral("en")).value, QString());
}

TEST(Speechmatics, ServerErrorsWhilePollingAreAbsorbedUntilTheDeadline)
{
    TestCloud cloud;
    // Every check gets 503, so all 120 checks up to the deadline fail, and a single summary line
    // counts all of them.
    routeSpeechmaticsJob(cloud, {FakeResponse::json(503, "{}")});
    const auto outcome = transcribe(cloud, "speechmatics-enhanced", QStringLiteral("en"));
    EXPECT_EQ(outcome.cloudError(), CloudTranscriptionError::requestFailed(QStringLiteral("Speechmatics") + pollDeadlineText));
    EXPECT_EQ(cloud.server.requestsTo("GET", speechmaticsJob).size(), 120);
    EXPECT_EQ(cloud.log(QStringLiteral("Cloud STT error: Speechmatics — absorbed ")),
              QStringList{QStringLiteral("Cloud STT error: Speechmatics — absorbed 120 transient errors while polling")});
}
