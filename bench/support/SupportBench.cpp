// Figures of feedback, analytics and updates: redacting a 64 KiB log as the
// feedback page does, checking the Ed25519 signature of a 200 MB update (speed
// and the checking process's peak memory, the archive being mapped, not
// read), and one analytics capture with analytics on and off.
#include "support/AnalyticsClient.h"
#include "support/FeedbackService.h"
#include "support/TelemetryService.h"
#include "support/UpdateSignature.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <openssl/evp.h>

#include <cstdio>
#include <memory>

namespace {

// The process's peak resident memory since the last reset, in MiB.
double peakMiB()
{
    // The kernel gives VmHWM in kB, so the number after the six-character label is divided by
    // 1024; with no such line the result is 0.
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

// On Linux, writing 5 to clear_refs sets the peak resident memory back to the current resident
// size, so a later peakMiB reads only the peak since this call.
void resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// A log of the app's usual lines, with the paths, addresses, keys and
// dictated text the redaction has to find.
QString syntheticLog(qsizetype bytes)
{
    const QStringList lines = {
        QStringLiteral("[10:01:02 AM] [Dictation] recording started, model whisper-small.en"),
        QStringLiteral("[10:01:04 AM] [Dictation] Raw transcription: please call me tomorrow about the offer"),
        QStringLiteral("[10:01:04 AM] [Models] loaded /home/alice/.local/share/Wendle/models/ggml-small.en.bin"),
        QStringLiteral("[10:01:05 AM] [Cloud] request id 123e4567-e89b-12d3-a456-426614174000 Bearer abcdefghijkl"),
        QStringLiteral("[10:01:06 AM] [Drive] synced for alice@example.com to /media/alice/USB/notes"),
        QStringLiteral("[10:01:07 AM] [Keys] validated sk-proj-abcdefghijklmnopqrstuvwx and gsk_ABCDEFGHIJKLMNOPQR"),
        QStringLiteral("[10:01:08 AM] [Meetings] chunk 3 of 12 done in 812 ms, hash 0123456789abcdef0123456789abcdef"),
    };
    QString log;
    // Cycles the seven lines until the text reaches `bytes` characters, then cuts it to exactly
    // that length, so the last line may be partial; QString counts UTF-16 units, so 64 * 1024
    // gives 65536 characters.
    for (qsizetype i = 0; log.size() < bytes; ++i)
        log += lines[i % lines.size()] + QLatin1Char('\n');
    return log.left(bytes);
}

void benchRedaction()
{
    const QString log = syntheticLog(64 * 1024);
    const QStringList secrets = {QStringLiteral("PlainKeyWithoutPrefix12345")};
    // This first call is left out of the timing; the loop below then averages 20 calls, so the
    // printed figure is the total elapsed time divided by 20.
    FeedbackService::logPreview(log, secrets);  // compiles the patterns once
    const int runs = 20;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < runs; ++i)
        FeedbackService::logPreview(log, secrets);
    std::printf("feedback: redaction and preview of a 64 KiB log: %.2f ms\n", double(timer.nsecsElapsed()) / 1e6 / runs);
}

// Runs in the child that benchSignature starts: args holds the program, the flag, the archive
// path, the Base64 signature and the Base64 public key. The exit code is 0 only for a valid
// signature.
int checkSignatureChild(const QStringList& args)
{
    const QString path = args.value(2);
    const QByteArray signature = QByteArray::fromBase64(args.value(3).toLatin1());
    const QByteArray key = QByteArray::fromBase64(args.value(4).toLatin1());
    // The peak is reset before the check so that the figure printed afterwards is the peak reached
    // during the check, with `before` as the starting level.
    resetPeak();
    const double before = peakMiB();
    QElapsedTimer timer;
    timer.start();
    const bool valid = UpdateSignature::verifyFile(path, signature, key);
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    // Throughput is the file size in MiB over the check's wall time; 200 MiB checked in 0.5 s
    // prints 400 MiB/s.
    const double mebibytes = double(QFile(path).size()) / (1024.0 * 1024.0);
    std::printf("updates: Ed25519 check of a %.0f MiB archive: %.0f MiB/s (%s), peak resident memory %.1f MiB "
                "(%.1f MiB before the check; the mapped archive's pages count while read)\n",
                mebibytes, mebibytes / seconds, valid ? "valid" : "INVALID", peakMiB(), before);
    return valid ? 0 : 1;
}

// Writes a 200 MiB file of random bytes in 1 MiB blocks, makes a fresh Ed25519 key pair, signs the
// whole file through a memory mapping, then hands the path, the signature and the raw public key
// to a child copy of this program.
void benchSignature(const QString& self)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("update.tar.gz"));
    {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        QByteArray block(1 << 20, '\0');
        for (int i = 0; i < 200; ++i) {
            // fillRange writes whole quint32 words, so block.size() / 4 words fill the 1 MiB block
            // exactly.
            QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
            file.write(block);
        }
    }
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> keygen(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr),
                                                                     &EVP_PKEY_CTX_free);
    EVP_PKEY* rawKey = nullptr;
    EVP_PKEY_keygen_init(keygen.get());
    EVP_PKEY_keygen(keygen.get(), &rawKey);
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(rawKey, &EVP_PKEY_free);
    // Ed25519 raw public keys are 32 bytes and its signatures 64, which fixes the sizes of both
    // buffers.
    QByteArray publicKey(32, '\0');
    size_t publicLength = 32;
    EVP_PKEY_get_raw_public_key(key.get(), reinterpret_cast<unsigned char*>(publicKey.data()), &publicLength);

    QByteArray signature(64, '\0');
    {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        uchar* mapped = file.map(0, file.size());
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
        // Ed25519 takes no separate digest in OpenSSL, so init names none and EVP_DigestSign signs
        // the whole mapped archive in one call.
        EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get());
        size_t length = 64;
        EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length, mapped,
                       size_t(file.size()));
        file.unmap(mapped);
    }
    // A fresh process, so the peak is the check's own.
    QProcess child;
    // ForwardedChannels sends the child's printed line straight to this process's output;
    // waitForFinished(-1) waits with no time limit.
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(self, {QStringLiteral("--check-signature"), path, QString::fromLatin1(signature.toBase64()),
                       QString::fromLatin1(publicKey.toBase64())});
    child.waitForFinished(-1);
}

