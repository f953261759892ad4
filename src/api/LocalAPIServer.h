#pragma once

#include "api/APIConnection.h"
#include "api/APIRequest.h"
#include "api/APIResponse.h"

#include <QCoroTask>
#include <QMutex>
#include <QObject>
#include <QThread>

#include <functional>
#include <memory>
#include <optional>

class APIListener;

// The app's small HTTP/1.1 server: one request per connection, one reply,
// then the connection closes. Listener and connections live on a thread of
// their own that never blocks; each complete request is routed on this
// object's (the main) thread by the router coroutine, whose blocking work
// runs on the thread pool. start() and stop() are called on the main thread.
class LocalAPIServer : public QObject {
    Q_OBJECT
public:
    using Router = std::function<QCoro::Task<APIResponse>(APIRequest)>;

    struct Limits {
        APIConnectionLimits connection;
        // All connections together hold at most this many request bytes.
        qint64 bufferBudgetBytes = 256LL * 1024 * 1024;
    };

    explicit LocalAPIServer(Router router, QObject* parent = nullptr);
    LocalAPIServer(Router router, Limits limits, QObject* parent = nullptr);
    ~LocalAPIServer() override;

    // Stops any listener, then opens one (127.0.0.1, or every interface for
    // LAN); the outcome arrives through onStateChange. Port 0 takes any free
    // port. Returns whether a listener is being opened.
    bool start(quint16 port, bool bindLAN);
    // Closes the listener; connections already accepted finish on their own.
    void stop();

    bool isRunning() const;
    std::optional<QString> lastError() const;
    // The port listened on, once running.
    quint16 serverPort() const;
    // Request bytes all connections hold at this moment.
    qint64 bufferedBytes() const;

    // Called on the server's thread when a listener becomes ready (true) or
    // fails (false, the reason). Reports of replaced listeners never arrive.
    std::function<void(bool running, std::optional<QString> error)> onStateChange;

private:
    // Parses the received bytes (once, here rather than on the listener's
    // thread) and answers them: a refusal at once, else the router's reply.
    void route(quint64 id, RequestReader::Received received, bool loopbackPeer, bool loopbackOnly);
    void respond(quint64 id, APIResponse response);
    void listenerReport(quint64 generation, bool ready, std::optional<QString> error, quint16 port);

    Router m_router;
    QThread m_thread;
    APIListener* m_listener = nullptr;  // lives on m_thread, deleted with it
    mutable QMutex m_lock;
    bool m_isRunning = false;
    std::optional<QString> m_lastError;
    quint64 m_generation = 0;
    quint16 m_port = 0;
};
