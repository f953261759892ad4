#include "drive/OAuthLoopbackServer.h"

#include "base/WendleLog.h"
#include "cloud/SignalLatch.h"
#include "base/ConstantTimeCompare.h"
#include "drive/DriveErrors.h"

#include <QRandomGenerator>
#include <QSet>
#include <QTcpSocket>
#include <QUrl>
#include <QUrlQuery>

namespace {

constexpr qsizetype kMaxRequestHeader = 64 * 1024;
const QByteArray kCallbackPath = "/oauth2callback";

std::optional<QList<quint16>>& candidateOverride()
{
    static std::optional<QList<quint16>> ports;
    return ports;
}

// Returns the first fully decoded value for a key, so a repeated parameter is decided by its first
// occurrence. A key present with an empty value still yields an engaged optional.
std::optional<QString> firstValue(const QUrlQuery& query, const QString& name)
{
    for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded)) {
        if (key == name)
            return value;
    }
    return std::nullopt;
}

}  // namespace

QList<quint16> OAuthLoopbackServer::randomCandidatePorts(int count)
{
    QSet<quint16> ports;
    // The set keeps ports distinct, so the loop runs until count different values are drawn; the
    // returned order is the set's iteration order.
    while (ports.size() < count) {
        const quint64 draw = QRandomGenerator::system()->generate64();
        // The top 14 bits give 0 to 16383, and OR-ing 0xC000 (49152) lifts them into 49152 to
        // 65535; e.g. top bits of 5 yield port 49157.
        ports.insert(static_cast<quint16>((draw >> 50) | 0xC000));
    }
    return QList<quint16>(ports.begin(), ports.end());
}

void OAuthLoopbackServer::setCandidatePortsForTesting(std::optional<QList<quint16>> ports)
{
    candidateOverride() = std::move(ports);
}

OAuthLoopbackServer::OAuthLoopbackServer(QString expectedState, QObject* parent)
    : QObject(parent), m_expectedState(std::move(expectedState))
{
    // Thirty random candidates unless tests override them; the first port that listens wins, and
    // if none does the constructor throws before any signal is connected.
    const QList<quint16> candidates = candidateOverride() ? *candidateOverride() : randomCandidatePorts(30);
    for (quint16 port : candidates) {
        if (m_server.listen(QHostAddress::LocalHost, port))
            break;
    }
    if (!m_server.isListening())
        throw GoogleDriveOAuthError(GoogleDriveOAuthError::Case::loopbackServerUnavailable);
    m_redirectUri = QStringLiteral("http://127.0.0.1:%1/oauth2callback").arg(m_server.serverPort());
    connect(&m_server, &QTcpServer::newConnection, this, &OAuthLoopbackServer::onNewConnection);
    connect(&m_server, &QTcpServer::acceptError, this, [](QAbstractSocket::SocketError) {
        WendleLog::log(QStringLiteral("[DriveSync] Loopback listener failed to accept a connection"));
    });
    m_timeout.setSingleShot(true);
    // The time-out decides only if nothing else has; complete ignores it otherwise.
    connect(&m_timeout, &QTimer::timeout, this, [this] {
        complete({{}, std::make_exception_ptr(GoogleDriveOAuthError(GoogleDriveOAuthError::Case::timeout))});
    });
}

