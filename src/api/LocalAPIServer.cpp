/*
 * Runs an APIListener on a thread of its own and handles the listener's reports on this object's
 * thread. A received header is parsed and judged by the gate. An admitted request's full bytes are
 * parsed again and handed to the router. Each answer is posted back to the listener by connection
 * id. Status fields written by listener reports and read by the getters sit under m_lock, and a
 * generation number ties each report to its start(), so reports from older listeners are dropped.
 */
#include "api/LocalAPIServer.h"

#include "api/APIListener.h"
#include "api/HTTPRequestParser.h"
#include "base/WendleLog.h"

#include <QPointer>

namespace {

APIResponse internalError()
{
    return APIResponse::error(500, QStringLiteral("The request could not be handled."), QStringLiteral("server_error"),
                              QStringLiteral("internal_error"));
}

// The task's value, or `fallback` (logged) when it throws: a failing
// handler never leaves a connection without an answer.
template <typename T>
QCoro::Task<T> guarded(QCoro::Task<T> task, T fallback)
{
    // An exception from the awaited task is logged and replaced by the fallback; a task that ends
    // normally returns its own value.
    try {
        T value = co_await task;
        co_return value;
    } catch (const std::exception& error) {
        WendleLog::log(QStringLiteral("[API] request failed: %1").arg(QString::fromUtf8(error.what())));
    }
    T answer = std::move(fallback);
    co_return answer;
}

}  // namespace

LocalAPIServer::LocalAPIServer(Router router, QObject* parent)
    : LocalAPIServer(std::move(router), Limits{}, parent)
{
}

LocalAPIServer::LocalAPIServer(Router router, Limits limits, QObject* parent)
    : QObject(parent)
    , m_router(std::move(router))
    , m_maxBodyBytes(limits.connection.request.maxBodyBytes)
{
    m_thread.setObjectName(QStringLiteral("com.wendle.api-server"));
    // Each report is posted to this thread in the order it was made, so a
    // departure always arrives after the request it concerns.
    APIListener::Callbacks callbacks{
        [this](quint64 id, QByteArray head, bool loopbackPeer, bool loopbackOnly) {
            // Queued onto this object's thread, so judgeHead() and the other handlers never run on
            // the listener's thread.
            QMetaObject::invokeMethod(this, [this, id, head = std::move(head), loopbackPeer, loopbackOnly] {
                judgeHead(id, head, loopbackPeer, loopbackOnly);
            }, Qt::QueuedConnection);
        },
        [this](quint64 id, RequestReader::Received received, bool loopbackPeer, bool) {
            QMetaObject::invokeMethod(this, [this, id, received = std::move(received), loopbackPeer]() mutable {
                route(id, std::move(received), loopbackPeer);
            }, Qt::QueuedConnection);
        },
        [this](quint64 id) {
            QMetaObject::invokeMethod(this, [this, id] { clientLeft(id); }, Qt::QueuedConnection);
        },
        [this](quint64 generation, bool ready, std::optional<QString> error, quint16 port, bool portInUse) {
            // Not queued: listenerReport() runs on the thread that makes the report, which is why
            // it takes m_lock.
            listenerReport(generation, ready, std::move(error), port, portInUse);
        },
    };
    // Moved before the thread starts, so the listener's events are handled by m_thread.
    m_listener = new APIListener(limits.connection, limits.bufferBudgetBytes, std::move(callbacks));
    m_listener->moveToThread(&m_thread);
    m_thread.start();
}

LocalAPIServer::~LocalAPIServer()
{
    // The listener and its sockets are deleted on their own thread.
    QMetaObject::invokeMethod(m_listener, [listener = m_listener] { delete listener; },
                              Qt::BlockingQueuedConnection);
    // The blocking delete must come first; once the event loop has quit, a queued call would never
    // be delivered.
    m_thread.quit();
    m_thread.wait();
}

bool LocalAPIServer::start(quint16 port, bool bindLAN)
{
    // stop() increments the generation too, and the increment here gives this listen a number that
    // no earlier report can carry.
    stop();
    quint64 generation = 0;
    {
        QMutexLocker locker(&m_lock);
        generation = ++m_generation;
    }
    QMetaObject::invokeMethod(m_listener, [listener = m_listener, port, bindLAN, generation] {
        listener->listen(port, bindLAN, generation);
    }, Qt::QueuedConnection);
    // Always true: the outcome arrives later through listenerReport().
    return true;
}

void LocalAPIServer::stop()
{
    QMetaObject::invokeMethod(m_listener, [listener = m_listener] { listener->close(); }, Qt::QueuedConnection);
    QMutexLocker locker(&m_lock);
    // Reports still pending from the closed listener now carry an old generation and are ignored.
    ++m_generation;
    m_isRunning = false;
    m_lastError.reset();
    m_portInUse = false;
    m_port = 0;
}

