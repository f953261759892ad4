/*
 * Sends one Drive request through Qt's network manager as a coroutine and returns the status, body
 * and headers of any HTTP answer. Header names are matched without regard to case when setting and
 * reading. send opens an optional body file and starts the reply with a fixed transfer timeout and
 * no automatic redirects. While it waits, the cancellation token is tied to QNetworkReply::abort,
 * and afterwards the outcome becomes a response, DriveCancelled or DriveNetworkError. encodeQuery
 * and withQuery build percent-encoded query strings.
 */
#include "drive/DriveHttp.h"

#include "cloud/CancellationToken.h"
#include "drive/DriveErrors.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <QCoro/QCoroNetworkReply>

void DriveHttpRequest::setHeader(const QByteArray& name, const QByteArray& value)
{
    // Replaces the value of the first header whose name matches ignoring case, so setting
    // "authorization" after "Authorization" keeps a single entry with the new value. A new name is
    // appended.
    for (auto& header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0) {
            header.second = value;
            return;
        }
    }
    headers.append({name, value});
}

QByteArray DriveHttpResponse::header(const QByteArray& name) const
{
    // Returns the first match ignoring case, and an absent header gives an empty array.
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

namespace DriveHttp {
namespace {

struct ReplyDeleter {
    // The reply is released through deleteLater when the owning pointer drops it, rather than
    // being deleted directly.
    void operator()(QNetworkReply* reply) const { reply->deleteLater(); }
};

QNetworkReply* start(QNetworkAccessManager* network, const DriveHttpRequest& request, QFile* bodyFile)
{
    QNetworkRequest qt(request.url);
    qt.setTransferTimeout(kTransferTimeoutMs);
    // Redirects are not followed, so a 3xx answer comes back to the caller as an ordinary status.
    qt.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    for (const auto& [name, value] : request.headers)
        qt.setRawHeader(name, value);
    if (bodyFile) {
        // The length comes from the file size and the body is read from the open file, so send
        // keeps that file alive until the reply finishes.
        qt.setHeader(QNetworkRequest::ContentLengthHeader, bodyFile->size());
        return network->sendCustomRequest(qt, request.method, bodyFile);
    }
    // Without a body file, GET and DELETE use their dedicated calls and every other method sends
    // the byte body as a custom request.
    if (request.method == "GET")
        return network->get(qt);
    if (request.method == "DELETE")
        return network->deleteResource(qt);
    return network->sendCustomRequest(qt, request.method, request.body);
}

}  // namespace

QCoro::Task<DriveHttpResponse> send(QNetworkAccessManager* network, DriveHttpRequest request,
                                    std::shared_ptr<CancellationToken> cancel)
{
    // A token that is already cancelled throws before any file is opened or any request is
    // started.
    if (cancel && cancel->isCancelled())
        throw DriveCancelled();
    std::unique_ptr<QFile> bodyFile;
    if (!request.bodyFile.isEmpty()) {
        bodyFile = std::make_unique<QFile>(request.bodyFile);
        if (!bodyFile->open(QIODevice::ReadOnly))
            throw DriveFileError(QStringLiteral("Could not read the upload body: ") + bodyFile->errorString());
    }
    std::unique_ptr<QNetworkReply, ReplyDeleter> reply(start(network, request, bodyFile.get()));
    QMetaObject::Connection abortOnCancel;
    if (cancel)
        abortOnCancel = QObject::connect(cancel.get(), &CancellationToken::cancelled, reply.get(), &QNetworkReply::abort);
    // The wait is entered only for a reply that is still in flight.
    if (!reply->isFinished())
        co_await qCoro(reply.get()).waitForFinished(std::chrono::milliseconds(-1));
    QObject::disconnect(abortOnCancel);

    // Checked again after the wait, so an aborted reply reports DriveCancelled and not a network
    // error.
    if (cancel && cancel->isCancelled())
        throw DriveCancelled();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Any positive status, including 4xx and 5xx, is returned as a response, and callers decide
    // which statuses are failures.
    if (status.isValid() && status.toInt() > 0) {
        DriveHttpResponse response;
        response.status = status.toInt();
        response.body = reply->readAll();
        for (const auto& pair : reply->rawHeaderPairs())
            response.headers.append({pair.first, pair.second});
        co_return response;
    }
    // A reply with no status and no error yields a response with status -1, the marker for a
    // non-HTTP reply.
    if (reply->error() == QNetworkReply::NoError)
        co_return DriveHttpResponse{};
    throw DriveNetworkError(reply->errorString());
}

QByteArray encodeQuery(const QueryItems& items)
{
    QByteArray out;
    for (const auto& [name, value] : items) {
        if (!out.isEmpty())
            out += '&';
        // For example, name "q" with value "a b&c" becomes "q=a%20b%26c", and each further pair is
        // joined with '&' in list order.
        out += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
    }
    return out;
}

QUrl withQuery(QUrl url, const QueryItems& items)
{
    // An empty list leaves the URL's existing query untouched.
    if (!items.isEmpty())
        url.setQuery(QString::fromLatin1(encodeQuery(items)), QUrl::StrictMode);
    return url;
}

}  // namespace DriveHttp
