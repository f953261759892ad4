// Work the server stops, or refuses to queue, when nobody would get its
// result: clients that leave, the app quitting, uploads piling up.
#include "api/APILimits.h"
#include "api/APIWork.h"

#include "PatientClient.h"
#include "ServedAPI.h"

#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

namespace {

using namespace std::chrono_literals;
using wendle::test::waitUntil;

// Short aliases over the base fixture's request builders, each giving a full raw HTTP request that
// carries the fixture's token.
class WorkForNobodyTest : public ServedAPITest {
protected:
    QByteArray upload(const QByteArray& data = smallWav()) const { return transcriptionUpload(data); }
    // This writes the clip and sets listedFolders as it builds the request, so the folder is
    // listed before any client sends it.
    QByteArray mcpTranscribe() { return mcpTranscription(); }
};

TEST_F(WorkForNobodyTest, AClientThatLeavesDuringRecognitionStopsIt)
{
    // Each case waits for a cancellation after its client goes, and the final check expects
    // exactly three, one per case.
    transcription.runUntilCancelled = true;
    const struct {
        const char* name;
        QByteArray request;
        bool onlyEndsSending;
    } cases[] = {
        {"an upload, then the connection closed", upload(), false},
        {"an MCP transcription, then the connection closed", mcpTranscribe(), false},
        {"an upload, then the sending side ended", upload(), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Counts are taken relative to this case; for example, the third case starts with calls at
        // 2 and waits for 3.
        const int before = transcription.calls;
        const int cancelledBefore = transcription.sawCancellation;
        PatientClient client(port, c.request);
        // Leaving only after recognition has begun makes the cancellation hit running work, not a
        // request still being read.
        ASSERT_TRUE(waitUntil([&] { return transcription.calls == before + 1; }, 20s));
        // The third case only ends the sending side and keeps the connection open, yet it expects
        // the same cancellation as a full close.
        if (c.onlyEndsSending)
            client.endSending();
        else
            client.leave();
        EXPECT_TRUE(waitUntil([&] { return transcription.sawCancellation == cancelledBefore + 1; }, 20s))
            << "the recognition ran on for nobody";
    }
    // A client that stays is answered in full.
    transcription.runUntilCancelled = false;
    const rawhttp::Reply reply = rawhttp::exchange(port, upload());
    EXPECT_EQ(reply.status, 200) << reply.raw.toStdString();
    // Still three: the client that stayed added no cancellation.
    EXPECT_EQ(transcription.sawCancellation, 3);
}

TEST_F(WorkForNobodyTest, DecodesOfClientsThatLeftStopAndQueuedOnesNeverStart)
{
    // Held decodes stay busy, so both decoders remain taken for the rest of the test.
    catalog.holdDecodes = true;
    // Two decodes take both decoders; a third upload waits for one.
    std::vector<std::unique_ptr<PatientClient>> clients;
    for (int i = 0; i < 2; ++i)
        clients.push_back(std::make_unique<PatientClient>(port, upload()));
    ASSERT_TRUE(waitUntil([&] { return catalog.decodesStarted == 2; }, 20s));
    // The baseline is taken while two decodes run, so a rise means the third body is queued.
    const qint64 held = APIWork::QueuedBodies::held();
    auto waiting = std::make_unique<PatientClient>(port, upload());
    ASSERT_TRUE(waitUntil([&] { return APIWork::QueuedBodies::held() > held; }, 20s)) << "the third upload never queued";

    waiting->leave();
    // Its leaving is noticed before a decoder comes free.
    waitUntil([] { return false; }, 300ms);
    for (auto& client : clients)
        client->leave();
    EXPECT_TRUE(waitUntil([&] { return catalog.decodesStopped == 2; }, 20s)) << "running decodes went on for nobody";
    EXPECT_TRUE(waitUntil([&] { return APIWork::QueuedBodies::held() == 0; }, 20s));
    // Still two after the decoders came free: the queued upload of the client that left was never
    // started.
    EXPECT_EQ(catalog.decodesStarted, 2) << "a queued decode started after its client left";
    EXPECT_EQ(transcription.calls, 0);
}

TEST_F(WorkForNobodyTest, QuittingCancelsEveryRequestStillWorking)
{
    transcription.runUntilCancelled = true;
    QFuture<rawhttp::Reply> staying =
        QtConcurrent::run([port = port, request = upload()] { return rawhttp::exchangeHere(port, {request}, 0ms, 60s); });
    ASSERT_TRUE(waitUntil([&] { return transcription.calls == 1; }, 20s));
    // Stopping with one recognition running must cancel it and answer its client 503 with the code
    // "cancelled".
    APIWork::stopAll();
    EXPECT_TRUE(waitUntil([&] { return transcription.sawCancellation == 1; }, 20s)) << "quitting waits for the recognition";
    ASSERT_TRUE(waitUntil([&] { return staying.isFinished(); }, 30s));
    EXPECT_EQ(staying.result().status, 503);
    EXPECT_EQ(QJsonDocument::fromJson(staying.result().body).object()["error"].toObject()["code"].toString(), "cancelled");

    // Whatever arrives while the app quits is not started.
    const rawhttp::Reply late = rawhttp::exchange(port, upload());
    EXPECT_EQ(late.status, 503);
    // One decode, from the first upload; the late upload was refused before decoding.
    EXPECT_EQ(catalog.decodesStarted, 1);
}

TEST_F(WorkForNobodyTest, UploadsBeyondTheQueueBoundAreRefusedWithRetryAfter)
{
    catalog.holdDecodes = true;
    // Three bodies of 60 MiB fit the bound (two decoding, one waiting); a fourth does not.
    const QByteArray request = upload(rawhttp::wavHeader(16000, 1, 60 * 1024 * 1024) + QByteArray(60 * 1024 * 1024, '\x10'));
    // These guards keep the arithmetic true: three bodies fit the bound and four do not.
    ASSERT_LE(3 * request.size(), APILimits::maxQueuedBodyBytes);
    ASSERT_GT(4 * request.size(), APILimits::maxQueuedBodyBytes);
    std::vector<QFuture<rawhttp::Reply>> accepted;
    for (int i = 0; i < 3; ++i) {
        accepted.push_back(QtConcurrent::run([port = port, request] { return rawhttp::exchangeHere(port, {request}, 0ms, 60s); }));
        // Each body must be held before the next is sent, so the fourth arrives with three already
        // held; the 4096-byte margin keeps the check from depending on exactly which bytes of the
        // request count as held.
        ASSERT_TRUE(waitUntil([&] { return APIWork::QueuedBodies::held() >= (i + 1) * (request.size() - 4096); }, 30s)) << i;
    }
    const rawhttp::Reply refused = rawhttp::exchange(port, request);
    EXPECT_EQ(refused.status, 503) << refused.raw.left(300).toStdString();
    EXPECT_EQ(refused.reason, "Service Unavailable");
    EXPECT_EQ(refused.headers.value("retry-after"), QString::number(APILimits::busyRetryAfterSeconds));
    EXPECT_EQ(QJsonDocument::fromJson(refused.body).object()["error"].toObject()["code"].toString(), "server_busy");
    // Two decode and the third waits, so the refused fourth started nothing.
    EXPECT_EQ(catalog.decodesStarted, 2);

    // Once the decoders are free, the queued uploads are served.
    catalog.holdDecodes = false;
    for (QFuture<rawhttp::Reply>& reply : accepted) {
        ASSERT_TRUE(waitUntil([&] { return reply.isFinished(); }, 60s));
        EXPECT_EQ(reply.result().status, 200);
    }
    // With every reply sent, no queued body bytes remain held.
    EXPECT_EQ(APIWork::QueuedBodies::held(), 0);
}

}  // namespace
