/*
 * Serves scripted HTTP answers over loopback and keeps a copy of every request it receives. Each
 * new socket is parented to the server and gets its own buffer; onReadable gathers bytes until the
 * head and a Content-Length body are complete, records the request, then responseFor picks the
 * next scripted answer for its method and path, else the fallback, else a 404. answer writes that
 * reply at once or in one of the misbehaving modes, some finishing later through timers guarded by
 * QPointer so a socket that has gone is never written to. Routes are read only when a request
 * completes, so they must be in place before it arrives.
 */
#include "FakeHttpServer.h"

#include "support/TestSupport.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

namespace wendle::test {

// Names were lower-cased on arrival, so lowering the asked name makes the lookup ignore case. A
// missing header gives a null array; only hasHeader tells it apart from a header sent with an
// empty value.
QByteArray RecordedRequest::header(const QByteArray& name) const
{
    const QByteArray wanted = name.toLower();
    for (const auto& [key, value] : headers) {
        if (key == wanted)
            return value;
    }
    return {};
}

bool RecordedRequest::hasHeader(const QByteArray& name) const
{
    const QByteArray wanted = name.toLower();
    for (const auto& header : headers) {
        if (header.first == wanted)
            return true;
    }
    return false;
}

FakeResponse FakeResponse::json(int status, const QByteArray& body)
{
    FakeResponse r;
    r.status = status;
    r.body = body;
    return r;
}

// The same as json except for the text/plain content type.
FakeResponse FakeResponse::text(int status, const QByteArray& body)
{
    FakeResponse r = json(status, body);
    r.contentType = "text/plain";
    return r;
}

// Only the mode is set; answer sees hang before any other field and never writes.
FakeResponse FakeResponse::hang()
{
    FakeResponse r;
    r.mode = Mode::hang;
    return r;
}

FakeResponse FakeResponse::drop()
{
    FakeResponse r;
    r.mode = Mode::drop;
    return r;
}

// Sent with chunked transfer: sendChunks writes one chunk, then waits chunkIntervalMs before the
// next, and ends with the terminating chunk.
FakeResponse FakeResponse::streamed(int status, QList<QByteArray> chunks)
{
    FakeResponse r;
    r.mode = Mode::stream;
    r.status = status;
    r.contentType = "application/x-ndjson";
    r.chunks = std::move(chunks);
    return r;
}

// Like streamed, but the connection is aborted where the terminating chunk would go, so the body
// never ends properly.
FakeResponse FakeResponse::cutOffAfter(int status, QList<QByteArray> chunks)
{
    FakeResponse r = streamed(status, std::move(chunks));
    r.contentType = "application/octet-stream";
    r.cutOff = true;
    return r;
}

// start is held as the body; answer announces a longer Content-Length than it will ever send.
FakeResponse FakeResponse::bodyCutAfter(int status, const QByteArray& start, bool stallAfterwards)
{
    FakeResponse r = json(status, start);
    r.mode = Mode::cutBody;
    r.stallAfterCut = stallAfterwards;
    return r;
}

// Port 0 lets the system pick a free port; baseUrl reads back the one chosen.
FakeHttpServer::FakeHttpServer()
{
    connect(&m_server, &QTcpServer::newConnection, this, &FakeHttpServer::onNewConnection);
    m_server.listen(QHostAddress::LocalHost, 0);
}

// The sockets are children of this object and go only after the members are destroyed, so their
// signals to this object are cut first; a socket closing during teardown then cannot run the
// disconnected handler against m_connections.
FakeHttpServer::~FakeHttpServer()
{
    for (QTcpSocket* socket : m_connections.keys())
        socket->disconnect(this);
}

QUrl FakeHttpServer::baseUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()));
}

// The key is the method, a space and the path, matching responseFor. QHash::insert replaces, so
// routing the same method and path again discards the earlier list.
void FakeHttpServer::route(const QByteArray& method, const QString& path, QList<FakeResponse> responses)
{
    m_routes.insert(QString::fromLatin1(method) + QLatin1Char(' ') + path, std::move(responses));
}

void FakeHttpServer::setFallback(std::function<FakeResponse(const RecordedRequest&)> handler)
{
    m_fallback = std::move(handler);
}

// Matches the exact method and the decoded path. The query is not part of path, so requests that
// differ only in their query all match.
QList<RecordedRequest> FakeHttpServer::requestsTo(const QByteArray& method, const QString& path) const
{
    QList<RecordedRequest> out;
    for (const RecordedRequest& request : m_requests) {
        if (request.method == method && request.path == path)
            out.append(request);
    }
    return out;
}

void FakeHttpServer::onNewConnection()
{
    // Loops until nothing is pending, since one newConnection signal can stand for several
    // connections.
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        socket->setParent(this);
        m_connections.insert(socket, {});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            // A hung request whose client gives up is counted for requestsAbandoned before its
            // state is dropped.
            if (m_connections.value(socket).hung)
                ++m_abandoned;
            m_connections.remove(socket);
            socket->deleteLater();
        });
    }
}