// Installs a client with a one-hour flush interval and a huge batch size, captures 100000 events
// with analytics on and then off, and prints the mean time per capture for each; the client is
// removed at the end.
void benchCapture()
{
    AnalyticsClientConfig config;
    // Never flushed during the run; the queue stays at its usual bound, so the
    // oldest events give way as in a long offline session.
    config.endpoint = QUrl(QStringLiteral("http://127.0.0.1:9/batch"));
    config.flushInterval = std::chrono::hours(1);
    config.batchSize = 1 << 30;
    TelemetryService::installClient(std::make_unique<AnalyticsClient>(config));
    const int runs = 100000;
    for (const bool on : {true, false}) {
        TelemetryService::applyChoice(on);
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < runs; ++i)
            TelemetryService::formattingCompleted(120, 300, 310, true);
        std::printf("analytics: one capture with analytics %s: %.0f ns\n", on ? "on" : "off",
                    double(timer.nsecsElapsed()) / runs);
    }
    TelemetryService::installClient(nullptr);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // The first argument picks the mode: the signature check of a child, only the capture figure,
    // or otherwise redaction, capture and signature in that order.
    if (args.value(1) == QLatin1String("--check-signature"))
        return checkSignatureChild(args);
    if (args.value(1) == QLatin1String("--capture-only")) {
        benchCapture();
        return 0;
    }
    benchRedaction();
    benchCapture();
    benchSignature(app.applicationFilePath());
    return 0;
}
