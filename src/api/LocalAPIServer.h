#pragma once

#include "api/APIConnection.h"
#include "api/APILimits.h"
#include "api/APIRequest.h"
#include "api/APIResponse.h"

#include <QCoroTask>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QThread>

#include <functional>
#include <memory>
#include <optional>

class APIListener;

// What the server does with a request whose header is in: refuse it at once
// (its body never read), or read a body of at most `maxBodyBytes`.
struct APIAdmission {
    std::optional<APIResponse> refusal;
    qint64 maxBodyBytes = 0;
};

// The app's small HTTP/1.1 server: one request per connection, one reply,
// then the connection closes. Listener and connections live on a thread of
// their own that never blocks. Each request's header is first judged by the
// gate (its token, how large a body its route takes) on this object's (the
// main) thread, before any of its body is read; each complete request is
// then routed there by the router coroutine, whose blocking work runs on
// pools of its own. A client that leaves before its reply raises the
// request's cancellation, so its work stops. start() and stop() are called
// on the main thread.
class LocalAPIServer : public QObject {
    Q_OBJECT
public:
    using Router = std::function<QCoro::Task<APIResponse>(APIRequest)>;
    // Judges a request from its header alone (the request's body is empty).
    using Gate = std::function<QCoro::Task<APIAdmission>(APIRequest)>;

    struct Limits {
        APIConnectionLimits connection;
        // The admitted bodies of all connections together hold at most this
        // many bytes.
        qint64 bufferBudgetBytes = APILimits::bodyBudgetBytes;
    };

    explicit LocalAPIServer(Router router, QObject* parent = nullptr);
    LocalAPIServer(Router router, Limits limits, QObject* parent = nullptr);
    ~LocalAPIServer() override;

    // Sets the gate; without one every request is admitted with the
    // connection limits' body limit.
    void setGate(Gate gate) { m_gate = std::move(gate); }

    // Stops any listener, then opens one (127.0.0.1, or every interface for
    // LAN); the outcome arrives through onStateChange. Port 0 takes any free
    // port. Returns whether a listener is being opened.
    bool start(quint16 port, bool bindLAN);
    // Closes the listener; connections already accepted finish on their own.
    void stop();

    bool isRunning() const;
    std::optional<QString> lastError() const;
    // The last start failed because another program listens on the port.
    bool portInUse() const;
    // The port listened on, once running.
    quint16 serverPort() const;
    // Request bytes all connections hold at this moment.
    qint64 bufferedBytes() const;
    // Connections accepted and not yet closed.
    int openConnections() const;

    // Called on the server's thread when a listener becomes ready (true) or
    // fails (false, the reason). Reports of replaced listeners never arrive.
    std::function<void(bool running, std::optional<QString> error)> onStateChange;

private:
    // Parses the received bytes (once, here rather than on the listener's
    // thread) and answers them: a refusal at once, else the router's reply.
    void route(quint64 id, RequestReader::Received received, bool loopbackPeer);
    void judgeHead(quint64 id, const QByteArray& head, bool loopbackPeer, bool loopbackOnly);
    void admit(quint64 id, qint64 maxBodyBytes);
    void respond(quint64 id, APIResponse response);
    // The client of a routed request left: its work is cancelled.
    void clientLeft(quint64 id);
    void listenerReport(quint64 generation, bool ready, std::optional<QString> error, quint16 port, bool portInUse);

    Router m_router;
    Gate m_gate;
    // The requests being routed, by connection; this thread only.
    QHash<quint64, std::shared_ptr<APIWork::Cancellation>> m_working;
    qint64 m_maxBodyBytes = 0;
    QThread m_thread;
    APIListener* m_listener = nullptr;  // lives on m_thread, deleted with it
    mutable QMutex m_lock;
    bool m_isRunning = false;
    std::optional<QString> m_lastError;
    bool m_portInUse = false;
    quint64 m_generation = 0;
    quint16 m_port = 0;
};