void FakeHttpServer::onReadable(QTcpSocket* socket)
{
    // Data can still arrive for a socket already removed on disconnect.
    if (!m_connections.contains(socket))
        return;
    Connection& connection = m_connections[socket];
    connection.buffer += socket->readAll();
    // Nothing is parsed until the blank line ending the head arrives; partial reads just build up
    // in the buffer.
    const qsizetype headerEnd = connection.buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return;

    RecordedRequest request;
    // Lines are split on \n and then trimmed, so the \r of each CRLF is dropped.
    const QList<QByteArray> lines = connection.buffer.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    if (requestLine.size() < 2)
        return;
    request.method = requestLine[0];
    request.rawTarget = requestLine[1];
    const QUrl target(QString::fromLatin1(request.rawTarget));
    request.path = target.path();
    request.query = QUrlQuery(target.query(QUrl::FullyEncoded));
    // Only Content-Length sizes the body; without that header the body is taken as empty, and
    // chunked request bodies are not read.
    qsizetype contentLength = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon < 0)
            continue;
        const QByteArray name = lines[i].left(colon).trimmed().toLower();
        const QByteArray value = lines[i].mid(colon + 1).trimmed();
        request.headers.append({name, value});
        if (name == "content-length")
            contentLength = value.toLongLong();
    }
    // Waits for the whole body: with the head ending at offset 100 and Content-Length 50, 100 + 4
    // + 50 = 154 bytes must be buffered.
    if (connection.buffer.size() < headerEnd + 4 + contentLength)
        return;
    request.body = connection.buffer.mid(headerEnd + 4, contentLength);
    // Consumed bytes are removed so that a further request on the same connection starts at the
    // front of the buffer.
    connection.buffer.remove(0, headerEnd + 4 + contentLength);

    m_requests.append(request);
    answer(socket, responseFor(request));
}

FakeResponse FakeHttpServer::responseFor(const RecordedRequest& request)
{
    const QString key = QString::fromLatin1(request.method) + QLatin1Char(' ') + request.path;
    auto it = m_routes.find(key);
    // A list of more than one answer loses its first on each use, so its final answer is reused
    // for every later request. An empty list falls through to the fallback.
    if (it != m_routes.end() && !it->isEmpty())
        return it->size() > 1 ? it->takeFirst() : it->first();
    if (m_fallback)
        return m_fallback(request);
    return FakeResponse::json(404, R"({"error":"no route in fake server"})");
}

void FakeHttpServer::answer(QTcpSocket* socket, const FakeResponse& response)
{
    using Mode = FakeResponse::Mode;
    // The connection is only marked; the flag is read when the client disconnects.
    if (response.mode == Mode::hang) {
        if (m_connections.contains(socket))
            m_connections[socket].hung = true;
        return;
    }
    // While heldUntil returns false the answer is tried again every 20 ms; the QPointer drops the
    // retry once the socket is gone.
    if (response.heldUntil && !response.heldUntil()) {
        QPointer<QTcpSocket> guard(socket);
        QTimer::singleShot(20, this, [this, guard, response] {
            if (guard)
                answer(guard, response);
        });
        return;
    }
    if (response.mode == Mode::drop) {
        // abort closes at once without any reply and discards anything not yet written.
        socket->abort();
        return;
    }
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + " Fake\r\n";
    head += "Content-Type: " + response.contentType + "\r\n";
    for (const auto& [name, value] : response.headers)
        head += name + ": " + value + "\r\n";
    // Every answer closes its connection, so each request arrives on a new one.
    head += "Connection: close\r\n";
    if (response.mode == Mode::stream) {
        head += "Transfer-Encoding: chunked\r\n\r\n";
        socket->write(head);
        sendChunks(socket, response.chunks, response.cutOff, response.chunkIntervalMs);
        return;
    }
    if (response.mode == Mode::cutBody) {
        // Announce twice the bytes that will ever come.
        head += "Content-Length: " + QByteArray::number(2 * response.body.size() + 1) + "\r\n\r\n";
        // With a 10-byte start the head announces 21 bytes, so the client can never read to the
        // body's end. Unless stallAfterCut is set, the socket is reset 20 ms after the flush;
        // otherwise it stays open and silent.
        socket->write(head + response.body);
        socket->flush();
        if (!response.stallAfterCut) {
            QPointer<QTcpSocket> guard(socket);
            QTimer::singleShot(20, this, [guard] {
                if (guard)
                    guard->abort();
            });
        }
        return;
    }
    head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n\r\n";
    socket->write(head + response.body);
    // disconnectFromHost waits for pending data to be written before closing, so the client gets
    // the whole answer.
    socket->disconnectFromHost();
}

// Writes one chunk per call and schedules itself for the rest after intervalMs. chunks is taken by
// value, so each timer carries only what remains.
void FakeHttpServer::sendChunks(QTcpSocket* socket, QList<QByteArray> chunks, bool cutOff, int intervalMs)
{
    QPointer<QTcpSocket> guard(socket);
    // With cutOff, running out of chunks aborts instead of writing the terminating zero-length
    // chunk, so the client sees a body that stops short.
    if (chunks.isEmpty() && cutOff) {
        socket->abort();
        return;
    }
    if (chunks.isEmpty()) {
        socket->write("0\r\n\r\n");
        socket->disconnectFromHost();
        return;
    }
    const QByteArray chunk = chunks.takeFirst();
    // The size line is hex: a 26-byte chunk is sent as 1a, CRLF, the bytes, CRLF.
    socket->write(QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n");
    socket->flush();
    QTimer::singleShot(intervalMs, this, [this, guard, chunks, cutOff, intervalMs] {
        if (guard)
            sendChunks(guard, chunks, cutOff, intervalMs);
    });
}

// The same form as baseUrl, with the port from refusingLoopbackPort.
QUrl refusingBaseUrl()
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(refusingLoopbackPort()));
}

}  // namespace wendle::test
