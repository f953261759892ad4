#include "api/APILimits.h"
#include "api/APITokenStore.h"

#include "RawHttp.h"
#include "app/DefaultsStore.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace {

using namespace std::chrono_literals;
using wendle::test::waitUntil;

// How far the app's resident memory may grow over its idle figure while a
// hostile request is served. The faults this guards against took gigabytes.
constexpr qint64 rssGrowthBoundKiB = 200 * 1024;
// /health while another client misbehaves. The stalls this guards against
// lasted tens of seconds for every client. The answers take a few
// milliseconds, at worst some tens on a machine loaded two and a half times
// over; the 100 ms the server aims for is the bench's figure (with hostile
// clients running), since the app's main thread answers here and a loaded
// 2-core CI machine cannot promise it that. A second still catches a stall.
constexpr qint64 healthWorstBoundMs = 1000;

qint64 residentKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// One blocking GET /health from a plain thread; its time in ms, or -1.
qint64 timedHealth(quint16 port)
{
    QElapsedTimer clock;
    clock.start();
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!socket.waitForConnected(5000))
        return -1;
    socket.write(rawhttp::get(QStringLiteral("/health")));
    QByteArray raw;
    while (socket.waitForReadyRead(5000))
        raw += socket.readAll();
    raw += socket.readAll();
    return rawhttp::parseReply(raw).status == 200 ? clock.elapsed() : -1;
}

// /health and the app's memory, sampled from another thread while the test
// thread sends something hostile.
class Watch {
public:
    Watch(quint16 port, qint64 pid)
    {
        m_thread = std::thread([this, port, pid] {
            while (!m_stop.load()) {
                m_latencies.push_back(timedHealth(port));
                m_peakKiB = std::max(m_peakKiB, residentKiB(pid));
                std::this_thread::sleep_for(20ms);
            }
        });
    }
    ~Watch() { finish(); }
    void finish()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    const std::vector<qint64>& latencies() const { return m_latencies; }
    qint64 peakKiB() const { return m_peakKiB; }

private:
    std::atomic<bool> m_stop{false};
    std::vector<qint64> m_latencies;
    qint64 m_peakKiB = 0;
    std::thread m_thread;
};

// A reply read as it arrives: when the first bytes after the head came and
// when the server closed, in ms from the request.
struct TimedReply {
    QByteArray raw;
    qint64 firstBodyMs = -1;
    qint64 closedMs = -1;
};

TimedReply timedExchange(quint16 port, const QByteArray& request, std::chrono::milliseconds timeout)
{
    TimedReply timed;
    QElapsedTimer clock;
    clock.start();
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!socket.waitForConnected(5000))
        return timed;
    socket.write(request);
    socket.waitForBytesWritten(5000);
    while (clock.elapsed() < timeout.count()) {
        socket.waitForReadyRead(100);
        timed.raw += socket.readAll();
        const qsizetype head = timed.raw.indexOf("\r\n\r\n");
        if (timed.firstBodyMs < 0 && head >= 0 && timed.raw.size() > head + 4)
            timed.firstBodyMs = clock.elapsed();
        if (socket.state() != QAbstractSocket::ConnectedState) {
            timed.raw += socket.readAll();
            timed.closedMs = clock.elapsed();
            break;
        }
    }
    return timed;
}

QJsonObject errorOf(const rawhttp::Reply& reply)
{
    return QJsonDocument::fromJson(reply.body).object().value("error").toObject();
}

QByteArray wavHeader(quint32 rate, quint16 channels, quint32 dataBytes)
{
    QByteArray header;
    const auto u32 = [&](quint32 v) { header.append(reinterpret_cast<const char*>(&v), 4); };
    const auto u16 = [&](quint16 v) { header.append(reinterpret_cast<const char*>(&v), 2); };
    header += "RIFF";
    u32(36 + dataBytes);
    header += "WAVEfmt ";
    u32(16);
    u16(1);  // PCM
    u16(channels);
    u32(rate);
    u32(rate * channels * 2);
    u16(quint16(channels * 2));
    u16(16);
    header += "data";
    u32(dataBytes);
    return header;
}

