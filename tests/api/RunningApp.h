#pragma once

// The real app started once per test suite, with its API on a free port,
// and what hostile-input tests watch while they send: /health from another
// thread and the app's resident memory.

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

namespace runningapp {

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
// 2-core CI machine cannot promise it that: with every core busy beside the
// suite a single answer was seen at just over a second. Five seconds still
// catches a stall.
constexpr qint64 healthWorstBoundMs = 5000;

inline qint64 residentKiB(qint64 pid)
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
inline qint64 timedHealth(quint16 port)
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
                ++m_samples;
                std::this_thread::sleep_for(20ms);
            }
        });
    }
    ~Watch() { finish(); }
    // Returns once the watch has asked /health again from now on: on a loaded
    // machine its thread may not have run at all before a short request ends.
    void waitForNextSample() const
    {
        const int seen = m_samples.load();
        while (m_samples.load() == seen)
            std::this_thread::sleep_for(5ms);
    }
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
    std::atomic<int> m_samples{0};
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

inline TimedReply timedExchange(quint16 port, const QByteArray& request, std::chrono::milliseconds timeout)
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

inline QJsonObject errorOf(const rawhttp::Reply& reply)
{
    return QJsonDocument::fromJson(reply.body).object().value("error").toObject();
}

using rawhttp::wavHeader;

// The real app, started once for the suite on the test's display, keyring
// and session bus, with its API on a free port.
class RunningAppTest : public ::testing::Test {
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
        QProcessEnvironment environment = wendle::test::appEnvironment();
        // A temporary folder of the app's own, so what it leaves there is its own.
        QDir().mkpath(appTempDir());
        environment.insert("TMPDIR", appTempDir());
        app->setProcessEnvironment(environment);
        app->setProcessChannelMode(QProcess::MergedChannels);
        app->start(WENDLE_BINARY, {});
        ASSERT_TRUE(app->waitForStarted());
        // The server starts with the app, which on a loaded machine takes well over half a minute.
        ASSERT_TRUE(waitUntil([&] { return rawhttp::exchange(port, rawhttp::get("/health")).status == 200; }, 120s))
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
        return rawhttp::post(path, token, typedBody.first, typedBody.second);
    }
    static std::pair<QByteArray, QByteArray> multipart(const QByteArray& filename, const QByteArray& data)
    {
        return rawhttp::multipartFile(filename, data);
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
        // The watch runs before the request starts and looks once more after
        // it was served.
        watch.waitForNextSample();
        const rawhttp::Reply reply = rawhttp::exchange(port, pieces, pause, 60s);
        watch.waitForNextSample();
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
        RecordProperty(std::string(what) + ": KiB over idle at the peak", std::to_string(watch.peakKiB() - idleKiB));
        EXPECT_LT(*std::max_element(latencies.begin(), latencies.end()), healthWorstBoundMs)
            << seen.join(u' ').toStdString();
        EXPECT_LT(watch.peakKiB() - idleKiB, rssBoundKiB)
            << "peak " << watch.peakKiB() << " KiB, idle " << idleKiB << " KiB";
    }

    static QString appTempDir() { return QDir(wendle::test::scratchDir()).filePath("app-tmp"); }
    // The app's private runtime folder.
    static QString appRuntimeDir()
    {
        return QDir(wendle::test::appEnvironment().value("XDG_RUNTIME_DIR")).filePath("wendle");
    }

    static inline QProcess* app = nullptr;
    static inline quint16 port = 0;
    static inline QString token;
    static inline qint64 idleKiB = 0;
};

}  // namespace runningapp
