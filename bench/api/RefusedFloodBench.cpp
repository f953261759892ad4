/*
 * Measures /health latency while ten clients post 100 MiB bodies to /v1/models with no
 * Authorization header, with stress-ng keeping every core busy if it is installed. Each uploader
 * goes on sending after its refusal, counts the body bytes the server took and restarts on a
 * one-second cadence. The printed line gives the percentiles against a 1 s bound, the number of
 * uploads, the average MiB sent per upload and the memory seen by healthDuring.
 */
#include "RefusedFloodBench.h"

#include "HealthWatch.h"
#include "support/rawhttp/RawHttpClient.h"

#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

using namespace healthwatch;

void benchRefusedFlood(quint16 port)
{
    // Every core busy, as on a machine that builds or renders meanwhile.
    const int cores = QThread::idealThreadCount();
    QProcess load;
    // Without stress-ng on the PATH the bench runs on an unloaded machine and says so in its
    // output.
    const bool loaded = !QStandardPaths::findExecutable(QStringLiteral("stress-ng")).isEmpty();
    if (loaded) {
        load.start(QStringLiteral("stress-ng"), {QStringLiteral("--cpu"), QString::number(cores), QStringLiteral("--timeout"),
                                                 QStringLiteral("60s"), QStringLiteral("--quiet")});
        load.waitForStarted();
        // Half a second for the stressors to start before timing begins.
        QThread::msleep(500);
    }
    constexpr int uploaders = 10;
    constexpr qint64 bodyBytes = 104'857'600;
    const QByteArray head = "POST /v1/models HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: "
                          + QByteArray::number(bodyBytes) + "\r\n\r\n";
    std::atomic<qint64> bodyBytesTaken{0};
    std::atomic<int> uploads{0};
    const LoadResult r = healthDuring(port, uploaders, 10, [&](int, const std::atomic<bool>& stop) {
        // Each ignores its 401 and sends its whole body, or until the server
        // cuts it off, and starts again a second after it began: the same
        // uploads however soon the server is done with them.
        while (!stop) {
            // The deadline is taken before sending, so an upload lasting over a second restarts at
            // once.
            const auto next = std::chrono::steady_clock::now() + std::chrono::seconds(1);
            // Passing the stop flag lets a send in progress end when the prober finishes.
            bodyBytesTaken += rawhttp::sendRelentlessly(port, head, bodyBytes, &stop).bodyBytesSent;
            ++uploads;
            while (!stop && std::chrono::steady_clock::now() < next)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    if (loaded) {
        // Ended here instead of letting its 60 s timeout run on into later benches.
        load.terminate();
        load.waitForFinished(5000);
    }
    const QByteArray setting = loaded ? QStringLiteral("stress-ng on %1 cores").arg(cores).toUtf8()
                                      : QByteArrayLiteral("machine not loaded (no stress-ng)");
    // "met" needs both a maximum under 1000 ms and no failed probe; the average is 0 when no
    // upload finished.
    std::printf("GET /health during %d refused 100 MiB uploads that keep sending, each restarted every second, %s: p50 %.2f ms, p99 %.2f ms, "
                "max %.2f ms (every answer within 1 s: %s), %d failed; %d uploads, %.1f MiB of bodies sent each on "
                "average; memory %.1f -> %.1f MiB\n",
                uploaders, setting.constData(),
                r.p50Ms, r.p99Ms, r.maxMs, r.maxMs < 1000 && r.failures == 0 ? "met" : "MISSED", r.failures,
                uploads.load(), uploads.load() > 0 ? bodyBytesTaken.load() / 1048576.0 / uploads.load() : 0.0,
                r.startMiB, r.peakMiB);
}
