/*
 * Speaks HTTP over loopback at the byte level. The builders produce exact request bytes, and
 * exchangeHere, trickle and sendRelentlessly push them through a socket in different rhythms.
 * parseReply splits what came back into status, reason, headers and body, and unchunked decodes a
 * chunked body afterwards. connectWithoutReading and sendRelentlessly use raw descriptors so that
 * kernel buffer sizes can be set before connecting.
 */
#include "support/rawhttp/RawHttpClient.h"

#include <QElapsedTimer>
#include <QTcpSocket>
#include <QThread>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace rawhttp {

Reply parseReply(const QByteArray& raw)
{
    Reply reply;
    reply.raw = raw;
    const qsizetype blank = raw.indexOf("\r\n\r\n");
    // Without the blank line that ends the head, only raw is filled and status stays 0.
    if (blank < 0)
        return reply;
    const QList<QByteArray> lines = raw.left(blank).split('\n');
    // From "HTTP/1.1 404 Not Found", the second word gives 404 and section 2 onward gives "Not
    // Found".
    const QList<QByteArray> status = lines.first().trimmed().split(' ');
    if (status.size() >= 2)
        reply.status = status[1].toInt();
    reply.reason = QString::fromUtf8(lines.first().trimmed()).section(u' ', 2);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        // Values start two bytes after the colon, assuming one space. A line without a colon gives
        // -1, so the whole line becomes the name. A repeated name keeps its last value in the map,
        // while headerCount counts every line.
        const qsizetype colon = line.indexOf(':');
        reply.headers.insert(QString::fromUtf8(line.left(colon)).toLower(), QString::fromUtf8(line.mid(colon + 2)));
        ++reply.headerCount;
    }
    reply.body = raw.mid(blank + 4);
    return reply;
}

std::optional<QByteArray> unchunked(const QByteArray& body)
{
    QByteArray content;
    qsizetype at = 0;
    for (;;) {
        const qsizetype lineEnd = body.indexOf("\r\n", at);
        if (lineEnd < 0)
            return std::nullopt;
        bool ok = false;
        // The size is hex, with any ";extension" dropped: "1a;x=y" gives 26.
        const qsizetype size = body.mid(at, lineEnd - at).split(';').first().toLongLong(&ok, 16);
        // The final "0" line must be followed right away by CRLF, so a body with trailer fields
        // yields nothing.
        if (!ok || size < 0 || lineEnd + 2 + size + 2 > body.size() || body.mid(lineEnd + 2 + size, 2) != "\r\n")
            return std::nullopt;
        if (size == 0)
            return content;
        content += body.mid(lineEnd + 2, size);
        // For "5\r\nhello\r\n" read from 0, lineEnd is 1, so at becomes 1+2+5+2=10.
        at = lineEnd + 2 + size + 2;
    }
}

Reply exchangeHere(quint16 port, const QList<QByteArray>& pieces, std::chrono::milliseconds pause,
                   std::chrono::milliseconds timeout, bool endSending)
{
    Reply reply;
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    // A failed connect leaves connected false and everything else empty.
    if (!socket.waitForConnected(5000))
        return reply;
    QElapsedTimer clock;
    clock.start();
    QByteArray raw;
    for (const QByteArray& piece : pieces) {
        socket.write(piece);
        socket.waitForBytesWritten(5000);
        if (pause.count() > 0)
            QThread::msleep(pause.count());
        // Reading after each piece catches a reply that arrives mid-request; a closed socket stops
        // any further pieces.
        raw += socket.readAll();
        if (socket.state() != QAbstractSocket::ConnectedState)
            break;
    }
    if (endSending && socket.state() == QAbstractSocket::ConnectedState)
        ::shutdown(int(socket.socketDescriptor()), SHUT_WR);
    // The timeout counts from the connect, so sending and pauses use up part of it.
    while (socket.state() == QAbstractSocket::ConnectedState && clock.elapsed() < timeout.count()) {
        socket.waitForReadyRead(100);
        raw += socket.readAll();
    }
    raw += socket.readAll();
    reply = parseReply(raw);
    reply.connected = true;
    return reply;
}

