#include "RawHttp.h"

#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QFuture>
#include <QProcess>
#include <QTcpSocket>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace rawhttp {

Reply parseReply(const QByteArray& raw)
{
    Reply reply;
    reply.raw = raw;
    const qsizetype blank = raw.indexOf("\r\n\r\n");
    if (blank < 0)
        return reply;
    const QList<QByteArray> lines = raw.left(blank).split('\n');
    const QList<QByteArray> status = lines.first().trimmed().split(' ');
    if (status.size() >= 2)
        reply.status = status[1].toInt();
    reply.reason = QString::fromUtf8(lines.first().trimmed()).section(u' ', 2);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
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
        const qsizetype size = body.mid(at, lineEnd - at).split(';').first().toLongLong(&ok, 16);
        if (!ok || size < 0 || lineEnd + 2 + size + 2 > body.size() || body.mid(lineEnd + 2 + size, 2) != "\r\n")
            return std::nullopt;
        if (size == 0)
            return content;
        content += body.mid(lineEnd + 2, size);
        at = lineEnd + 2 + size + 2;
    }
}

namespace {

Reply talk(quint16 port, const QList<QByteArray>& pieces, std::chrono::milliseconds pause,
           std::chrono::milliseconds timeout, bool endSending)
{
    QFuture<Reply> future = QtConcurrent::run([=] {
        Reply reply;
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), port);
        if (!socket.waitForConnected(5000))
            return reply;
        reply.connected = true;
        QElapsedTimer clock;
        clock.start();
        QByteArray raw;
        for (const QByteArray& piece : pieces) {
            socket.write(piece);
            socket.waitForBytesWritten(5000);
            if (pause.count() > 0)
                QThread::msleep(pause.count());
            raw += socket.readAll();
            if (socket.state() != QAbstractSocket::ConnectedState)
                break;
        }
        if (endSending && socket.state() == QAbstractSocket::ConnectedState)
            ::shutdown(int(socket.socketDescriptor()), SHUT_WR);
        while (socket.state() == QAbstractSocket::ConnectedState && clock.elapsed() < timeout.count()) {
            socket.waitForReadyRead(100);
            raw += socket.readAll();
        }
        raw += socket.readAll();
        Reply parsed = parseReply(raw);
        parsed.connected = true;
        return parsed;
    });
    wendle::test::waitUntil([&] { return future.isFinished(); }, timeout + std::chrono::seconds(10));
    return future.isFinished() ? future.result() : Reply{};
}

}  // namespace

Reply exchange(quint16 port, const QList<QByteArray>& pieces, std::chrono::milliseconds pause,
               std::chrono::milliseconds timeout)
{
    return talk(port, pieces, pause, timeout, false);
}

Reply exchangeThenEndSending(quint16 port, const QByteArray& request, std::chrono::milliseconds timeout)
{
    return talk(port, {request}, std::chrono::milliseconds(0), timeout, true);
}

Reply exchange(quint16 port, const QByteArray& request)
{
    return exchange(port, QList<QByteArray>{request});
}

QByteArray curl(const QStringList& arguments, std::chrono::milliseconds timeout)
{
    QProcess process;
    process.start(QStringLiteral("curl"), QStringList{QStringLiteral("-sS"), QStringLiteral("--noproxy"),
                                                      QStringLiteral("*")} + arguments);
    wendle::test::waitUntil([&] { return process.state() == QProcess::NotRunning; }, timeout);
    return process.readAllStandardOutput();
}

int connectWithoutReading(quint16 port, const QByteArray& request)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int tiny = 2048;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &tiny, sizeof tiny);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    ::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL);
    return fd;
}

QByteArray get(const QString& path, const QString& token, const QString& host)
{
    QByteArray request = "GET " + path.toUtf8() + " HTTP/1.1\r\nHost: " + host.toUtf8() + "\r\n";
    if (!token.isEmpty())
        request += "Authorization: Bearer " + token.toUtf8() + "\r\n";
    return request + "\r\n";
}

}  // namespace rawhttp
