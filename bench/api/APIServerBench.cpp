// Throughput and latency of the local API over loopback: GET /health and an
// authenticated GET /v1/models (the app's token holder, so what a token
// check costs is in the figure) at 64 concurrent connections, /health while
// hostile clients keep the server busy (against a 100 ms target), /health
// while each kind of client that tries to hold the server runs (bodies
// trickled without a token, replies never read, a long multipart boundary,
// huge JSON, hour-long uploads, a playlist naming a file), /health while
// refused uploads keep sending on a loaded machine (RefusedFloodBench), the overhead of
// a transcription request for a 10 MB WAV (upload, multipart, real decoding;
// recognition scripted to answer at once), /health and memory while work is
// held for nobody (HeldWorkBench), and the process's peak memory. It runs
// inside tests/support/run-with-services with a keyring of its own, where the
// token is read and stored as in the app.
#include "api/APIHandlers.h"
#include "api/APIRouter.h"
#include "api/APITokenStore.h"
#include "api/LocalAPIServer.h"
#include "api/MCPAllowedFolders.h"
#include "api/MCPHandler.h"
#include "api/live/LiveAPIServices.h"
#include "support/RunWithServices.h"
#include "tts/playback/TTSVoiceCatalog.h"
#include "tts/providers/TTSEngineRegistry.h"

#include "HealthWatch.h"
#include "HeldWorkBench.h"
#include "RefusedFloodBench.h"
#include "app/ScriptedModelManager.h"
#include "support/rawhttp/RawHttpClient.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace healthwatch;

struct NoSpeech : APISpeechService {
    QCoro::Task<SynthesizedAudio> synthesize(QString, TTSVoice, double, TTSAudioFormat) override
    {
        SynthesizedAudio none;
        co_return none;
    }
};
struct NoPlayer : APISpeechPlayback {
    QCoro::Task<void> play(QString, std::optional<TTSVoice>) override { co_return; }
    QCoro::Task<void> stop() override { co_return; }
};

// Sends `bytes` and drops the connection after `hold` without reading.
void sendAndDrop(quint16 port, const QByteArray& bytes, std::chrono::milliseconds hold)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!socket.waitForConnected(5000))
        return;
    socket.write(bytes);
    socket.waitForBytesWritten(5000);
    std::this_thread::sleep_for(hold);
}

// A connection that asks for `request` and never reads, with a receive
// window too small for the reply; closed after `hold`.
void askAndNeverRead(quint16 port, const QByteArray& request, std::chrono::milliseconds hold)
{
    const int fd = rawhttp::connectWithoutReading(port, request);
    std::this_thread::sleep_for(hold);
    if (fd >= 0)
        ::close(fd);
}

// GET /health, one after another, while `attackers` clients send what a
// hostile or careless client would: header floods, requests that never
// finish, lying lengths, a WAV that claims a rate of 1 Hz.
LoadResult healthUnderAttack(quint16 port, const QString& token, int attackers, double seconds)
{
    QByteArray flood = "GET /v1/models HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    flood += QByteArray("X-Flood: 1\r\n").repeated(60'000);
    const QByteArray unfinished = "POST /v1/audio/speech HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 900\r\n\r\n{";
    const QByteArray badLength = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 5\r\nContent-Length: 7\r\n\r\nhello";
    const QByteArray slowRate = rawhttp::wavHeader(1, 1, 10'000) + QByteArray(10'000, '\x10');
    const auto [type, part] = rawhttp::multipartFile("tiny.wav", slowRate);
    const QByteArray oneHertz = rawhttp::post(QStringLiteral("/v1/audio/transcriptions"), token, type, part);

    return healthDuring(port, attackers, seconds, [&](int a, const std::atomic<bool>& stop) {
        for (int round = a; !stop; ++round) {
            switch (round % 4) {
            case 0: sendAndDrop(port, flood, std::chrono::milliseconds(50)); break;
            case 1: sendAndDrop(port, unfinished, std::chrono::milliseconds(300)); break;
            case 2: roundTrip(port, badLength); break;
            case 3: roundTrip(port, oneHertz); break;
            }
        }
    });
}

