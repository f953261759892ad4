#include "api/APIConnection.h"

#include <unistd.h>

namespace {

// Only the exact loopback addresses count; the rest of 127.0.0.0/8 does not.
bool isLoopbackAddress(const QHostAddress& address)
{
    const QString text = address.toString();
    return text == QLatin1String("127.0.0.1") || text == QLatin1String("::1")
        || text == QLatin1String("::ffff:127.0.0.1");
}

}  // namespace

APIConnection::APIConnection(qintptr descriptor, const APIConnectionLimits& limits, APIReadBudget& budget,
                             Callbacks callbacks, QObject* parent)
    : QObject(parent)
    , m_socket(std::make_unique<APISocket>(descriptor))
    , m_limits(limits)
    , m_budget(budget)
    , m_callbacks(std::move(callbacks))
    , m_reader(limits.request, RequestReader::Admission::awaited)
{
    m_loopbackPeer = isLoopbackAddress(m_socket->peerAddress());
    m_deadline.setSingleShot(true);
    m_deadline.callOnTimeout(this, &APIConnection::deadlinePassed);
    m_deadline.start(m_limits.deadline);
    m_linger.setSingleShot(true);
    m_linger.callOnTimeout(this, &APIConnection::finishClose);
    m_sendStall.setSingleShot(true);
    m_sendStall.callOnTimeout(this, &APIConnection::sendStalled);
    connect(m_socket.get(), &APISocket::readable, this, &APIConnection::readAvailable);
    connect(m_socket.get(), &APISocket::written, this, [this] {
        // The peer took something: the stall time starts again.
        m_sendStall.stop();
        if (m_stream)
            sendFromStream();
        else if (m_file)
            sendFromFile();
        else if (m_socket->bytesToWrite() == 0)
            afterWrite();
        armSendStall();
    });
    connect(m_socket.get(), &APISocket::failed, this, &APIConnection::finishClose);
    // Bytes that came with the connection are read from the event loop, once the owner holds it.
    m_socket->setReading(true);
}

APIConnection::~APIConnection()
{
    if (m_stream)
        m_stream->cancel();
    m_budget.giveBack(m_heldInBudget);
}

void APIConnection::syncBudget()
{
    // A header is bounded by its own limit; only an admitted body takes from the budget.
    const qint64 held = m_admitted ? m_reader.heldBytes() : 0;
    const qint64 change = held - m_heldInBudget;
    m_budget.take(change);
    m_heldInBudget = held;
    if (change < 0)
        emit bytesReleased();
}

void APIConnection::readAvailable()
{
    if (m_closed)
        return;
    if (m_draining) {
        // Late bytes after the reply are dropped; the peer's end closes.
        const qint64 allowed = m_limits.lingerReadBytes - m_drainedBytes;
        m_drainedBytes += m_socket->read(std::min(m_limits.readChunkBytes, allowed)).size();
        if (m_socket->inputEnded() || m_socket->hasFailed()) {
            finishClose();
        } else if (m_drainedBytes >= m_limits.lingerReadBytes) {
            // Enough read for nothing: stop reading, so the unread window
            // holds the peer back at no cost to this thread, and close when
            // the linger ends. Closing now, with its bytes unread, would
            // reset the connection before the peer has read the reply.
            m_socket->setReading(false);
        }
        return;
    }
    if (isAwaitingReply()) {
        watchPeer();
        return;
    }
    if (m_responded || m_reader.state() != RequestReader::State::reading) {
        // Nothing more is read until the reply is out.
        m_socket->setReading(false);
        return;
    }
    readRequest();
    if (m_closed || m_draining)
        return;
    if (isAwaitingReply()) {
        watchPeer();
        return;
    }
    if (m_socket->hasFailed() || (m_socket->inputEnded() && m_reader.state() == RequestReader::State::reading)) {
        // The peer went away, or stopped sending before the request was whole.
        finishClose();
        return;
    }
    m_socket->setReading(!m_waitingForBudget && !m_responded && m_reader.state() == RequestReader::State::reading);
}

