// Clients that try to hold the real app's API: bodies trickled without a
// token, replies never read, boundaries built to make the multipart search
// slow, JSON far larger than any endpoint takes, and audio that decodes to
// the most one request may hold. /health must answer throughout.

#include "RunningApp.h"

#include <QtConcurrent/QtConcurrentRun>

#include <unistd.h>

namespace {

using namespace runningapp;

class ServerHoldingTest : public RunningAppTest {};

// The CPU time (user + system) the process has used, in clock ticks.
qint64 cpuTicks(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // The fields after the command name, which may hold spaces, in brackets.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 12 ? fields[11].toLongLong() + fields[12].toLongLong() : -1;
}

// A 100 MiB body announced and trickled 64 KiB at a time until the server answers.
rawhttp::TrickleOutcome trickle(quint16 port, const QByteArray& head)
{
    const std::atomic<bool> never{false};
    return rawhttp::trickle(port, head, APILimits::maxBodyBytes, 64 * 1024, 50ms, never, 20s);
}

TEST_F(ServerHoldingTest, BodiesWithoutATokenAreRefusedAtTheirHeader)
{
    // Three clients announce 100 MiB uploads without a valid token and trickle them.
    Watch watch(port, app->processId());
    QList<QFuture<rawhttp::TrickleOutcome>> clients;
    for (const QByteArray& authorization : {QByteArray(), QByteArray("Authorization: Bearer wrong\r\n"),
                                            QByteArray("Authorization: Basic abc\r\n")}) {
        const QByteArray head = "POST /v1/audio/transcriptions HTTP/1.1\r\nHost: 127.0.0.1\r\n" + authorization
            + "Content-Type: multipart/form-data; boundary=XyZ\r\nContent-Length: "
            + QByteArray::number(APILimits::maxBodyBytes) + "\r\n\r\n";
        clients << QtConcurrent::run([head] { return trickle(port, head); });
    }
    ASSERT_TRUE(waitUntil([&] { return std::all_of(clients.begin(), clients.end(), [](auto& c) { return c.isFinished(); }); },
                          120s));
    QThread::msleep(200);
    watch.finish();
    for (QFuture<rawhttp::TrickleOutcome>& client : clients) {
        EXPECT_EQ(client.result().status, 401);
        // Answered while the body had hardly begun.
        EXPECT_LT(client.result().bodyBytesSent, APILimits::maxBodyBytes / 4);
    }
    expectWithinBounds("trickled bodies without a token", watch, rssGrowthBoundKiB);

    // Ten more at once: refused as fast, and nothing of them is kept.
    Watch flood(port, app->processId());
    QList<QFuture<rawhttp::TrickleOutcome>> senders;
    const QByteArray mcpHead = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: "
        + QByteArray::number(APILimits::maxBodyBytes) + "\r\n\r\n";
    for (int i = 0; i < 10; ++i)
        senders << QtConcurrent::run([mcpHead] { return trickle(port, mcpHead); });
    ASSERT_TRUE(waitUntil([&] { return std::all_of(senders.begin(), senders.end(), [](auto& s) { return s.isFinished(); }); },
                          120s));
    flood.finish();
    for (QFuture<rawhttp::TrickleOutcome>& sender : senders)
        EXPECT_EQ(sender.result().status, 401);
    expectWithinBounds("ten unauthenticated bodies", flood, rssGrowthBoundKiB);
}

TEST_F(ServerHoldingTest, JSONBodiesAreCappedAtWhatTheirEndpointTakes)
{
    const QByteArray hugeJSON = "{\"input\":\"" + QByteArray(50 * 1024 * 1024, 'a') + "\"}";
    for (const QString& path : {QStringLiteral("/mcp"), QStringLiteral("/v1/audio/speech")}) {
        const rawhttp::Reply reply = sendWatched("50 MB of JSON", post(path, {"application/json", hugeJSON}));
        EXPECT_EQ(reply.status, 413) << path.toStdString();
        EXPECT_EQ(errorOf(reply).value("code").toString(), "payload_too_large") << path.toStdString();
    }
    // What the endpoints need still goes through.
    const QString longest(APILimits::maxSpeechCharacters, u'\u00e9');
    const rawhttp::Reply speech =
        rawhttp::exchange(port, post("/v1/audio/speech", json({{"input", longest}, {"response_format", "wav"}})));
    EXPECT_EQ(speech.status, 200) << speech.body.left(300).toStdString();
    const rawhttp::Reply ping =
        rawhttp::exchange(port, post("/mcp", json({{"jsonrpc", "2.0"}, {"id", 3}, {"method", "ping"}})));
    EXPECT_EQ(QJsonDocument::fromJson(ping.body).object().value("id").toInt(), 3);
}

TEST_F(ServerHoldingTest, RepliesThatAreNeverReadAreDroppedAndTheirMemoryReleased)
{
    const bool haveScript =
        QFileInfo::exists(QFileInfo(WENDLE_BINARY).dir().filePath("Scalar/scalar.standalone.js"));
    if (haveScript) {
        // A hundred readers of the explorer script that never read.
        Watch watch(port, app->processId());
        std::vector<int> readers;
        for (int i = 0; i < 100; ++i)
            readers.push_back(rawhttp::connectWithoutReading(port, rawhttp::get("/docs/scalar.js")));
        QThread::msleep(1500);
        watch.finish();
        // Each holds no copy of the 4.5 MB script: the memory stays well
        // under what a hundred copies would take. (/health's latency here
        // is recorded, not bounded: on a loaded machine it has reached 1.5 s.)
        EXPECT_LT(watch.peakKiB() - idleKiB, 100 * 1024) << "peak " << watch.peakKiB() << " KiB, idle " << idleKiB;
        RecordProperty("worst /health ms with a hundred non-readers",
                       int(*std::max_element(watch.latencies().begin(), watch.latencies().end())));
        for (const int fd : readers)
            ::close(fd);
    }

    // Three speech clients that never read hold the voice only until their
    // replies are dropped; the next speech request is then served.
    const QString sentence = QStringLiteral("A reply that nobody reads is dropped in the end. ");
    const QString input = sentence.repeated(APILimits::maxSpeechCharacters / sentence.size());
    std::vector<int> stuck;
    for (int i = 0; i < 3; ++i) {
        stuck.push_back(rawhttp::connectWithoutReading(
            port, post("/v1/audio/speech", json({{"input", input}, {"speed", 0.25}, {"response_format", "wav"}}))));
    }
    const rawhttp::Reply next =
        rawhttp::exchange(port, {post("/v1/audio/speech", json({{"input", "Still here."}, {"response_format", "wav"}}))},
                          0ms, 60s);
    EXPECT_EQ(next.status, 200) << "the next speech request waited behind clients that never read";
    EXPECT_EQ(next.headers.value("content-type"), "audio/wav");
    for (const int fd : stuck)
        ::close(fd);
}

TEST_F(ServerHoldingTest, ALongBoundaryCostsNoMoreThanAShortOne)
{
    // Bodies built to almost match the delimiter everywhere, which a naive
    // search pays for with body × boundary steps.
    const auto nearMisses = [](const QByteArray& boundary) {
        const QByteArray almost = "\r\n--" + boundary.chopped(1) + "#";
        QByteArray body;
        while (body.size() < 4 * 1024 * 1024)
            body += almost;
        return body;
    };
    const auto cost = [&](const QByteArray& boundary) {
        const QByteArray body = nearMisses(boundary);
        const qint64 before = cpuTicks(app->processId());
        for (int i = 0; i < 3; ++i) {
            const rawhttp::Reply reply =
                rawhttp::exchange(port, {post("/v1/audio/transcriptions", {"multipart/form-data; boundary=" + boundary, body})},
                                  0ms, 120s);
            EXPECT_EQ(reply.status, 400) << boundary.size();
        }
        return cpuTicks(app->processId()) - before;
    };
    // The short one's cost, with a floor so the ratio does not rest on a tick or two.
    const qint64 shortCost = std::max<qint64>(cost("XyZ12345"), 10);
    const struct {
        const char* name;
        QByteArray boundary;
    } cases[] = {
        {"the longest boundary allowed", QByteArray(APILimits::maxBoundaryCharacters, 'b')},
        {"8,000 characters", QByteArray(8000, 'b')},
    };
    for (const auto& c : cases) {
        const qint64 longCost = cost(c.boundary);
        RecordProperty(c.name, QStringLiteral("%1 ticks against %2").arg(longCost).arg(shortCost).toStdString());
        EXPECT_LT(double(longCost) / double(shortCost), 5.0) << c.name << ": " << longCost << " against " << shortCost;
    }
}

TEST_F(ServerHoldingTest, DecodedAudioStaysWithinItsBoundPerRequestAndInNumber)
{
    const QByteArray hour = rawhttp::silentHourWav();
    // One request: the decoded hour, the upload and its form part, and little else.
    const qint64 decodedKiB = qint64(APILimits::maxAudioSeconds) * 16000 * 4 / 1024;
    const qint64 oneBoundKiB = decodedKiB + 2 * hour.size() / 1024 + 40 * 1024;
    {
        Watch watch(port, app->processId());
        const rawhttp::Reply reply =
            rawhttp::exchange(port, {post("/v1/audio/transcriptions", multipart("hour.wav", hour))}, 0ms, 120s);
        QThread::msleep(100);
        watch.finish();
        EXPECT_EQ(reply.status, 200) << reply.body.left(300).toStdString();
        expectWithinBounds("an hour of silence", watch, oneBoundKiB);
    }
    // Four at once: no more than the decode bound's worth decoded together.
    {
        const int uploads = 4;
        const qint64 manyBoundKiB =
            APILimits::maxConcurrentDecodes * decodedKiB + uploads * 3 * hour.size() / 1024 + 60 * 1024;
        Watch watch(port, app->processId());
        QList<QFuture<rawhttp::Reply>> replies;
        const QByteArray request = post("/v1/audio/transcriptions", multipart("hour.wav", hour));
        for (int i = 0; i < uploads; ++i)
            replies << QtConcurrent::run([request] { return rawhttp::exchange(port, {request}, 0ms, 180s); });
        ASSERT_TRUE(waitUntil([&] { return std::all_of(replies.begin(), replies.end(), [](auto& r) { return r.isFinished(); }); },
                              240s));
        watch.finish();
        for (QFuture<rawhttp::Reply>& reply : replies)
            EXPECT_EQ(reply.result().status, 200);
        expectWithinBounds("four hours of silence at once", watch, manyBoundKiB);
    }
}

}  // namespace