OAuthLoopbackServer::~OAuthLoopbackServer()
{
    // Connections that never sent a whole request are dropped.
    const QList<QTcpSocket*> unanswered = m_buffers.keys();
    m_buffers.clear();
    for (QTcpSocket* socket : unanswered) {
        // Detaching this object first keeps its disconnected handlers, which touch m_buffers, from
        // running while it is destroyed.
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
}

void OAuthLoopbackServer::startWaiting(std::chrono::milliseconds timeout)
{
    if (!m_outcome)
        m_timeout.start(timeout);
}

void OAuthLoopbackServer::cancel()
{
    complete({{}, std::make_exception_ptr(DriveCancelled())});
}

QCoro::Task<QString> OAuthLoopbackServer::waitForCode()
{
    // The latch is connected before m_outcome is checked, so a decision made while the coroutine
    // is suspended still wakes it; the loop re-checks after each wake.
    SignalLatch latch;
    connect(this, &OAuthLoopbackServer::decided, &latch, &SignalLatch::fire);
    while (!m_outcome)
        co_await latch.fired();
    if (m_outcome->error)
        std::rethrow_exception(m_outcome->error);
    const QString code = m_outcome->code;
    co_return code;
}

void OAuthLoopbackServer::onNewConnection()
{
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        // A socket outlives the receiver until its answer is flushed.
        socket->setParent(nullptr);
        // An entry here means the socket has not yet sent a full header; it is removed once the
        // header is handled or the peer disconnects.
        m_buffers.insert(socket, {});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { m_buffers.remove(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void OAuthLoopbackServer::onReadable(QTcpSocket* socket)
{
    auto it = m_buffers.find(socket);
    if (it == m_buffers.end())
        return;
    it.value() += socket->readAll();
    const qsizetype headerEnd = it.value().indexOf("\r\n\r\n");
    if (headerEnd < 0) {
        // Past 64 KiB without a blank line, the entry is dropped first, so later readyRead calls
        // find nothing, and then 431 is sent.
        if (it.value().size() > kMaxRequestHeader) {
            m_buffers.erase(it);
            answer(socket, "431 Request Header Fields Too Large", "text/plain; charset=utf-8", {});
        }
        return;
    }
    const QByteArray requestLine = it.value().left(it.value().indexOf("\r\n"));
    m_buffers.erase(it);

    // Empty pieces are dropped so repeated spaces don't shift fields; e.g. "GET
    // /oauth2callback?code=a&state=b HTTP/1.1" gives that target and path "/oauth2callback".
    const QList<QByteArray> parts = requestLine.split(' ');
    QList<QByteArray> pieces;
    for (const QByteArray& p : parts) {
        if (!p.isEmpty())
            pieces.append(p);
    }
    const QByteArray target = pieces.size() >= 2 ? pieces[1] : QByteArray();
    const QByteArray path = target.left(target.indexOf('?') < 0 ? target.size() : target.indexOf('?'));
    if (path != kCallbackPath) {
        answer(socket, "404 Not Found", "text/plain; charset=utf-8", "Not found");
        return;
    }
    const Outcome outcome = parseCallback(target);
    QString message;
    if (outcome.error) {
        try {
            std::rethrow_exception(outcome.error);
        } catch (const DriveError& error) {
            message = error.userText();
        }
    } else {
        message = QStringLiteral("You can close this tab and return to Wendle.");
    }
    // The browser gets its page before complete runs; a later callback on a still-open connection
    // gets a page but cannot change the first outcome.
    answer(socket, outcome.error ? "400 Bad Request" : "200 OK", "text/html; charset=utf-8",
           oauthCallbackPage(!outcome.error, message));
    complete(outcome);
}

OAuthLoopbackServer::Outcome OAuthLoopbackServer::parseCallback(const QByteArray& target) const
{
    using Case = GoogleDriveOAuthError::Case;
    const auto failure = [](Case c, QString detail = {}) {
        return Outcome{{}, std::make_exception_ptr(GoogleDriveOAuthError(c, std::move(detail)))};
    };
    // The target holds only path and query, so a host is prepended to form an absolute URL that
    // StrictMode can validate.
    const QUrl url(QStringLiteral("http://127.0.0.1") + QString::fromLatin1(target), QUrl::StrictMode);
    if (!url.isValid())
        return failure(Case::invalidLoopbackRequest);
    const QUrlQuery query(url);
    const QString state = firstValue(query, QStringLiteral("state")).value_or(QString());
    // State is checked before error and code, so a denial or a code arriving with the wrong state
    // reports stateMismatch.
    if (!ConstantTimeCompare::equals(state.toUtf8(), m_expectedState.toUtf8()))
        return failure(Case::stateMismatch);
    // The mere presence of an error parameter decides denial, even with an empty value; that value
    // becomes the detail.
    if (const std::optional<QString> error = firstValue(query, QStringLiteral("error")))
        return failure(Case::authorizationDenied, *error);
    const QString code = firstValue(query, QStringLiteral("code")).value_or(QString());
    if (code.isEmpty())
        return failure(Case::missingCode);
    return Outcome{code, nullptr};
}

void OAuthLoopbackServer::answer(QTcpSocket* socket, const QByteArray& status, const QByteArray& contentType,
                                 const QByteArray& body)
{
    // Connection: close with an exact Content-Length marks where the body ends; disconnectFromHost
    // closes only after pending bytes are written.
    QByteArray reply = "HTTP/1.1 " + status + "\r\nContent-Type: " + contentType
                       + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n"
                       + body;
    socket->write(reply);
    socket->disconnectFromHost();
}

void OAuthLoopbackServer::complete(Outcome outcome)
{
    if (m_outcome)
        return;
    m_outcome = std::move(outcome);
    m_timeout.stop();
    m_server.close();
    emit decided();
}
