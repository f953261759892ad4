// Recognitions on the real engines, through the real server, stopped when
// nobody waits for them any more: the client closed its connection, or the
// app quits. Parakeet runs on a generated model; the cloud providers are a
// fake on 127.0.0.1 that speaks their shapes.
#include "api/APIWork.h"
#include "api/live/LiveAPIServices.h"

#include "CloudTestSupport.h"
#include "PatientClient.h"
#include "ServedAPI.h"
#include "TinyModels.h"
#include "cloud/CloudClock.h"
#include "cloud/JobPolling.h"
#include "models/LiveCloudTranscriber.h"
#include "models/LiveSpeechToolkit.h"
#include "models/LiveWhisperBackend.h"
#include "models/ModelManager.h"
#include "models/support/Awaiting.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

namespace {

using namespace std::chrono_literals;
using wendle::test::FakeResponse;
using wendle::test::waitUntil;

const QString kParakeetId = QStringLiteral("parakeet-tdt-0.6b-v2");
const QString kAssemblyStatus = QStringLiteral("/v2/transcript/job-7");

// Far longer than the bound below: a recognition that runs to its end is
// still running when the test stops waiting for it.
constexpr std::size_t kLongRecording = 16000 * 60 * 20;
constexpr auto kStopBound = 20s;

// How the request's waiter goes away.
enum class Gone { restClientLeaves, mcpClientLeaves, appQuits };

struct Ending {
    const char* name;
    Gone gone;
};

// Quitting is for good in a process: it comes last.
const Ending kEndings[] = {
    {"an upload whose client closed its connection", Gone::restClientLeaves},
    {"an MCP transcription whose client closed its connection", Gone::mcpClientLeaves},
    {"an upload still waited for when the app quits", Gone::appQuits},
};

class RecognitionsForNobodyTest : public ServedAPITest {
protected:
    RecognitionsForNobodyTest()
    {
        cloud.context.clock = std::make_shared<SystemCloudClock>();
        // Only a cancellation closes a request the fake holds.
        cloud.context.requestTimeout = 10min;
        serveParakeetCheckpoint();

        LiveSpeechToolkit::Settings toolkit;
        toolkit.hubUrl = cloud.server.baseUrl().toString() + QLatin1Char('/');
        toolkit.downloadBase = QDir(wendle::test::scratchDir()).filePath("Models/Parakeet");
        toolkit.threads = 2;
        LiveWhisperBackend::Settings whisper;
        whisper.downloadBase = QDir(wendle::test::scratchDir()).filePath("Models/Whisper");
        ModelManagerDependencies deps;
        deps.whisper = std::make_shared<LiveWhisperBackend>(whisper);
        deps.toolkit = std::make_shared<LiveSpeechToolkit>(toolkit);
        deps.cloud = std::make_shared<LiveCloudTranscriber>(cloud.context);
        deps.settings = SettingsAccess{[this](const QString& key) { return stored.value(key); },
                                       [this](const QString& key, const QVariant& value) { stored.insert(key, value); }};
        manager = std::make_unique<ModelManager>(std::move(deps));
        live = std::make_unique<LiveTranscriptionAdapter>(*manager);
        transcription.passTo = live.get();
        catalog.decodedSamples = kLongRecording;
    }

    void serveParakeetCheckpoint()
    {
        const QString generated = QDir(wendle::test::scratchDir()).filePath("generated.nemo");
        // Feature frames of 4 ms: a minute's window is 1,875 encoder frames,
        // a few seconds of work per window here.
        wendle::parakeet::test::TinyTransducer dims;
        dims.fftSize = 128;
        dims.windowLength = 128;
        dims.hopLength = 64;
        wendle::parakeet::test::writeTransducerNemo(generated.toStdString(), dims);
        QFile file(generated);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        FakeResponse checkpoint;
        checkpoint.contentType = "application/octet-stream";
        checkpoint.body = file.readAll();
        checkpoint.withHeader("ETag", '"' + QCryptographicHash::hash(checkpoint.body, QCryptographicHash::Sha256).toHex() + '"');
        cloud.server.route("GET", QLatin1Char('/') + LiveSpeechToolkit::hubPath(ParakeetVersion::tdt06bV2), {checkpoint});
    }

    void load(const QString& modelId)
    {
        if (modelId == kParakeetId) {
            ASSERT_EQ(wendle::test::awaitVoid(manager->downloadModel(modelId, {})), QString());
        }
        ASSERT_EQ(wendle::test::awaitVoid(manager->loadModel(modelId, {})), QString());
        ASSERT_EQ(manager->loadedModelId(), modelId);
    }

