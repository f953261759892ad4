#include "cloud/CloudTransport.h"

#include "base/WendleLog.h"
#include "cloud/CancellationToken.h"
#include "cloud/CloudLog.h"
#include "cloud/CloudTranscriptionError.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <QCoro/QCoroNetworkReply>

#include <memory>

namespace CloudTransport {

bool meansOffline(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::BackgroundRequestNotAllowedError:
        return true;
    default:
        return false;
    }
}

namespace {

// Qt can finish a reply whose connection closed before the announced end of
// its body without any error (seen when the machine is loaded), so the length
// is checked here too. A body Qt decompressed has no length header left.
bool cameShort(const QNetworkReply& reply)
{
    const QVariant announced = reply.header(QNetworkRequest::ContentLengthHeader);
    return announced.isValid() && reply.bytesAvailable() < announced.toLongLong();
}

}  // namespace

bool brokeOffInTransport(const QNetworkReply& reply)
{
    // Qt numbers the connection and proxy failures below 200; above are the
    // failures an HTTP status stands for.
    const int code = reply.error();
    return (code > QNetworkReply::NoError && code < QNetworkReply::ContentAccessDenied)
        || (code == QNetworkReply::NoError && cameShort(reply));
}

QNetworkReply::NetworkError transportError(const QNetworkReply& reply)
{
    if (reply.error() == QNetworkReply::NoError && cameShort(reply))
        return QNetworkReply::RemoteHostClosedError;
    return reply.error();
}

namespace {

struct ReplyDeleter {
    void operator()(QNetworkReply* reply) const { reply->deleteLater(); }
};

QNetworkReply* start(QNetworkAccessManager* network, const CloudRequest& request, const CloudContext& context)
{
    QNetworkRequest qt(request.url);
    qt.setTransferTimeout(static_cast<int>(context.requestTimeout.count()));
    for (const auto& [name, value] : request.headers)
        qt.setRawHeader(name, value);
    if (request.method == "GET")
        return network->get(qt);
    if (request.method == "DELETE")
        return network->deleteResource(qt);
    if (request.method == "POST")
        return network->post(qt, request.body);
    return network->sendCustomRequest(qt, request.method, request.body);
}

}  // namespace

QCoro::Task<CloudResponse> send(CloudRequest request, QString provider, CloudContext context)
{
    context.throwIfCancelled();
    std::unique_ptr<QNetworkReply, ReplyDeleter> reply(start(context.networkManager(), request, context));
    QMetaObject::Connection abortOnCancel;
    if (context.cancel)
        abortOnCancel = QObject::connect(context.cancel.get(), &CancellationToken::cancelled, reply.get(),
                                         &QNetworkReply::abort);
    if (!reply->isFinished())
        co_await qCoro(reply.get()).waitForFinished(std::chrono::milliseconds(-1));
    QObject::disconnect(abortOnCancel);

    // An HTTP answer of any status is an answer; Qt's error flag on it (404
    // and the like) is not a transport failure. A body cut off after its
    // status line is not an answer.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid() && status.toInt() > 0 && !brokeOffInTransport(*reply)) {
        CloudResponse response{status.toInt(), reply->readAll()};
        if (!response.isSuccess() && !context.isPollingJob) {
            const QString path = request.url.isEmpty() ? QStringLiteral("?") : request.url.path();
            WendleLog::log(QStringLiteral("Cloud STT HTTP %1 — %2 %3").arg(response.status).arg(provider, path));
        }
        co_return response;
    }

    const QNetworkReply::NetworkError error = transportError(*reply);
    if (context.isCancelled())
        throw CloudCancelledError();
    if (error == QNetworkReply::TimeoutError || error == QNetworkReply::OperationCanceledError)
        throw CloudTranscriptionError::timedOut(provider);  // only the transfer time-out aborts without a token
    if (meansOffline(error))
        throw CloudTranscriptionError::networkOffline(provider);
    if (error == QNetworkReply::NoError)
        throw CloudTranscriptionError::requestFailed(provider + QStringLiteral(" returned an unexpected response."));
    if (!context.isPollingJob)
        logCloudError(provider, QStringLiteral("URLError %1: %2").arg(int(error)).arg(reply->errorString()));
    throw CloudTranscriptionError::requestFailed(QStringLiteral("Couldn't reach ") + provider
                                                 + QStringLiteral(". Try again, or switch providers in Settings > Speech."));
}

}  // namespace CloudTransport