// A 16 kHz mono 16-bit WAV of about `bytes` bytes: a quiet tone.
QByteArray wavOf(qint64 bytes)
{
    const quint32 samples = quint32((bytes - 44) / 2);
    QByteArray wav = rawhttp::wavHeader(16000, 1, samples * 2);
    for (quint32 i = 0; i < samples; ++i) {
        const auto sample = quint16(qint16(3000 * std::sin(i * 0.05)));
        wav.append(reinterpret_cast<const char*>(&sample), 2);
    }
    return wav;
}

// An explorer script of the real one's size (4.5 MB), made once.
QString script(const QTemporaryDir& temp)
{
    const QString path = temp.filePath(QStringLiteral("scalar.standalone.js"));
    if (!QFile::exists(path)) {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(QByteArray("console.log('explorer');\n").repeated(180'000));
    }
    return path;
}

QByteArray post(const QString& path, const QString& token, const std::pair<QByteArray, QByteArray>& typedBody)
{
    return rawhttp::post(path, token, typedBody.first, typedBody.second);
}

QByteArray upload(const QString& token, const QByteArray& filename, const QByteArray& data)
{
    return post(QStringLiteral("/v1/audio/transcriptions"), token, rawhttp::multipartFile(filename, data));
}

// /health while each kind of client that tries to hold the server runs.
void healthWhileHeld(quint16 port, const QString& token)
{
    using namespace std::chrono_literals;
    const QByteArray unauthenticatedUpload = "POST /v1/audio/transcriptions HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                             "Content-Type: multipart/form-data; boundary=XyZ\r\nContent-Length: 104857600\r\n\r\n";
    QByteArray nearMisses;
    const QByteArray longBoundary(8000, 'b');
    while (nearMisses.size() < 4 * 1024 * 1024)
        nearMisses += "\r\n--" + longBoundary.chopped(1) + "#";
    const QByteArray boundaryAttack = post(QStringLiteral("/v1/audio/transcriptions"), token,
                                           {"multipart/form-data; boundary=" + longBoundary, nearMisses});
    const QByteArray hugeJSON =
        post(QStringLiteral("/mcp"), token, {"application/json", "{\"a\":\"" + QByteArray(50 * 1024 * 1024, 'a') + "\"}"});
    const QByteArray hourUpload = upload(token, "hour.wav", rawhttp::silentHourWav());
    const QByteArray playlist = upload(token, "list.m3u8",
                                       "#EXTM3U\n#EXT-X-TARGETDURATION:100000\n#EXTINF:10.0,\n/etc/hostname.mp3\n");
    const struct {
        const char* name;
        int attackers;
        std::function<void(int, const std::atomic<bool>&)> attack;
    } attacks[] = {
        {"3 trickled 100 MiB bodies, no token", 3,
         [&](int, const std::atomic<bool>& stop) {
             while (!stop)
                 rawhttp::trickle(port, unauthenticatedUpload, 104'857'600, 64 * 1024, 50ms, stop, 0ms);
         }},
        {"10 unauthenticated 100 MiB bodies", 10,
         [&](int, const std::atomic<bool>& stop) {
             while (!stop)
                 rawhttp::trickle(port, unauthenticatedUpload, 104'857'600, 8 * 1024 * 1024, 0ms, stop, 0ms);
         }},
        {"50 readers of scalar.js that never read", 50,
         [&](int, const std::atomic<bool>& stop) {
             while (!stop)
                 askAndNeverRead(port, "GET /docs/scalar.js HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 2s);
         }},
        {"8,000-character boundary over 4 MiB", 1,
         [&](int, const std::atomic<bool>& stop) {
             while (!stop)
                 roundTrip(port, boundaryAttack);
         }},
        {"50 MB JSON to /mcp", 2,
         [&](int, const std::atomic<bool>& stop) {
             while (!stop)
                 roundTrip(port, hugeJSON);
         }},
        {"hour-long silent WAV uploads", 4,
         [&](int, const std::atomic<bool>& stop) {
             while (!stop)
                 roundTrip(port, hourUpload);
         }},
        {"live HLS playlist uploads", 2,
         [&](int, const std::atomic<bool>& stop) {
             while (!stop)
                 roundTrip(port, playlist);
         }},
    };
    for (const auto& attack : attacks) {
        const LoadResult r = healthDuring(port, attack.attackers, 5, attack.attack);
        std::printf("GET /health during %-40s p50 %.2f ms, p99 %.2f ms, max %.2f ms, %d failed\n", attack.name, r.p50Ms,
                    r.p99Ms, r.maxMs, r.failures);
    }
}

long peakMemoryKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv)
{
    if (!wendle::bench::insideServices(argc, argv, {"--keyring"}))
        return 1;
    QCoreApplication app(argc, argv);
    QTemporaryDir temp;
    qputenv("TMPDIR", QFile::encodeName(temp.path()));

    wendle::test::ScriptedModelManager models;
    BenchTranscription transcription;
    NoSpeech speech;
    NoPlayer player;
    // Voices are never asked for here; only the decoding is the app's own.
    LiveCatalogAdapter catalog(models, [] () -> TTSVoiceCatalog& { return TTSVoiceCatalog::shared(); },
                               TTSEngineRegistry::shared());
    APIHandlers handlers(transcription, speech, catalog);
    MCPHandler mcp(APIServiceSet{&transcription, &speech, &catalog, &player}, [] { return QStringLiteral("bench"); },
                   [] { return MCPAllowedFolders::toolFolders(QStringList{QDir::homePath()}); });
    // The app's own token holder: read from the keychain once (made and
    // stored there the first time), then checked from memory.
    APIBearerToken bearer;
    const QString token = bearer.current();
    APIRouter router(handlers, mcp,
                     APIRouterSources{[&bearer] { return bearer.known(); }, [] { return quint16(5111); },
                                      [] { return QStringLiteral("bench"); }, [&temp] { return std::optional(script(temp)); }, {}});
    LocalAPIServer server([&router](APIRequest request) { return router.handle(std::move(request)); });
    server.setGate([&router](APIRequest head) { return router.admit(std::move(head)); });
    server.start(0, false);
    QElapsedTimer wait;
    wait.start();
    while (!server.isRunning() && wait.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    const quint16 port = server.serverPort();

    const QByteArray health = "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    const QByteArray models_ = "GET /v1/models HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token.toUtf8() + "\r\n\r\n";
    for (const auto& [name, request] : {std::pair{"GET /health", health}, std::pair{"GET /v1/models (bearer)", models_}}) {
        load(port, request, 8, 400, 2);  // warm-up
        const LoadResult r = load(port, request, 64, 20000, 5);
        std::printf("%-26s 64 connections: %8.0f requests/s, p50 %.2f ms, p99 %.2f ms, %d failed\n", name,
                    r.requestsPerSecond, r.p50Ms, r.p99Ms, r.failures);
    }

    // The local API's aim: /health answers within 100 ms whatever others send.
    const LoadResult attacked = healthUnderAttack(port, token, 6, 5);
    std::printf("GET /health, 6 hostile clients: p50 %.2f ms, p99 %.2f ms, max %.2f ms (target: all within 100 ms: %s), "
                "%d failed\n",
                attacked.p50Ms, attacked.p99Ms, attacked.maxMs, attacked.maxMs < 100 ? "met" : "MISSED", attacked.failures);

    healthWhileHeld(port, token);
    benchRefusedFlood(port);

    const QByteArray wav = wavOf(10 * 1024 * 1024);
    const QByteArray tenMegabytes = upload(token, "bench.wav", wav);
    std::vector<double> millis;
    for (int i = 0; i < 6; ++i) {
        std::atomic<qint64> micros{-1};
        std::atomic<bool> finished{false};
        std::thread client([&] {
            micros = roundTrip(port, tenMegabytes);
            finished = true;
        });
        while (!finished)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        client.join();
        if (i > 0 && micros > 0)  // the first one warms up
            millis.push_back(micros / 1000.0);
    }
    std::sort(millis.begin(), millis.end());
    if (!millis.empty()) {
        std::printf("POST /v1/audio/transcriptions, %.1f MB WAV, recognition scripted: median %.1f ms, best %.1f ms "
                    "(upload, multipart, decoding to 16 kHz)\n",
                    wav.size() / 1048576.0, millis[millis.size() / 2], millis.front());
    } else {
        std::printf("POST /v1/audio/transcriptions: every request failed\n");
    }
    benchHeldWork(port, token, transcription);
    std::printf("peak memory: %.1f MB\n", peakMemoryKiB() / 1024.0);
    return 0;
}