    // Sends a transcription, waits until `working` says the engine is at it,
    // then lets its waiter go, and checks that the recognition ends within
    // the bound, failing as cancelled.
    void endWhileWorking(const Ending& ending, const std::function<bool()>& working)
    {
        const int before = transcription.calls;
        const QByteArray request =
            ending.gone == Gone::mcpClientLeaves ? mcpTranscription() : transcriptionUpload();
        std::optional<PatientClient> client;
        QFuture<rawhttp::Reply> staying;
        if (ending.gone == Gone::appQuits)
            staying = QtConcurrent::run([port = port, request] { return rawhttp::exchangeHere(port, {request}, 0ms, 60s); });
        else
            client.emplace(port, request);
        ASSERT_TRUE(waitUntil([&] { return transcription.calls == before + 1; }, kStopBound));
        ASSERT_TRUE(waitUntil(working, kStopBound)) << "the engine never started";
        ASSERT_EQ(transcription.ended, before) << "a recognition ended before its waiter went, or an earlier one never did";

        if (ending.gone == Gone::appQuits)
            APIWork::stopAll();
        else
            client->leave();
        ASSERT_TRUE(waitUntil([&] { return transcription.ended == before + 1; }, kStopBound))
            << "the recognition ran on for nobody";
        ASSERT_EQ(transcription.failures.size(), before + 1) << "the recognition ran to its end for nobody";
        EXPECT_TRUE(transcription.failures.last().contains("cancelled", Qt::CaseInsensitive))
            << transcription.failures.last().toStdString();
        if (ending.gone == Gone::appQuits) {
            ASSERT_TRUE(waitUntil([&] { return staying.isFinished(); }, kStopBound));
            EXPECT_EQ(staying.result().status, 503);
            EXPECT_EQ(QJsonDocument::fromJson(staying.result().body).object()["error"].toObject()["code"].toString(),
                      "cancelled");
        }
    }

    int polls() const { return int(cloud.server.requestsTo("GET", kAssemblyStatus).size()); }

    wendle::test::TestCloud cloud;
    QVariantMap stored;
    std::unique_ptr<ModelManager> manager;
    std::unique_ptr<LiveTranscriptionAdapter> live;
};

TEST_F(RecognitionsForNobodyTest, AParakeetRecognitionStopsInTheEngine)
{
    ASSERT_NO_FATAL_FAILURE(load(kParakeetId));
    for (const Ending& ending : kEndings) {
        SCOPED_TRACE(ending.name);
        // The engine has twenty windows of a minute each to go: a moment
        // after the upload it is at work on them.
        const QDeadlineTimer aMomentOn(1500ms);
        endWhileWorking(ending, [&] { return aMomentOn.hasExpired(); });
    }
}

TEST_F(RecognitionsForNobodyTest, ACloudRequestStillOpenIsAborted)
{
    cloud.server.route("POST", QStringLiteral("/v1/listen"), {FakeResponse::hang()});
    ASSERT_NO_FATAL_FAILURE(load(QStringLiteral("deepgram-nova-3")));
    for (const Ending& ending : kEndings) {
        SCOPED_TRACE(ending.name);
        const qsizetype sent = cloud.server.requestsTo("POST", QStringLiteral("/v1/listen")).size();
        const int abandoned = cloud.server.requestsAbandoned();
        endWhileWorking(ending, [&] { return cloud.server.requestsTo("POST", QStringLiteral("/v1/listen")).size() == sent + 1; });
        EXPECT_TRUE(waitUntil([&] { return cloud.server.requestsAbandoned() == abandoned + 1; }, kStopBound))
            << "the request to the provider stayed open";
    }
}

TEST_F(RecognitionsForNobodyTest, ACloudJobIsPolledNoMore)
{
    cloud.server.route("POST", QStringLiteral("/v2/upload"), {FakeResponse::json(200, R"({"upload_url":"https://cdn.example/u1"})")});
    cloud.server.route("POST", QStringLiteral("/v2/transcript"), {FakeResponse::json(200, R"({"id":"job-7","status":"queued"})")});
    cloud.server.route("GET", kAssemblyStatus, {FakeResponse::json(200, R"({"status":"processing"})")});
    ASSERT_NO_FATAL_FAILURE(load(QStringLiteral("assemblyai-stt-3-7")));
    for (const Ending& ending : kEndings) {
        SCOPED_TRACE(ending.name);
        const int before = polls();
        endWhileWorking(ending, [&] { return polls() >= before + 2; });
        // Two intervals on, a job still polled would have been asked again.
        const int atTheEnd = polls();
        waitUntil([] { return false; }, 2 * JobPolling::defaultInterval + 500ms);
        EXPECT_EQ(polls(), atTheEnd) << "the job was polled for nobody";
    }
}

}  // namespace
