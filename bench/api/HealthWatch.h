#pragma once

// Clients for the local API's benches: requests timed over loopback, load
// from many connections, and /health with the process's memory watched
// while other clients misbehave. The server under test routes on the
// thread that calls these, which turns its event loop meanwhile.

#include <QByteArray>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace healthwatch {

struct LoadResult {
    double requestsPerSecond = 0;
    double p50Ms = 0;
    double p99Ms = 0;
    double maxMs = 0;
    int failures = 0;
    // The process's resident memory, where it was watched.
    double startMiB = 0;
    double peakMiB = 0;
};

// One request on its own connection, to the server's close; its latency in
// µs, or -1 unless it was answered 200.
qint64 roundTrip(quint16 port, const QByteArray& request);
// The status of one request's answer (0 for none within `timeoutSeconds`).
int statusOf(quint16 port, const QByteArray& request, int timeoutSeconds = 60);

// Runs `clients` on threads while this thread turns the event loop.
void runWithEventLoop(std::vector<std::thread>& clients);

// `connections` clients, each sending one request after another, until
// `total` requests were made or `seconds` passed.
LoadResult load(quint16 port, const QByteArray& request, int connections, int total, double seconds);

// GET /health, one after another for `seconds` and then until every
// attacker is done, while `attackers` threads each run `attack` (given
// their index) until told to stop; the process's memory is sampled with it.
LoadResult healthDuring(quint16 port, int attackers, double seconds,
                        const std::function<void(int, const std::atomic<bool>&)>& attack);

// The process's resident memory now.
double residentMiB();
// CPU time the process has used, user and system, in seconds.
double cpuSeconds();

}  // namespace healthwatch
