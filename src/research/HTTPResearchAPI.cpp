/*
 * Sends the research service's requests over HTTP with JSON bodies and turns each reply into bytes
 * or a typed failure. Each public operation builds its URL with urlFor, then awaits send, which
 * owns the reply for the coroutine's lifetime and maps the status to a ResearchAPIError kind.
 * submit and list then decode the bytes, while followUp and cancel only need send to succeed.
 */
#include "research/HTTPResearchAPI.h"

#include <QCoroNetworkReply>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <memory>

namespace {

// Frees a reply however the coroutine ends (returning, throwing or destroyed while suspended):
// disconnecting first keeps its signals from reaching a waiter that is gone, abort stops a
// transfer still running, and deleteLater leaves the deletion to the event loop.
struct ReplyDeleter {
    void operator()(QNetworkReply* reply) const
    {
        reply->disconnect();
        reply->abort();
        reply->deleteLater();
    }
};

}  // namespace

// The message is picked by kind, and only http carries the status: status 503 gives "research
// service: HTTP 503".
ResearchAPIError::ResearchAPIError(Kind kind, int status)
    : std::runtime_error(kind == Kind::notFound      ? "research service: not found"
                         : kind == Kind::unreachable ? "research service unreachable"
                                                     : "research service: HTTP " + std::to_string(status))
    , m_kind(kind)
    , m_status(status)
{
}

HTTPResearchAPI::HTTPResearchAPI(QUrl baseURL, QNetworkAccessManager* network, std::chrono::milliseconds timeout)
    : m_baseURL(std::move(baseURL))
    , m_network(network)
    , m_timeout(timeout)
{
}

QUrl HTTPResearchAPI::urlFor(const QStringList& segments) const
{
    // Trailing slashes are dropped so each join adds exactly one "/": base path "/api/" with
    // segments {"v1","research"} gives "/api/v1/research", and an empty or "/" base path gives
    // "/v1/research".
    QString path = m_baseURL.path(QUrl::FullyEncoded);
    while (path.endsWith(u'/'))
        path.chop(1);
    for (const QString& segment : segments)
        path += u'/' + QString::fromLatin1(QUrl::toPercentEncoding(segment));
    QUrl url = m_baseURL;
    url.setPath(path, QUrl::TolerantMode);
    return url;
}

QCoro::Task<QByteArray> HTTPResearchAPI::send(QUrl url, QByteArray method, std::optional<QJsonObject> body)
{
    // m_network is a QPointer, so a destroyed manager reads as null and the call fails as
    // unreachable before any request is made.
    if (!m_network)
        throw ResearchAPIError(ResearchAPIError::Kind::unreachable);
    QNetworkRequest request(url);
    // The transfer timeout is the only limit, because the wait below passes -1 and so lasts until
    // the network layer finishes or aborts the reply.
    request.setTransferTimeout(static_cast<int>(m_timeout.count()));
    std::unique_ptr<QNetworkReply, ReplyDeleter> reply;
    if (body) {
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        const QByteArray bytes = QJsonDocument(*body).toJson(QJsonDocument::Compact);
        reply.reset(m_network->sendCustomRequest(request, method, bytes));
    } else {
        reply.reset(m_network->sendCustomRequest(request, method));
    }
    co_await qCoro(reply.get()).waitForFinished(std::chrono::milliseconds(-1));

    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // No status attribute means no HTTP answer arrived: with a network error that is unreachable,
    // otherwise an http failure with status 0.
    if (!statusAttribute.isValid()) {
        if (reply->error() != QNetworkReply::NoError)
            throw ResearchAPIError(ResearchAPIError::Kind::unreachable);
        throw ResearchAPIError(ResearchAPIError::Kind::http, 0);
    }
    const int status = statusAttribute.toInt();
    if (status == 404)
        throw ResearchAPIError(ResearchAPIError::Kind::notFound, status);
    // Any other status outside 200–299, such as 301 or 500, is an http failure carrying that
    // status.
    if (status < 200 || status > 299)
        throw ResearchAPIError(ResearchAPIError::Kind::http, status);
    QByteArray bytes = reply->readAll();
    co_return bytes;
}

QCoro::Task<QString> HTTPResearchAPI::submit(QString goal, QString model)
{
    QJsonObject body;
    body.insert(QStringLiteral("goal"), goal);
    body.insert(QStringLiteral("model"), model);
    const QUrl url = urlFor({QStringLiteral("v1"), QStringLiteral("research")});
    const QByteArray method = QByteArrayLiteral("POST");
    const std::optional<QJsonObject> payload = body;
    const QByteArray reply = co_await send(url, method, payload);

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(reply, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        throw ResearchDecodeError("research submit reply is not JSON: " + parseError.errorString().toStdString());
    QString id;
    // Valid JSON that is not an object, or has no string "id", still succeeds and returns an empty
    // identifier.
    if (document.isObject() && document.object().value(QLatin1String("id")).isString())
        id = document.object().value(QLatin1String("id")).toString();
    co_return id;
}

QCoro::Task<QList<ResearchJob>> HTTPResearchAPI::list()
{
    const QUrl url = urlFor({QStringLiteral("v1"), QStringLiteral("research")});
    const QByteArray method = QByteArrayLiteral("GET");
    const std::optional<QJsonObject> noBody;
    const QByteArray reply = co_await send(url, method, noBody);
    QList<ResearchJob> jobs = decodeResearchJobList(reply);
    co_return jobs;
}

QCoro::Task<void> HTTPResearchAPI::followUp(QString id, QString text)
{
    QJsonObject body;
    body.insert(QStringLiteral("text"), text);
    const QUrl url = urlFor({QStringLiteral("v1"), QStringLiteral("research"), id, QStringLiteral("followup")});
    const QByteArray method = QByteArrayLiteral("POST");
    const std::optional<QJsonObject> payload = body;
    co_await send(url, method, payload);
}

QCoro::Task<void> HTTPResearchAPI::cancel(QString id)
{
    const QUrl url = urlFor({QStringLiteral("v1"), QStringLiteral("research"), id, QStringLiteral("cancel")});
    const QByteArray method = QByteArrayLiteral("POST");
    const std::optional<QJsonObject> noBody;
    co_await send(url, method, noBody);
}
