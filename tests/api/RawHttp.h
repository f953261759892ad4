#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

// A client that writes bytes exactly as given and reads the reply until the
// server closes, run off the main thread (where the server routes). Waits
// with the event loop spinning.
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

// Each piece is written in turn, with `pause` between pieces.
Reply exchange(quint16 port, const QList<QByteArray>& pieces,
               std::chrono::milliseconds pause = std::chrono::milliseconds(0),
               std::chrono::milliseconds timeout = std::chrono::seconds(30));
Reply exchange(quint16 port, const QByteArray& request);
// Writes the request, then ends the sending side (a half-close) and reads
// until the server closes.
Reply exchangeThenEndSending(quint16 port, const QByteArray& request,
                             std::chrono::milliseconds timeout = std::chrono::seconds(30));

// A connection that sends `request` and then never reads: its receive
// window is made tiny first, so a server cannot hand a reply to the kernel
// and forget it. The descriptor, for the caller to close; -1 on failure.
int connectWithoutReading(quint16 port, const QByteArray& request);

// curl with the arguments; its stdout (with -i, the reply head too).
QByteArray curl(const QStringList& arguments, std::chrono::milliseconds timeout = std::chrono::seconds(30));

QByteArray get(const QString& path, const QString& token = {}, const QString& host = QStringLiteral("127.0.0.1"));

}  // namespace rawhttp