// The real app, started once for the suite on the test's display, keyring
// and session bus, with its API on a free port.
class HostileInputTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
        probe.close();
        {
            const QString data =
                QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)).filePath("Wendle");
            QDir().mkpath(data);
            DefaultsStore store(QDir(data).filePath("defaults.sqlite3"));
            store.setInteger("apiServerPort", port);
        }
        app = new QProcess;
        app->setProcessEnvironment(wendle::test::appEnvironment());
        app->setProcessChannelMode(QProcess::MergedChannels);
        app->start(WENDLE_BINARY, {});
        ASSERT_TRUE(app->waitForStarted());
        ASSERT_TRUE(waitUntil([&] { return rawhttp::exchange(port, rawhttp::get("/health")).status == 200; }, 40s))
            << app->readAll().toStdString();
        // The first request that presents a token makes and stores one.
        EXPECT_EQ(rawhttp::exchange(port, rawhttp::get("/v1/models", "guess")).status, 401);
        std::optional<QString> stored;
        ASSERT_TRUE(waitUntil([&] { return (stored = APITokenStore::read()).has_value(); }));
        token = *stored;
        // Settled: the page caches and the decoders have been touched once.
        rawhttp::exchange(port, post("/v1/audio/transcriptions", multipart("warm.wav", wavHeader(16000, 1, 3200) + QByteArray(3200, 0))));
        idleKiB = residentKiB(app->processId());
    }

    static void TearDownTestSuite()
    {
        app->terminate();
        if (!app->waitForFinished(5000))
            app->kill();
        delete app;
        app = nullptr;
    }

    static QByteArray post(const QString& path, const std::pair<QByteArray, QByteArray>& typedBody)
    {
        return "POST " + path.toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token.toUtf8()
            + "\r\nContent-Type: " + typedBody.first + "\r\nContent-Length: " + QByteArray::number(typedBody.second.size())
            + "\r\n\r\n" + typedBody.second;
    }
    static std::pair<QByteArray, QByteArray> multipart(const QByteArray& filename, const QByteArray& data)
    {
        return {"multipart/form-data; boundary=XyZ",
                "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + filename
                    + "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + data + "\r\n--XyZ--\r\n"};
    }
    static std::pair<QByteArray, QByteArray> json(const QJsonObject& object)
    {
        return {"application/json", QJsonDocument(object).toJson(QJsonDocument::Compact)};
    }
    static std::pair<QByteArray, QByteArray> tool(const QString& name, const QJsonObject& arguments)
    {
        return json({{"jsonrpc", "2.0"},
                     {"id", 1},
                     {"method", "tools/call"},
                     {"params", QJsonObject{{"name", name}, {"arguments", arguments}}}});
    }
    // The text of an MCP tool answer and whether it is an error.
    static std::pair<QString, bool> toolResult(const rawhttp::Reply& reply)
    {
        const QJsonObject result = QJsonDocument::fromJson(reply.body).object().value("result").toObject();
        return {result.value("content").toArray().first().toObject().value("text").toString(),
                result.value("isError").toBool()};
    }

    // Sends `request` while /health and the app's memory are watched, and
    // checks both stayed within their bounds.
    rawhttp::Reply sendWatched(const char* what, const QList<QByteArray>& pieces,
                               std::chrono::milliseconds pause = 0ms)
    {
        SCOPED_TRACE(what);
        Watch watch(port, app->processId());
        // Long enough for the watch to see the request being served.
        const rawhttp::Reply reply = rawhttp::exchange(port, pieces, pause, 60s);
        QThread::msleep(100);
        watch.finish();
        expectWithinBounds(what, watch, rssGrowthBoundKiB);
        return reply;
    }
    rawhttp::Reply sendWatched(const char* what, const QByteArray& request)
    {
        return sendWatched(what, QList<QByteArray>{request});
    }

    // Every /health answer the watch saw came, in time, and the app's memory
    // grew by less than `rssBoundKiB` over its idle figure.
    void expectWithinBounds(const char* what, const Watch& watch, qint64 rssBoundKiB)
    {
        const std::vector<qint64>& latencies = watch.latencies();
        if (latencies.empty()) {
            ADD_FAILURE() << "no /health answer was seen";
            return;
        }
        EXPECT_TRUE(std::none_of(latencies.begin(), latencies.end(), [](qint64 ms) { return ms < 0; }))
            << "a /health request failed";
        QStringList seen;
        for (const qint64 ms : latencies)
            seen << QString::number(ms);
        RecordProperty(what, seen.join(u' ').toStdString());
        EXPECT_LT(*std::max_element(latencies.begin(), latencies.end()), healthWorstBoundMs)
            << seen.join(u' ').toStdString();
        EXPECT_LT(watch.peakKiB() - idleKiB, rssBoundKiB)
            << "peak " << watch.peakKiB() << " KiB, idle " << idleKiB << " KiB";
    }

    static inline QProcess* app = nullptr;
    static inline quint16 port = 0;
    static inline QString token;
    static inline qint64 idleKiB = 0;
};