bool APIConnection::isAwaitingReply() const
{
    return !m_closed && !m_responded && m_reader.state() == RequestReader::State::complete;
}

void APIConnection::watchPeer()
{
    // Bytes after the request (a pipelined one) are never served: dropped,
    // so the end of input behind them shows.
    m_socket->read(m_limits.readChunkBytes);
    if (!m_socket->inputEnded() && !m_socket->hasFailed()) {
        m_socket->setReading(true);
        return;
    }
    m_socket->setReading(false);
    if (m_departed)
        return;
    m_departed = true;
    m_callbacks.onDeparted(*this);
}

void APIConnection::readRequest()
{
    // One chunk a turn: the socket stays readable, so the rest is read on
    // the next turn, after the other connections had theirs.
    for (qint64 readThisTurn = 0; readThisTurn < m_limits.readChunkBytes;) {
        qint64 grant = 0;
        if (!m_admitted) {
            // The header: never held back by the budget, so bodies that
            // spend it cannot keep a /health request out.
            grant = std::min(m_limits.readChunkBytes, m_limits.request.maxHeaderBytes + 4);
        } else {
            grant = std::min(m_limits.readChunkBytes, m_budget.available());
            if (grant <= 0 && m_callbacks.firstInLine(*this))
                grant = m_limits.readChunkBytes;
            if (grant <= 0) {
                m_waitingForBudget = true;
                return;
            }
        }
        m_waitingForBudget = false;
        const QByteArray bytes = m_socket->read(std::min(grant, m_limits.readChunkBytes - readThisTurn));
        if (bytes.isEmpty())
            return;
        readThisTurn += bytes.size();
        const RequestReader::State state = m_reader.feed(bytes);
        syncBudget();
        if (!handleState(state))
            return;
    }
}

bool APIConnection::handleState(RequestReader::State state)
{
    switch (state) {
    case RequestReader::State::reading:
        return true;
    case RequestReader::State::headerReady:
        // Nothing of the body is read until the request is admitted.
        m_socket->setReading(false);
        m_callbacks.onHead(*this, m_reader.head().toByteArray());
        return false;
    case RequestReader::State::tooLarge:
        respond(APIResponse::error(413, QStringLiteral("Request body exceeds the size limit."),
                                   QStringLiteral("invalid_request_error"), QStringLiteral("payload_too_large")));
        return false;
    case RequestReader::State::headerTooLarge:
        respond(APIResponse::error(431,
                                   QStringLiteral("Request header exceeds the limit of %1 bytes or %2 lines.")
                                       .arg(m_limits.request.maxHeaderBytes)
                                       .arg(m_limits.request.maxHeaderLines),
                                   QStringLiteral("invalid_request_error"), QStringLiteral("header_too_large")));
        return false;
    case RequestReader::State::malformed:
        respond(APIResponse::malformedRequest());
        return false;
    case RequestReader::State::complete: {
        m_deadline.stop();
        std::optional<RequestReader::Received> received = m_reader.takeReceived();
        syncBudget();
        m_callbacks.onComplete(*this, std::move(*received));
        return false;
    }
    }
    return false;
}

void APIConnection::admit(qint64 maxBodyBytes)
{
    if (m_closed || m_responded || m_reader.state() != RequestReader::State::headerReady)
        return;
    m_admitted = true;
    const RequestReader::State state = m_reader.admit(maxBodyBytes);
    syncBudget();
    if (handleState(state))
        readAvailable();
    else if (isAwaitingReply())
        watchPeer();
}

void APIConnection::resumeIfWaiting()
{
    if (m_waitingForBudget)
        readAvailable();
}

