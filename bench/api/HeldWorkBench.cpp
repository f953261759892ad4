#include "HeldWorkBench.h"

#include "HealthWatch.h"
#include "support/rawhttp/RawHttpClient.h"

#include <QCoroFuture>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtConcurrent/QtConcurrentRun>

#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

using namespace healthwatch;

namespace {

// A core kept busy until the request is cancelled, a minute at most. A
// plain function: the coroutine below must not copy its parameter into a lambda.
QFuture<void> burnUntilCancelled(std::shared_ptr<APIWork::Cancellation> cancellation)
{
    return QtConcurrent::run([cancellation = std::move(cancellation)] {
        QElapsedTimer clock;
        clock.start();
        volatile double sink = 0;
        while (!cancellation->isCancelled() && clock.elapsed() < 60'000) {
            for (int i = 0; i < 100'000; ++i)
                sink = sink + i * 0.5;
        }
    });
}

}  // namespace

QCoro::Task<QString> BenchTranscription::transcribe(std::vector<float> audio, std::optional<QString>, bool,
                                                    std::shared_ptr<APIWork::Cancellation> cancellation)
{
    const size_t samples = audio.size();
    if (recogniseForAnHour) {
        ++begun;
        QFuture<void> burning = burnUntilCancelled(cancellation);
        co_await burning;
        if (cancellation->isCancelled())
            ++cancelled;
    }
    QString text = QStringLiteral("%1 samples").arg(samples);
    co_return text;
}

namespace {

QByteArray upload(const QString& token, const QByteArray& filename, const QByteArray& data)
{
    const auto [type, body] = rawhttp::multipartFile(filename, data);
    return rawhttp::post(QStringLiteral("/v1/audio/transcriptions"), token, type, body);
}

// A 16 kHz mono 16-bit WAV of `bytes` of silence and a faint hum.
QByteArray wavOf(qint64 bytes)
{
    QByteArray wav = rawhttp::wavHeader(16000, 1, quint32(bytes - 44));
    wav += QByteArray(bytes - 44, '\x01');
    return wav;
}

void report(const char* what, const LoadResult& r, const QString& extra = {})
{
    std::printf("GET /health during %-44s p50 %.2f ms, p99 %.2f ms, max %.2f ms, %d failed; memory %.0f MiB at the "
                "start, %.0f MiB at the peak%s\n",
                what, r.p50Ms, r.p99Ms, r.maxMs, r.failures, r.startMiB, r.peakMiB,
                extra.isEmpty() ? "" : qPrintable(QStringLiteral("; ") + extra));
    std::fflush(stdout);
}

// A second of tone as FLAC with its own metadata replaced by a comment
// block of `commentBytes`: many short comments under one name, which a
// parser that appends each to the last copies over and over.
QByteArray flacWithCommentBomb(qint64 commentBytes)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tone.flac"));
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"),
                                            QStringLiteral("lavfi"), QStringLiteral("-i"),
                                            QStringLiteral("sine=frequency=440:duration=1:sample_rate=16000"),
                                            QStringLiteral("-map_metadata"), QStringLiteral("-1"), path});
    ffmpeg.waitForFinished(30'000);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray tone = file.readAll();
    if (!tone.startsWith("fLaC"))
        return {};
    // Walk the metadata blocks: keep STREAMINFO, drop the rest.
    qsizetype at = 4;
    QByteArray streamInfo;
    bool last = false;
    while (!last && at + 4 <= tone.size()) {
        const auto header = quint8(tone[at]);
        last = header & 0x80;
        const qsizetype length = (qsizetype(quint8(tone[at + 1])) << 16) | (qsizetype(quint8(tone[at + 2])) << 8)
            | qsizetype(quint8(tone[at + 3]));
        if ((header & 0x7f) == 0)
            streamInfo = tone.mid(at + 4, length);
        at += 4 + length;
    }
    const auto littleEndian = [](quint32 value) {
        QByteArray bytes(4, 0);
        for (int i = 0; i < 4; ++i)
            bytes[i] = char((value >> (8 * i)) & 0xff);
        return bytes;
    };
    const QByteArray comment = "A=x";
    const quint32 count = quint32((commentBytes - 16) / (4 + comment.size()));
    QByteArray block = littleEndian(5) + "bench" + littleEndian(count);
    block.reserve(commentBytes);
    for (quint32 i = 0; i < count; ++i)
        block += littleEndian(quint32(comment.size())) + comment;
    const auto blockHeader = [](quint8 type, qsizetype length) {
        const char bytes[4] = {char(type), char((length >> 16) & 0xff), char((length >> 8) & 0xff), char(length & 0xff)};
        return QByteArray(bytes, 4);
    };
    return "fLaC" + blockHeader(0, streamInfo.size()) + streamInfo + blockHeader(0x80 | 4, block.size()) + block
        + tone.mid(at);
}

}  // namespace

