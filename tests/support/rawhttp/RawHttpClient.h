#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <atomic>
#include <chrono>
#include <optional>
#include <utility>

// A client that writes bytes exactly as given and reads the reply until the
// server closes, blocking the calling thread (never the one the server runs
// on), and the requests and bodies hostile-input tests and benches send.
namespace rawhttp {

struct Reply {
    bool connected = false;
    QByteArray raw;  // everything the server wrote before closing
    int status = 0;
    QString reason;
    QMap<QString, QString> headers;  // lower-case names
    QByteArray body;
    int headerCount = 0;
};

Reply parseReply(const QByteArray& raw);
// A chunked body's content; nothing when it is malformed or lacks its last chunk.
std::optional<QByteArray> unchunked(const QByteArray& body);

// Each piece is written in turn, with `pause` between pieces; with
// `endSending`, the sending side is then shut (a half-close). Reads until
// the server closes or `timeout` passes.
Reply exchangeHere(quint16 port, const QList<QByteArray>& pieces, std::chrono::milliseconds pause,
                   std::chrono::milliseconds timeout, bool endSending = false);

// A connection that sends `request` and then never reads: its receive
// window is made tiny first, so a server cannot hand a reply to the kernel
// and forget it. The descriptor, for the caller to close; -1 on failure.
int connectWithoutReading(quint16 port, const QByteArray& request);

// What a client got that sent `head` announcing a large body, then `piece`
// bytes at a time every `pause` until the server answered, `bodyBytes` were
// out or `stop` was set; it then waits up to `replyWait` for the answer.
struct TrickleOutcome {
    int status = 0;
    qint64 bodyBytesSent = 0;
};
TrickleOutcome trickle(quint16 port, const QByteArray& head, qint64 bodyBytes, qint64 piece,
                       std::chrono::milliseconds pause, const std::atomic<bool>& stop,
                       std::chrono::milliseconds replyWait);

// What a client got that sent `head` announcing a body of `bodyBytes` and
// then the body as fast as the server took it, never stopping for a reply,
// until all was out, a send failed (the server closed on it) or `stop` was
// set; it then read what the server had written. Its send buffer is small,
// so the count is mostly what the server took.
struct RelentlessOutcome {
    qint64 bodyBytesSent = 0;
    bool cut = false;
    QByteArray received;
};
RelentlessOutcome sendRelentlessly(quint16 port, const QByteArray& head, qint64 bodyBytes,
                                   const std::atomic<bool>* stop = nullptr);

QByteArray get(const QString& path, const QString& token = {}, const QString& host = QStringLiteral("127.0.0.1"));
// Without a token, no Authorization header.
QByteArray post(const QString& path, const QString& token, const QByteArray& contentType, const QByteArray& body);
// A multipart/form-data body with one file part named "file": its content
// type and the body.
std::pair<QByteArray, QByteArray> multipartFile(const QByteArray& filename, const QByteArray& data);

// The header of a PCM WAV holding `dataBytes` of samples.
QByteArray wavHeader(quint32 rate, quint16 channels, quint32 dataBytes, quint16 bitsPerSample = 16);
// An hour of silence at 8 kHz, 8-bit mono: 28.8 MB to upload, 230 MB decoded
// to 16 kHz floats.
QByteArray silentHourWav();

}  // namespace rawhttp