bool LocalAPIServer::isRunning() const
{
    QMutexLocker locker(&m_lock);
    return m_isRunning;
}

std::optional<QString> LocalAPIServer::lastError() const
{
    QMutexLocker locker(&m_lock);
    return m_lastError;
}

bool LocalAPIServer::portInUse() const
{
    QMutexLocker locker(&m_lock);
    return m_portInUse;
}

quint16 LocalAPIServer::serverPort() const
{
    QMutexLocker locker(&m_lock);
    return m_port;
}

qint64 LocalAPIServer::bufferedBytes() const
{
    return m_listener->budget().used();
}

int LocalAPIServer::openConnections() const
{
    return m_listener->openConnections();
}

void LocalAPIServer::listenerReport(quint64 generation, bool ready, std::optional<QString> error, quint16 port,
                                    bool portInUse)
{
    {
        QMutexLocker locker(&m_lock);
        // E.g. start() followed by stop() leaves m_generation one past the number listen() was
        // given, so that listener's ready report is dropped.
        if (generation != m_generation)
            return;  // a listener that has since been stopped or replaced
        m_isRunning = ready;
        m_lastError = ready ? std::nullopt : error;
        m_portInUse = !ready && portInUse;
        m_port = ready ? port : 0;
    }
    // Logged and reported after the lock is released, so onStateChange may call the getters, which
    // lock m_lock themselves.
    if (!ready)
        WendleLog::log(QStringLiteral("[API] listener failed: %1").arg(error.value_or(QString())));
    if (onStateChange)
        onStateChange(ready, ready ? std::nullopt : error);
}

void LocalAPIServer::judgeHead(quint64 id, const QByteArray& head, bool loopbackPeer, bool loopbackOnly)
{
    // Only the header is parsed here; the body stays empty until the request is admitted.
    std::optional<APIRequest> request = HTTPRequestParser::parseHead(head, {});
    if (!request) {
        respond(id, APIResponse::malformedRequest());
        return;
    }
    request->isLoopback = loopbackPeer;
    // Bound to loopback, a page of another site must not reach the API
    // through a name that resolves to 127.0.0.1.
    if (loopbackOnly && request->headers.contains(QStringLiteral("host")) && !request->hasLoopbackHost()) {
        respond(id, APIResponse::error(400, QStringLiteral("Host not allowed."), QStringLiteral("invalid_request_error"),
                                       QStringLiteral("invalid_host")));
        return;
    }
    if (!m_gate) {
        admit(id, m_maxBodyBytes);
        return;
    }
    QPointer<LocalAPIServer> self(this);
    // If the gate throws, guarded() returns this refusal, so the client gets a 500 rather than no
    // answer.
    APIAdmission refused;
    refused.refusal = internalError();
    QCoro::connect(guarded(m_gate(std::move(*request)), std::move(refused)), this, [self, id](APIAdmission admission) {
        // The server may be destroyed while the gate is still running; the QPointer is then null
        // and the result is dropped.
        if (!self)
            return;
        if (admission.refusal)
            self->respond(id, std::move(*admission.refusal));
        else
            self->admit(id, admission.maxBodyBytes);
    });
}

void LocalAPIServer::admit(quint64 id, qint64 maxBodyBytes)
{
    APIListener* listener = m_listener;
    QMetaObject::invokeMethod(listener, [listener, id, maxBodyBytes] { listener->admit(id, maxBodyBytes); },
                              Qt::QueuedConnection);
}

void LocalAPIServer::route(quint64 id, RequestReader::Received received, bool loopbackPeer)
{
    // Parsed again, this time with the received body; a head that fails now is answered as
    // malformed.
    std::optional<APIRequest> request = HTTPRequestParser::parseHead(received.head, std::move(received.body));
    if (!request) {
        respond(id, APIResponse::malformedRequest());
        return;
    }
    request->isLoopback = loopbackPeer;
    // Stored before routing, so a clientLeft() for this id can reach the request's cancellation.
    m_working.insert(id, request->cancellation);
    QPointer<LocalAPIServer> self(this);
    QCoro::connect(guarded(m_router(std::move(*request)), internalError()), this, [self, id](APIResponse response) {
        if (self)
            self->respond(id, std::move(response));
    });
}

void LocalAPIServer::clientLeft(quint64 id)
{
    // An id missing from m_working, such as one already answered or still at the gate, gives a
    // null pointer, and nothing happens.
    if (const std::shared_ptr<APIWork::Cancellation> cancellation = m_working.value(id))
        cancellation->cancel();
}

void LocalAPIServer::respond(quint64 id, APIResponse response)
{
    // Removed first, so a departure after the answer no longer cancels anything.
    m_working.remove(id);
    APIListener* listener = m_listener;
    QMetaObject::invokeMethod(listener, [listener, id, response = std::move(response)] {
        listener->respond(id, response);
    }, Qt::QueuedConnection);
}
