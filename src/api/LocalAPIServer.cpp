#include "api/LocalAPIServer.h"

#include "api/APIListener.h"
#include "api/HTTPRequestParser.h"
#include "base/WendleLog.h"

#include <QPointer>

namespace {

QCoro::Task<APIResponse> routeGuarded(LocalAPIServer::Router router, APIRequest request)
{
    try {
        QCoro::Task<APIResponse> routed = router(std::move(request));
        APIResponse response = co_await routed;
        co_return response;
    } catch (const std::exception& error) {
        WendleLog::log(QStringLiteral("[API] request failed: %1").arg(QString::fromUtf8(error.what())));
    }
    co_return APIResponse::error(500, QStringLiteral("The request could not be handled."),
                                 QStringLiteral("server_error"), QStringLiteral("internal_error"));
}

}  // namespace

LocalAPIServer::LocalAPIServer(Router router, QObject* parent)
    : LocalAPIServer(std::move(router), Limits{}, parent)
{
}

LocalAPIServer::LocalAPIServer(Router router, Limits limits, QObject* parent)
    : QObject(parent)
    , m_router(std::move(router))
{
    m_thread.setObjectName(QStringLiteral("com.wendle.api-server"));
    m_listener = new APIListener(
        limits.connection, limits.bufferBudgetBytes,
        [this](quint64 id, RequestReader::Received received, bool loopbackPeer, bool loopbackOnly) {
            QMetaObject::invokeMethod(this, [this, id, received = std::move(received), loopbackPeer, loopbackOnly]() mutable {
                route(id, std::move(received), loopbackPeer, loopbackOnly);
            }, Qt::QueuedConnection);
        },
        [this](quint64 generation, bool ready, std::optional<QString> error, quint16 port) {
            listenerReport(generation, ready, std::move(error), port);
        });
    m_listener->moveToThread(&m_thread);
    m_thread.start();
}

LocalAPIServer::~LocalAPIServer()
{
    // The listener and its sockets are deleted on their own thread.
    QMetaObject::invokeMethod(m_listener, [listener = m_listener] { delete listener; },
                              Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

bool LocalAPIServer::start(quint16 port, bool bindLAN)
{
    stop();
    quint64 generation = 0;
    {
        QMutexLocker locker(&m_lock);
        generation = ++m_generation;
    }
    QMetaObject::invokeMethod(m_listener, [listener = m_listener, port, bindLAN, generation] {
        listener->listen(port, bindLAN, generation);
    }, Qt::QueuedConnection);
    return true;
}

void LocalAPIServer::stop()
{
    QMetaObject::invokeMethod(m_listener, [listener = m_listener] { listener->close(); }, Qt::QueuedConnection);
    QMutexLocker locker(&m_lock);
    ++m_generation;
    m_isRunning = false;
    m_lastError.reset();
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

quint16 LocalAPIServer::serverPort() const
{
    QMutexLocker locker(&m_lock);
    return m_port;
}

qint64 LocalAPIServer::bufferedBytes() const
{
    return m_listener->budget().used();
}

void LocalAPIServer::listenerReport(quint64 generation, bool ready, std::optional<QString> error, quint16 port)
{
    {
        QMutexLocker locker(&m_lock);
        if (generation != m_generation)
            return;  // a listener that has since been stopped or replaced
        m_isRunning = ready;
        m_lastError = ready ? std::nullopt : error;
        m_port = ready ? port : 0;
    }
    if (!ready)
        WendleLog::log(QStringLiteral("[API] listener failed: %1").arg(error.value_or(QString())));
    if (onStateChange)
        onStateChange(ready, ready ? std::nullopt : error);
}

void LocalAPIServer::route(quint64 id, RequestReader::Received received, bool loopbackPeer, bool loopbackOnly)
{
    std::optional<APIRequest> request = HTTPRequestParser::parseHead(received.head, std::move(received.body));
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
    QPointer<LocalAPIServer> self(this);
    QCoro::connect(routeGuarded(m_router, std::move(*request)), this, [self, id](APIResponse response) {
        if (self)
            self->respond(id, std::move(response));
    });
}

void LocalAPIServer::respond(quint64 id, APIResponse response)
{
    APIListener* listener = m_listener;
    QMetaObject::invokeMethod(listener, [listener, id, response = std::move(response)] {
        listener->respond(id, response);
    }, Qt::QueuedConnection);
}