void benchHeldWork(quint16 port, const QString& token, BenchTranscription& transcription)
{
    using namespace std::chrono_literals;

    {
        // Uploads of 100 MiB, 20 at once: the bodies that wait for a decoder
        // are bounded; the rest are told to come back.
        const QByteArray big = upload(token, "big.wav", wavOf(104'857'600 - 1024));
        std::atomic<int> accepted{0};
        std::atomic<int> refused{0};
        const LoadResult r = healthDuring(port, 20, 5, [&](int, const std::atomic<bool>&) {
            const int status = statusOf(port, big, 120);
            (status == 503 ? refused : accepted) += 1;
        });
        report("20 queued 100 MiB uploads", r,
               QStringLiteral("%1 served, %2 refused with 503").arg(accepted.load()).arg(refused.load()));
    }
    {
        // Clients that upload ten minutes of audio and leave while it is
        // recognised; the CPU time spent after they left tells whether the
        // work went on for nobody.
        transcription.recogniseForAnHour = true;
        const QByteArray tenMinutes = upload(token, "talk.wav", wavOf(16000 * 2 * 600));
        const double cpuBefore = cpuSeconds();
        const int begunBefore = transcription.begun;
        const LoadResult r = healthDuring(port, 8, 6, [&](int, const std::atomic<bool>&) {
            // Leaves once every recognition has begun (or after half a minute).
            const int fd = rawhttp::connectWithoutReading(port, tenMinutes);
            QElapsedTimer waited;
            waited.start();
            while (transcription.begun < begunBefore + 8 && waited.elapsed() < 30'000)
                std::this_thread::sleep_for(20ms);
            if (fd >= 0)
                ::close(fd);
        });
        const double cpuDuring = cpuSeconds() - cpuBefore;
        QElapsedTimer after;
        after.start();
        const double cpuLeft = cpuSeconds();
        while (after.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        report("8 clients that leave mid-recognition", r,
               QStringLiteral("%1 CPU-s while they were there, %2 CPU-s in the 5 s after they left; %3 recognitions "
                              "begun, %4 stopped as their client left")
                   .arg(cpuDuring, 0, 'f', 1)
                   .arg(cpuSeconds() - cpuLeft, 0, 'f', 1)
                   .arg(transcription.begun.load())
                   .arg(transcription.cancelled.load()));
        transcription.recogniseForAnHour = false;
    }
    {
        // A million characters to read aloud, from 4 agents over and over.
        const QJsonObject call{{"jsonrpc", "2.0"},
                               {"id", 1},
                               {"method", "tools/call"},
                               {"params", QJsonObject{{"name", "speak"},
                                                      {"arguments", QJsonObject{{"text", QString(1'000'000, u'a')},
                                                                                {"output", "play"}}}}}};
        const QByteArray speak =
            rawhttp::post(QStringLiteral("/mcp"), token, "application/json", QJsonDocument(call).toJson(QJsonDocument::Compact));
        std::atomic<int> calls{0};
        std::atomic<int> refusedCalls{0};
        const LoadResult r = healthDuring(port, 4, 5, [&](int, const std::atomic<bool>& stop) {
            while (!stop) {
                const rawhttp::Reply reply = rawhttp::exchangeHere(port, {speak}, 0ms, 30s);
                ++calls;
                if (reply.body.contains("\"isError\":true"))
                    ++refusedCalls;
            }
        });
        report("a million-character speak to play", r,
               QStringLiteral("%1 calls, %2 refused").arg(calls.load()).arg(refusedCalls.load()));
    }
    {
        // 3 MB of comments in a FLAC header, two uploads whose clients give
        // up after ten seconds.
        const QByteArray bomb = flacWithCommentBomb(3'000'000);
        if (bomb.isEmpty()) {
            std::printf("FLAC comment bomb: ffmpeg could not make the tone\n");
            return;
        }
        const QByteArray request = upload(token, "bomb.flac", bomb);
        std::atomic<int> answered{0};
        const LoadResult r = healthDuring(port, 2, 12, [&](int, const std::atomic<bool>&) {
            if (statusOf(port, request, 10) != 0)
                ++answered;
        });
        report("2 FLAC uploads with a 3 MB comment block", r,
               QStringLiteral("%1 of 2 answered within 10 s").arg(answered.load()));
    }
}