TEST_F(HostileInputTest, AudioThatLiesAboutItselfIsAClientError)
{
    // 10 KB that claim a rate of 1 Hz: 2.8 hours of audio if believed.
    const rawhttp::Reply slow =
        sendWatched("1 Hz WAV", post("/v1/audio/transcriptions",
                                     multipart("tiny.wav", wavHeader(1, 1, 10'000) + QByteArray(10'000, '\x10'))));
    EXPECT_EQ(slow.status, 400) << slow.body.toStdString();
    EXPECT_EQ(errorOf(slow).value("code").toString(), "invalid_audio");
    EXPECT_EQ(errorOf(slow).value("message").toString(),
              "Unsupported sample rate of 1 Hz in tiny.wav (accepted: 4000 to 384000 Hz)");

    const struct {
        const char* name;
        QByteArray filename;
        QByteArray data;
    } unusable[] = {
        {"a text file", "notes.txt", QByteArray("just some words, no audio at all\n").repeated(40)},
        {"a garbage MP3", "song.mp3", "ID3\x03" + QByteArray(4000, '\x5a')},
        {"a WAV with 0 channels", "empty.wav", wavHeader(16000, 0, 4000) + QByteArray(4000, 0)},
        {"a WAV with 4000 channels", "wide.wav", wavHeader(16000, 4000, 8000) + QByteArray(8000, 0)},
    };
    for (const auto& u : unusable) {
        const rawhttp::Reply reply = sendWatched(u.name, post("/v1/audio/transcriptions", multipart(u.filename, u.data)));
        EXPECT_EQ(reply.status, 400) << u.name << ": " << reply.body.toStdString();
        EXPECT_EQ(errorOf(reply).value("code").toString(), "invalid_audio") << u.name;
        const QString message = errorOf(reply).value("message").toString();
        EXPECT_TRUE(message.contains(QString::fromUtf8(u.filename))) << message.toStdString();
        EXPECT_FALSE(message.contains("wendle-api")) << message.toStdString();
        EXPECT_FALSE(message.contains(QDir::tempPath())) << message.toStdString();
    }
}

TEST_F(HostileInputTest, SpeechInputAndSpeedHaveLimits)
{
    const rawhttp::Reply huge =
        sendWatched("1 MiB of text", post("/v1/audio/speech", json({{"input", QString(1 << 20, u'a')}})));
    EXPECT_EQ(huge.status, 413);
    EXPECT_EQ(huge.reason, "Content Too Large");
    EXPECT_EQ(errorOf(huge).value("code").toString(), "input_too_long");
    EXPECT_EQ(errorOf(huge).value("message").toString(), "'input' is longer than the limit of 4096 characters.");
    for (const double speed : {0.0, 1e308, -1.0}) {
        const rawhttp::Reply reply =
            rawhttp::exchange(port, post("/v1/audio/speech", json({{"input", "hello"}, {"speed", speed}})));
        EXPECT_EQ(reply.status, 400) << speed;
        EXPECT_EQ(errorOf(reply).value("message").toString(), "'speed' must be between 0.25 and 4.") << speed;
    }
    // The document states the limit.
    const QJsonObject document = QJsonDocument::fromJson(rawhttp::exchange(port, rawhttp::get("/openapi.json")).body).object();
    const QJsonObject input = document["paths"]["/v1/audio/speech"]["post"]["requestBody"]["content"]["application/json"]
                                      ["schema"]["properties"]["input"].toObject();
    EXPECT_EQ(input.value("maxLength").toInt(), APILimits::maxSpeechCharacters);
}

