/*
 * Accepts TCP connections for the local API and keeps each one as an APIConnection in a map keyed
 * by an id that only grows, so the map's order is accept order. The owner's callbacks receive each
 * connection's header block, request and departure tagged with that id, and the owner answers
 * through admit() and respond() by the same id. listen() replaces any earlier server and reports
 * its outcome with the caller's generation. A closed connection leaves the map and is deleted
 * later. Read budget it gives back wakes the connections still waiting, and the first reading one
 * in accept order counts as first in line.
 */
#include "api/APIListener.h"

#include <QTcpServer>

namespace {

// Hands each accepted descriptor straight to the connection, which reads
// and writes it itself (see APISocket).
class DescriptorServer final : public QTcpServer {
public:
    explicit DescriptorServer(std::function<void(qintptr)> accepted) : m_accepted(std::move(accepted)) {}

protected:
    // Overriding this keeps QTcpServer from wrapping the descriptor in a socket of its own and
    // queueing it as pending; the raw descriptor goes to the callback instead.
    void incomingConnection(qintptr descriptor) override { m_accepted(descriptor); }

private:
    std::function<void(qintptr)> m_accepted;
};

}  // namespace

APIListener::APIListener(const APIConnectionLimits& limits, qint64 budgetBytes, Callbacks callbacks)
    : m_limits(limits)
    , m_budget(budgetBytes)
    , m_callbacks(std::move(callbacks))
{
}

APIListener::~APIListener()
{
    // Closing first stops new accepts while the connections are torn down.
    close();
    // Connections go before the budget they give back to.
    const auto connections = m_connections;
    // The map is emptied before the copy is deleted, so any removal that deleting a connection
    // sets off finds an empty map rather than the container being walked.
    m_connections.clear();
    qDeleteAll(connections);
}

void APIListener::listen(quint16 port, bool bindLAN, quint64 generation)
{
    close();
    // Read by accept() and captured per connection there, so a connection keeps the binding it was
    // accepted under even after a later listen() changes it.
    m_loopbackOnly = !bindLAN;
    m_server = std::make_unique<DescriptorServer>([this](qintptr descriptor) { accept(descriptor); });
    const QHostAddress address = bindLAN ? QHostAddress(QHostAddress::Any) : QHostAddress(QHostAddress::LocalHost);
    if (m_server->listen(address, port)) {
        // serverPort() is the port actually bound, which can differ from `port` when 0 asks the
        // system to choose one.
        m_callbacks.onReport(generation, true, std::nullopt, m_server->serverPort(), false);
        return;
    }
    // The error text and kind are read before reset() destroys the server that holds them.
    const QString error = m_server->errorString();
    const bool portInUse = m_server->serverError() == QAbstractSocket::AddressInUseError;
    m_server.reset();
    m_callbacks.onReport(generation, false, error, port, portInUse);
}

void APIListener::close()
{
    if (m_server) {
        m_server->close();
        m_server.reset();
    }
}

void APIListener::accept(qintptr descriptor)
{
    // Ids start at 1 and are never reused, so respond() or admit() with the id of a closed
    // connection finds nothing rather than a newer client.
    const quint64 id = m_nextId++;
    const bool loopbackOnly = m_loopbackOnly;
    APIConnection::Callbacks callbacks{
        [this, id, loopbackOnly](APIConnection& from, QByteArray head) {
            m_callbacks.onHead(id, std::move(head), from.isLoopbackPeer(), loopbackOnly);
        },
        [this, id, loopbackOnly](APIConnection& from, RequestReader::Received received) {
            m_callbacks.onRequest(id, std::move(received), from.isLoopbackPeer(), loopbackOnly);
        },
        [this](const APIConnection& asking) { return isFirstInLine(asking); },
        [this, id](APIConnection&) { m_callbacks.onDeparted(id); },
    };
    auto* connection = new APIConnection(descriptor, m_limits, m_budget, std::move(callbacks), this);
    m_connections.insert(id, connection);
    // Mirrors the map size into the atomic that openConnections() reads from other threads.
    m_open = int(m_connections.size());
    // Queued, so resumeWaiting() runs later from the event loop rather than inside the connection
    // that released the bytes.
    connect(connection, &APIConnection::bytesReleased, this, &APIListener::resumeWaiting, Qt::QueuedConnection);
    connect(connection, &APIConnection::closed, this, [this, id](APIConnection* closed) {
        m_connections.remove(id);
        m_open = int(m_connections.size());
        // deleteLater() because the signal comes from the connection itself, which must not be
        // destroyed while it is still emitting.
        closed->deleteLater();
        resumeWaiting();
    });
}

void APIListener::respond(quint64 id, const APIResponse& response)
{
    // value() yields nullptr for an id no longer in the map.
    if (APIConnection* connection = m_connections.value(id))
        connection->respond(response);
    else if (response.stream)
        response.stream->cancel();  // nobody to send it to: its producer stops
}

void APIListener::admit(quint64 id, qint64 maxBodyBytes)
{
    if (APIConnection* connection = m_connections.value(id))
        connection->admit(maxBodyBytes);
}

void APIListener::resumeWaiting()
{
    // The bytes given back may let connections that waited read on.
    const QList<APIConnection*> open = m_connections.values();
    // The loop walks a copy of the values, so the map changing during a resume does not disturb
    // it.
    for (APIConnection* waiting : open)
        waiting->resumeIfWaiting();
}

bool APIListener::isFirstInLine(const APIConnection& connection) const
{
    // Only the first reading connection in accept order decides: with ids 3 and 5 both reading, 3
    // is first in line and 5 gets false; with none reading, every caller gets false.
    for (const APIConnection* open : m_connections) {
        if (open->isReading())
            return open == &connection;
    }
    return false;
}
