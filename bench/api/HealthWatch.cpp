/*
 * Times requests against the local server over loopback from worker threads while the calling
 * thread keeps turning the Qt event loop, so a server that routes on that thread goes on
 * answering. Both load and healthDuring start client threads, gather per-request latencies in
 * microseconds and pass them to summarise for percentiles. In healthDuring, a /health prober
 * thread raises the shared stop flag once the time is up. It keeps probing until every attacker
 * has returned, and samples resident memory from /proc/self/status after each probe.
 */
#include "HealthWatch.h"

#include "support/rawhttp/RawHttpClient.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <sys/resource.h>

#include <algorithm>
#include <mutex>

namespace healthwatch {
namespace {

LoadResult summarise(std::vector<qint64> latencies, double elapsedSeconds, int failures)
{
    LoadResult result;
    result.failures = failures;
    // With no successful request, every figure but failures stays 0, and the sort and indexing
    // below never see an empty vector.
    if (latencies.empty())
        return result;
    std::sort(latencies.begin(), latencies.end());
    // Index is floor(q × size), clamped to the last element, then µs become ms: with 200
    // latencies, q = 0.99 picks index 198; with a single latency every quantile is that one.
    const auto at = [&](double q) { return latencies[std::min(latencies.size() - 1, size_t(q * latencies.size()))] / 1000.0; };
    // Only answered requests count, divided by the whole wall time including failures.
    result.requestsPerSecond = latencies.size() / elapsedSeconds;
    result.p50Ms = at(0.50);
    result.p99Ms = at(0.99);
    result.maxMs = latencies.back() / 1000.0;
    return result;
}

}  // namespace

qint64 roundTrip(quint16 port, const QByteArray& request)
{
    QElapsedTimer clock;
    clock.start();
    const rawhttp::Reply reply = rawhttp::exchangeHere(port, {request}, std::chrono::milliseconds(0), std::chrono::seconds(10));
    // Any status other than 200, including no answer within 10 s, gives -1.
    return reply.status == 200 ? clock.nsecsElapsed() / 1000 : -1;
}

int statusOf(quint16 port, const QByteArray& request, int timeoutSeconds)
{
    return rawhttp::exchangeHere(port, {request}, std::chrono::milliseconds(0), std::chrono::seconds(timeoutSeconds)).status;
}

void runWithEventLoop(std::vector<std::thread>& clients)
{
    std::atomic<bool> done{false};
    // Joining on a separate thread lets this thread pump events until all clients finish; joining
    // here would block the server these clients are waiting on.
    std::thread joiner([&] {
        for (std::thread& client : clients)
            client.join();
        done = true;
    });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    joiner.join();
}

LoadResult load(quint16 port, const QByteArray& request, int connections, int total, double seconds)
{
    std::atomic<int> issued{0};
    std::atomic<int> failures{0};
    std::mutex lock;
    std::vector<qint64> latencies;
    QElapsedTimer clock;
    clock.start();
    std::vector<std::thread> clients;
    for (int c = 0; c < connections; ++c) {
        clients.emplace_back([&] {
            std::vector<qint64> mine;
            // Each loop claims a slot with fetch_add before sending, so no more than `total`
            // requests run across all threads.
            while (issued.fetch_add(1) < total && clock.elapsed() < seconds * 1000) {
                const qint64 micros = roundTrip(port, request);
                if (micros < 0)
                    ++failures;
                else
                    mine.push_back(micros);
            }
            // Each thread merges its own latencies once at its end, so the lock is never taken per
            // request.
            std::lock_guard<std::mutex> guard(lock);
            latencies.insert(latencies.end(), mine.begin(), mine.end());
        });
    }
    runWithEventLoop(clients);
    return summarise(std::move(latencies), clock.nsecsElapsed() / 1e9, failures);
}

LoadResult healthDuring(quint16 port, int attackers, double seconds,
                        const std::function<void(int, const std::atomic<bool>&)>& attack)
{
    std::atomic<bool> stop{false};
    std::atomic<int> attacking{attackers};
    std::vector<std::thread> clients;
    for (int a = 0; a < attackers; ++a) {
        clients.emplace_back([&, a] {
            attack(a, stop);
            --attacking;
        });
    }
    std::vector<qint64> latencies;
    // These, and peakMiB, are written only by the prober thread and read after runWithEventLoop
    // has joined it.
    int failures = 0;
    const double startMiB = residentMiB();
    double peakMiB = startMiB;
    QElapsedTimer clock;
    clock.start();
    clients.emplace_back([&] {
        // After the deadline the prober keeps going until `attacking` reaches 0, so attackers
        // winding down are still measured.
        while (clock.elapsed() < seconds * 1000 || attacking > 0) {
            if (clock.elapsed() >= seconds * 1000)
                stop = true;
            const qint64 micros = roundTrip(port, "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
            if (micros < 0)
                ++failures;
            else
                latencies.push_back(micros);
            peakMiB = std::max(peakMiB, residentMiB());
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // Also raised here for the case where the loop ends without passing the deadline branch.
        stop = true;
    });
    runWithEventLoop(clients);
    LoadResult result = summarise(std::move(latencies), clock.nsecsElapsed() / 1e9, failures);
    result.startMiB = startMiB;
    result.peakMiB = peakMiB;
    return result;
}

double residentMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return -1;
}

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace healthwatch
