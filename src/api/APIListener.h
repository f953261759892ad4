#pragma once

#include "api/APIConnection.h"

#include <QMap>
#include <QObject>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QTcpServer;

// The listening side of the local server, living on the server's own
// thread: one TCP listener at a time and the connections it accepted.
// Connections outlive a closed listener until each has answered or run
// into its deadline.
class APIListener : public QObject {
    Q_OBJECT
public:
    // The bytes of a complete request of connection `id`, whether its peer
    // is this machine and whether the listener is bound to loopback only;
    // called on this thread.
    using RequestReady =
        std::function<void(quint64 id, RequestReader::Received received, bool loopbackPeer, bool loopbackOnly)>;
    // The header block of connection `id`, to be judged before its body is
    // read: answered with admit() or respond(). Called on this thread.
    using HeadReady = std::function<void(quint64 id, QByteArray head, bool loopbackPeer, bool loopbackOnly)>;
    // The client of connection `id` left before its reply; called on this thread.
    using Departed = std::function<void(quint64 id)>;
    // The outcome of listen(), and whether a failure was the port being
    // taken by another listener; called on this thread.
    using Report = std::function<void(quint64 generation, bool ready, std::optional<QString> error, quint16 port,
                                      bool portInUse)>;

    struct Callbacks {
        HeadReady onHead;
        RequestReady onRequest;
        Departed onDeparted;
        Report onReport;
    };

    APIListener(const APIConnectionLimits& limits, qint64 budgetBytes, Callbacks callbacks);
    ~APIListener() override;

    // Closes any listener and opens one on 127.0.0.1 or on every interface.
    void listen(quint16 port, bool bindLAN, quint64 generation);
    void close();
    // Writes the reply of connection `id`, if it is still there.
    void respond(quint64 id, const APIResponse& response);
    // Lets connection `id` read its body, of at most `maxBodyBytes`.
    void admit(quint64 id, qint64 maxBodyBytes);

    const APIReadBudget& budget() const { return m_budget; }
    // Connections accepted and not yet closed; read from any thread.
    int openConnections() const { return m_open.load(); }

private:
    void accept(qintptr descriptor);
    void resumeWaiting();
    bool isFirstInLine(const APIConnection& connection) const;

    APIConnectionLimits m_limits;
    APIReadBudget m_budget;
    Callbacks m_callbacks;
    std::unique_ptr<QTcpServer> m_server;
    bool m_loopbackOnly = true;
    quint64 m_nextId = 1;
    QMap<quint64, APIConnection*> m_connections;  // in accept order; owned, children of this
    std::atomic<int> m_open{0};
};