namespace {

// A plain socket connected to the port on 127.0.0.1, with `option` set to
// `bytes` before connecting; -1 on failure.
int connectLoopback(quint16 port, int option, int bytes)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ::setsockopt(fd, SOL_SOCKET, option, &bytes, sizeof bytes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

int connectWithoutReading(quint16 port, const QByteArray& request)
{
    const int fd = connectLoopback(port, SO_RCVBUF, 2048);
    if (fd >= 0)
        ::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL);
    return fd;
}

RelentlessOutcome sendRelentlessly(quint16 port, const QByteArray& head, qint64 bodyBytes, const std::atomic<bool>* stop)
{
    RelentlessOutcome outcome;
    const int fd = connectLoopback(port, SO_SNDBUF, 64 * 1024);
    if (fd < 0)
        return outcome;
    ::send(fd, head.constData(), size_t(head.size()), MSG_NOSIGNAL);
    const QByteArray piece(64 * 1024, 'x');
    // A null stop leaves only bodyBytes and a failed send to end the loop.
    while (outcome.bodyBytesSent < bodyBytes && !(stop && *stop)) {
        const qint64 wanted = std::min<qint64>(piece.size(), bodyBytes - outcome.bodyBytesSent);
        const ssize_t sent = ::send(fd, piece.constData(), size_t(wanted), MSG_NOSIGNAL);
        if (sent < 0) {
            outcome.cut = true;
            break;
        }
        outcome.bodyBytesSent += sent;
    }
    // What came before the close (or a reset) stays readable.
    char buffer[4096];
    // recv waits until the server writes or closes; after a reset it returns -1, and what was read
    // before stays.
    for (ssize_t got = 0; (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
        outcome.received.append(buffer, got);
    ::close(fd);
    return outcome;
}

TrickleOutcome trickle(quint16 port, const QByteArray& head, qint64 bodyBytes, qint64 piece,
                       std::chrono::milliseconds pause, const std::atomic<bool>& stop,
                       std::chrono::milliseconds replyWait)
{
    TrickleOutcome outcome;
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!socket.waitForConnected(5000))
        return outcome;
    socket.write(head);
    QByteArray raw;
    const QByteArray chunk(piece, 'x');
    while (outcome.bodyBytesSent < bodyBytes && !stop && socket.state() == QAbstractSocket::ConnectedState) {
        socket.write(chunk);
        socket.waitForBytesWritten(1000);
        // Each turn adds a whole piece, so with bodyBytes 10 and piece 4 the loop ends after three
        // turns at 12.
        outcome.bodyBytesSent += piece;
        // The wait doubles as the pause and returns early when the server writes, so a reply ends
        // the trickle at once.
        socket.waitForReadyRead(int(pause.count()));
        raw += socket.readAll();
        if (raw.contains("\r\n\r\n"))
            break;
    }
    while (!raw.contains("\r\n\r\n") && socket.waitForReadyRead(int(replyWait.count())))
        raw += socket.readAll();
    outcome.status = parseReply(raw).status;
    return outcome;
}

QByteArray get(const QString& path, const QString& token, const QString& host)
{
    QByteArray request = "GET " + path.toUtf8() + " HTTP/1.1\r\nHost: " + host.toUtf8() + "\r\n";
    if (!token.isEmpty())
        request += "Authorization: Bearer " + token.toUtf8() + "\r\n";
    return request + "\r\n";
}


QByteArray post(const QString& path, const QString& token, const QByteArray& contentType, const QByteArray& body)
{
    QByteArray request = "POST " + path.toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    if (!token.isEmpty())
        request += "Authorization: Bearer " + token.toUtf8() + "\r\n";
    // Content-Length is body's byte count, so a body from multipartFile fits as it is.
    return request + "Content-Type: " + contentType + "\r\nContent-Length: " + QByteArray::number(body.size())
        + "\r\n\r\n" + body;
}

std::pair<QByteArray, QByteArray> multipartFile(const QByteArray& filename, const QByteArray& data)
{
    return {"multipart/form-data; boundary=XyZ",
            "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + filename
                + "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + data + "\r\n--XyZ--\r\n"};
}

QByteArray wavHeader(quint32 rate, quint16 channels, quint32 dataBytes, quint16 bitsPerSample)
{
    QByteArray header;
    const auto u32 = [&](quint32 v) { header.append(reinterpret_cast<const char*>(&v), 4); };
    const auto u16 = [&](quint16 v) { header.append(reinterpret_cast<const char*>(&v), 2); };
    // For 16 kHz mono 16-bit, blockAlign is 2 and the byte rate is 32000.
    const quint16 blockAlign = quint16(channels * bitsPerSample / 8);
    header += "RIFF";
    // The RIFF size counts the 36 header bytes after this field plus the data: 4 for WAVE, 24 for
    // the fmt chunk and 8 for the data chunk's head.
    u32(36 + dataBytes);
    header += "WAVEfmt ";
    u32(16);
    u16(1);  // PCM
    u16(channels);
    u32(rate);
    u32(rate * blockAlign);
    u16(blockAlign);
    u16(bitsPerSample);
    header += "data";
    u32(dataBytes);
    return header;
}

QByteArray silentHourWav()
{
    const quint32 bytes = 3600 * 8000;
    // 8-bit PCM is unsigned, so 0x80 is its zero level; 3600 s × 8000 bytes gives 28,800,000.
    return wavHeader(8000, 1, bytes, 8) + QByteArray(bytes, char(0x80));
}

}  // namespace rawhttp