TEST_F(HostileInputTest, LongSpeechStreamsWhileItIsRendered)
{
    // The longest input taken, at the slowest speed: many minutes of audio,
    // tens of megabytes of WAV.
    const QString sentence = QStringLiteral("Every streamed reply starts before the voice has finished speaking. ");
    const QString input = sentence.repeated(APILimits::maxSpeechCharacters / sentence.size());
    const QByteArray request =
        post("/v1/audio/speech", json({{"input", input}, {"speed", 0.25}, {"response_format", "wav"}}));

    Watch watch(port, app->processId());
    const TimedReply timed = timedExchange(port, request, 240s);
    watch.finish();
    const rawhttp::Reply reply = rawhttp::parseReply(timed.raw);
    ASSERT_EQ(reply.status, 200) << reply.body.left(400).toStdString();
    EXPECT_EQ(reply.headers.value("transfer-encoding"), "chunked");
    EXPECT_FALSE(reply.headers.contains("content-length"));
    EXPECT_EQ(reply.headers.value("content-type"), "audio/wav");
    ASSERT_GT(timed.closedMs, 0) << "the reply never ended";
    const std::optional<QByteArray> wav = rawhttp::unchunked(reply.body);
    ASSERT_TRUE(wav.has_value()) << "the chunked body is incomplete or malformed";
    // A WAV of 16-bit samples at 22,050 Hz whose length was unknown when it began.
    ASSERT_GT(wav->size(), 44);
    EXPECT_TRUE(wav->startsWith("RIFF")) << wav->left(16).toHex().toStdString();
    EXPECT_EQ(wav->mid(8, 8), "WAVEfmt ");
    EXPECT_EQ(wav->mid(36, 4), "data");
    EXPECT_EQ(wav->mid(40, 4), QByteArray(4, '\xff'));
    EXPECT_EQ((wav->size() - 44) % 2, 0);
    const qint64 audioBytes = wav->size() - 44;
    const double seconds = double(audioBytes) / (2 * 22050);
    EXPECT_GT(seconds, 5 * 60.0) << "the whole text at a quarter of the speed";
    // Streamed, the first audio arrives while the rest is still being
    // rendered; held whole, it would come moments before the end.
    EXPECT_LT(timed.firstBodyMs * 2, timed.closedMs)
        << "first audio after " << timed.firstBodyMs << " ms, end after " << timed.closedMs << " ms";
    // The app never held the audio: its growth stays well under the body's size.
    const qint64 streamBoundKiB = 10 * 1024;
    ASSERT_GT(audioBytes / 1024, 2 * streamBoundKiB);
    expectWithinBounds("speech streamed", watch, streamBoundKiB);
    RecordProperty("growth KiB", int(watch.peakKiB() - idleKiB));
    RecordProperty("first audio ms", int(timed.firstBodyMs));
    RecordProperty("end ms", int(timed.closedMs));
}

TEST_F(HostileInputTest, MCPReadsOnlyAllowedRegularFilesOfBoundedSize)
{
    const QDir home = QDir::home();
    // A 3 GB sparse file: refused by its size, never read.
    const QString huge = home.filePath("huge.wav");
    {
        QFile file(huge);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(wavHeader(16000, 1, 0xFFFFFFF0u));
        ASSERT_TRUE(file.resize(3LL * 1000 * 1000 * 1000));
    }
    const auto [hugeText, hugeError] =
        toolResult(sendWatched("3 GB file", post("/mcp", tool("transcribe", {{"path", huge}}))));
    EXPECT_TRUE(hugeError);
    EXPECT_EQ(hugeText, huge + " is larger than the 2048 MiB a transcription may read.");

    // Under the size cap, a file whose header claims two hours is refused
    // from its header, decoded in place without a temporary copy.
    const QString longWav = home.filePath("long.wav");
    {
        QFile file(longWav);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(wavHeader(8000, 1, 2 * 3600 * 16000));
        ASSERT_TRUE(file.resize(2 * 3600 * 16000 + 44));
    }
    const QStringList tempBefore = QDir(QDir::tempPath()).entryList({"wendle-api-*"});
    const auto [longText, longError] =
        toolResult(sendWatched("two-hour WAV", post("/mcp", tool("transcribe", {{"path", longWav}}))));
    EXPECT_TRUE(longError);
    EXPECT_EQ(longText, "Transcription failed: Audio longer than 60 minutes is not accepted");
    EXPECT_EQ(QDir(QDir::tempPath()).entryList({"wendle-api-*"}), tempBefore);

    // Outside home and the output folder: the same answer whether the file
    // exists or not, and through a link as well.
    const QString link = home.filePath("innocent.wav");
    ASSERT_TRUE(QFile::link("/etc/shadow", link));
    const QString outside =
        QStringLiteral("Wendle reads only files in the folders it allows (%1, %2); %3 is outside them.")
            .arg(QDir::homePath(), QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)).filePath("Wendle"));
    for (const QString& path : {QStringLiteral("/etc/shadow"), QStringLiteral("/etc/no-such-file"), link}) {
        const auto [text, isError] = toolResult(sendWatched("outside", post("/mcp", tool("transcribe", {{"path", path}}))));
        EXPECT_TRUE(isError);
        EXPECT_EQ(text, outside.arg(path)) << text.toStdString();
    }
    const auto [relative, relativeError] = toolResult(rawhttp::exchange(port, post("/mcp", tool("transcribe", {{"path", "etc/shadow"}}))));
    EXPECT_TRUE(relativeError);
    EXPECT_EQ(relative, "The 'path' must be absolute (or start with ~/).");
}

