// How long building a request body takes for a dictation-sized and a
// meeting-chunk-sized clip, and how much memory sending a 10-minute clip
// costs, measured against a loopback server that discards what it receives.

#include "cloud/AudioPayload.h"
#include "cloud/CloudContext.h"
#include "cloud/CloudKeySource.h"
#include "cloud/CloudTranscriptionService.h"

#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include <sys/resource.h>

namespace {

// Clips are 16 kHz mono floats, so N seconds is N*16000 samples. For example, 600 s is 9,600,000
// samples, or 36.6 MiB as floats.
constexpr int sampleRate = 16000;

std::vector<float> clipOfSeconds(int seconds)
{
    std::vector<float> clip(size_t(seconds) * sampleRate);
    for (size_t i = 0; i < clip.size(); ++i)
        clip[i] = 0.3f * std::sin(float(i) * 0.031f);
    return clip;
}

// Times WAV encoding and multipart form building together, once for a 60 s clip and once for a 600
// s clip.
void BM_WavAndMultipart(benchmark::State& state)
{
    const std::vector<float> clip = clipOfSeconds(int(state.range(0)));
    for (auto _ : state) {
        const QByteArray wav = AudioPayload::wavData(clip, sampleRate);
        const auto form = AudioPayload::buildWavForm(
            {{QStringLiteral("model"), QStringLiteral("whisper-large-v3")}, {QStringLiteral("language"), QStringLiteral("en")}},
            QStringLiteral("file"), wav);
        benchmark::DoNotOptimize(form.body.constData());
    }
    // Counts two bytes per sample, which matches the 18.3 MiB WAV printed for 600 s. A 60 s clip
    // counts 1,920,000 bytes per iteration.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(clip.size()) * 2);
}
BENCHMARK(BM_WavAndMultipart)->Arg(60)->Arg(600)->Unit(benchmark::kMillisecond);

// Reads every request to its end without keeping it, then answers with a text.
class DiscardingServer : public QObject {
public:
    // Port 0 lets the system pick a free loopback port. Each accepted socket is parented to the
    // server so it is freed with it, and each readyRead goes to drain.
    DiscardingServer()
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { drain(socket); });
            }
        });
        m_server.listen(QHostAddress::LocalHost, 0);
    }
    QUrl baseUrl() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort())); }

private:
    struct Incoming {
        QByteArray head;
        qint64 bodyLeft = -1;  // unknown until the head is complete
    };

    // Until the blank line ending the header arrives, bytes pile up in head. After that,
    // Content-Length minus any body bytes already read gives bodyLeft. Example: the header ends at
    // 200, head holds 300 bytes and Content-Length is 1000, so bodyLeft = 1000 - (300 - 200 - 4) =
    // 904.
    void drain(QTcpSocket* socket)
    {
        Incoming& in = m_incoming[socket];
        if (in.bodyLeft < 0) {
            in.head += socket->readAll();
            const qsizetype end = in.head.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QByteArray lower = in.head.left(end).toLower();
            const qsizetype at = lower.indexOf("content-length:");
            // 15 is the length of "content-length:". A request without that header is treated as
            // having an empty body.
            const qint64 length = at < 0 ? 0 : lower.mid(at + 15, lower.indexOf("\r\n", at) - at - 15).trimmed().toLongLong();
            in.bodyLeft = length - (in.head.size() - end - 4);
            in.head.clear();
        }
        // The rest is read and dropped in 64 KiB pieces, so the server never holds a whole body.
        while (socket->bytesAvailable() > 0)
            in.bodyLeft -= socket->read(1 << 16).size();
        // The server replies only once bodyLeft reaches zero or below. It then closes the
        // connection and forgets the socket.
        if (in.bodyLeft > 0)
            return;
        const QByteArray body = R"({"text":"done"})";
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: "
                      + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        socket->disconnectFromHost();
        m_incoming.remove(socket);
    }

    QTcpServer m_server;
    QHash<QTcpSocket*, Incoming> m_incoming;
};

class FixedKey final : public CloudKeySource {
public:
    // Returns the same key for every provider, so the transcription call finds a key and goes on
    // to send its request.
    std::optional<QString> loadKey(CloudTranscriptionProvider) const override { return QStringLiteral("bench"); }
};

long peakRssKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// outcome and finished point to the caller's locals. The caller pumps events until finished is
// set, so the pointers stay valid. A thrown failure is stored as text instead of leaving the task.
QCoro::Task<> sendClip(std::vector<float> clip, CloudContext context, QString* outcome, bool* finished)
{
    try {
        *outcome = co_await CloudTranscriptionService::transcribe(std::move(clip), QStringLiteral("groq-whisper-large-v3"),
                                                                  QStringLiteral("en"), context);
    } catch (const std::exception& error) {
        *outcome = QStringLiteral("failed: ") + QString::fromUtf8(error.what());
    }
    *finished = true;
}

// Runs before the timing benchmarks so their buffers do not set the peak.
void measureSendingTenMinutes()
{
    // Points every endpoint at the discarding server, so the whole request is built and uploaded
    // over loopback only.
    DiscardingServer server;
    CloudContext context = CloudContext::live();
    context.keys = std::make_shared<FixedKey>();
    context.endpoints = CloudEndpoints::allAt(server.baseUrl());

    std::vector<float> clip = clipOfSeconds(600);
    // Taken while the 36.6 MiB float clip is already held, so the growth counts only what sending
    // adds on top of it.
    const long before = peakRssKiB();
    bool finished = false;
    QString outcome;
    // The task is started but not awaited. It moves forward only inside the processEvents loop
    // below, which wakes at least every 50 ms.
    sendClip(std::move(clip), context, &outcome, &finished);
    while (!finished)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const long after = peakRssKiB();
    std::printf("send_10min_clip: result=\"%s\" peak_rss_before=%.1f MiB (holding the %.1f MiB float clip) "
                "peak_rss_after=%.1f MiB growth_while_sending=%.1f MiB (WAV 18.3 MiB)\n",
                qPrintable(outcome), double(before) / 1024.0, 600.0 * sampleRate * 4 / (1024.0 * 1024.0),
                double(after) / 1024.0, double(after - before) / 1024.0);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Runs before benchmark::Initialize, so the timing benchmarks' buffers have not yet raised the
    // peak RSS.
    measureSendingTenMinutes();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