void APIConnection::respond(const APIResponse& response)
{
    if (m_responded || m_closed || m_socket->hasFailed()) {
        if (response.stream)
            response.stream->cancel();
    }
    if (m_responded || m_closed)
        return;
    m_responded = true;
    m_waitingForBudget = false;
    m_deadline.stop();
    m_socket->setReading(false);
    if (m_socket->hasFailed()) {
        finishClose();
        return;
    }
    m_socket->write(response.serialized());
    if (response.stream) {
        m_stream = response.stream;
        // Posted, so the stream's producer never runs this connection's code.
        m_stream->setNotify([this] { QMetaObject::invokeMethod(this, &APIConnection::sendFromStream, Qt::QueuedConnection); });
        sendFromStream();
    } else if (response.file) {
        m_file = response.file;
        m_fileOffset = 0;
        m_fileSize = response.fileSize;
        sendFromFile();
    }
    armSendStall();
}

void APIConnection::sendFromFile()
{
    if (!m_file || m_closed)
        return;
    QByteArray part;
    while (m_fileOffset < m_fileSize && m_socket->bytesToWrite() < m_limits.streamChunkBytes) {
        part.resize(qsizetype(std::min(m_limits.streamChunkBytes, m_fileSize - m_fileOffset)));
        const ssize_t got = ::pread(m_file->get(), part.data(), size_t(part.size()), off_t(m_fileOffset));
        if (got <= 0) {
            // The file shrank or broke: the client sees the body cut short.
            finishClose();
            return;
        }
        m_socket->write(part.first(got));
        m_fileOffset += got;
    }
    if (m_fileOffset < m_fileSize)
        return;
    m_file.reset();
    if (m_socket->bytesToWrite() == 0)
        afterWrite();
}

void APIConnection::armSendStall()
{
    // Only bytes that wait for the peer count: a stream whose producer is
    // still rendering is not the client's stall.
    if (m_closed || m_draining || m_socket->bytesToWrite() == 0)
        m_sendStall.stop();
    else if (!m_sendStall.isActive())
        m_sendStall.start(m_limits.sendStall);
}

void APIConnection::sendStalled()
{
    // The reply, its stream and the file are let go with the connection.
    finishClose();
}

void APIConnection::sendFromStream()
{
    if (!m_stream || m_closed)
        return;
    while (m_socket->bytesToWrite() < m_limits.streamChunkBytes) {
        const QByteArray part = m_stream->take(m_limits.streamChunkBytes);
        if (part.isEmpty())
            break;
        m_socket->write(QByteArray::number(part.size(), 16) + "\r\n" + part + "\r\n");
    }
    // Parts the producer made while the peer had stopped taking any count
    // from now on.
    armSendStall();
    if (!m_stream->isDrained())
        return;
    const bool whole = m_stream->state() == APIBodyStream::State::finished;
    m_stream->cancel();
    m_stream.reset();
    if (!whole) {
        // Without the last chunk the client knows the body is incomplete.
        finishClose();
        return;
    }
    m_socket->write(QByteArrayLiteral("0\r\n\r\n"));
}

void APIConnection::afterWrite()
{
    if (m_draining || m_closed)
        return;
    // Shut only the sending side: the peer reads the reply and its end of
    // file, while whatever it still sends is read here and dropped.
    m_socket->shutdownWrite();
    m_draining = true;
    m_linger.start(m_limits.linger);
    m_socket->setReading(true);
    readAvailable();
}

void APIConnection::deadlinePassed()
{
    if (m_responded || m_closed)
        return;
    const double seconds = double(m_limits.deadline.count()) / 1000.0;
    respond(APIResponse::error(408, QStringLiteral("The request was not complete within %1 seconds.").arg(seconds),
                               QStringLiteral("invalid_request_error"), QStringLiteral("request_timeout")));
}

void APIConnection::finishClose()
{
    if (m_closed)
        return;
    m_closed = true;
    if (m_stream) {
        m_stream->cancel();
        m_stream.reset();
    }
    m_file.reset();
    m_budget.giveBack(m_heldInBudget);
    m_heldInBudget = 0;
    m_waitingForBudget = false;
    m_deadline.stop();
    m_linger.stop();
    m_sendStall.stop();
    m_socket->disconnect(this);
    m_socket->close();
    emit closed(this);
}