TEST_F(HostileInputTest, SpeakWritesOnlyIntoTheOutputFolder)
{
    const QString target = QDir::temp().filePath("elsewhere/evil.wav");
    const auto [text, isError] = toolResult(sendWatched(
        "outside output folder",
        post("/mcp", tool("speak", {{"text", "hi"}, {"output", "file"}, {"format", "wav"}, {"path", target}}))));
    EXPECT_TRUE(isError);
    EXPECT_TRUE(text.startsWith("Wendle writes audio only into the folders it allows (")) << text.toStdString();
    EXPECT_FALSE(QFileInfo::exists(QDir::temp().filePath("elsewhere")));

    const QString output = QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)).filePath("Wendle");
    const auto [saved, savedError] = toolResult(rawhttp::exchange(
        port, post("/mcp", tool("speak", {{"text", "hi"}, {"output", "file"}, {"path", output + "/clips/hi.wav"}}))));
    EXPECT_FALSE(savedError) << saved.toStdString();
    EXPECT_EQ(saved, "Saved audio to " + output + "/clips/hi.wav");
    EXPECT_TRUE(QFileInfo(output + "/clips/hi.wav").isFile());
}

TEST_F(HostileInputTest, TheDocsPageCarriesNoToken)
{
    const rawhttp::Reply docs = sendWatched("docs", rawhttp::get("/docs"));
    EXPECT_EQ(docs.status, 200);
    EXPECT_FALSE(docs.body.contains(token.toUtf8()));
    EXPECT_TRUE(docs.body.contains("window.prompt("));
}

TEST_F(HostileInputTest, HeaderFloodsAndBadLengthsAreRefusedWithoutStallingOthers)
{
    QList<QByteArray> flood{"GET /v1/models HTTP/1.1\r\nHost: 127.0.0.1\r\n"};
    for (int i = 0; i < 64; ++i)
        flood << QByteArray("X-Flood: 1\r\n").repeated(10'000);
    const rawhttp::Reply floodReply = sendWatched("header flood", flood);
    EXPECT_EQ(floodReply.status, 431);
    EXPECT_EQ(floodReply.reason, "Request Header Fields Too Large");
    EXPECT_EQ(errorOf(floodReply).value("message").toString(),
              "Request header exceeds the limit of 65536 bytes or 128 lines.");

    QByteArray manyLines = "GET /health HTTP/1.1\r\n";
    for (int i = 0; i < 200; ++i)
        manyLines += "X: 1\r\n";
    EXPECT_EQ(rawhttp::exchange(port, manyLines + "\r\n").status, 431);

    for (const QByteArray& length : {QByteArray("Content-Length: abc"), QByteArray("Content-Length: -1"),
                                     QByteArray("Content-Length: +5"), QByteArray("Content-Length: 5\r\nContent-Length: 5")}) {
        const rawhttp::Reply reply = sendWatched(
            "bad length", "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token.toUtf8() + "\r\n"
                              + length + "\r\n\r\nhello");
        EXPECT_EQ(reply.status, 400) << length.toStdString();
        EXPECT_EQ(errorOf(reply).value("message").toString(), "Malformed HTTP request.") << length.toStdString();
    }
    // A batch is one request the MCP endpoint does not take.
    const rawhttp::Reply batch = rawhttp::exchange(port, post("/mcp", {"application/json", R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])"}));
    EXPECT_EQ(QJsonDocument::fromJson(batch.body).object().value("error").toObject().value("code").toInt(), -32600);
}

}  // namespace
