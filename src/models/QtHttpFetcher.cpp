/*
 * Performs one blocking HTTP GET inside a local event loop, optionally resuming from a byte
 * offset. The headers handler sees the final response once and may refuse it, and the body handler
 * receives each chunk as it arrives and may stop the transfer. The outcome tells apart a transfer
 * refused by the caller, a network failure (flagging unreachable hosts) and a completed response.
 */
#include "models/QtHttpFetcher.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

QtHttpFetcher::Outcome QtHttpFetcher::get(const std::string& url, std::optional<std::int64_t> rangeStart,
                                          const HeadersHandler& onHeaders, const BodyHandler& onBody)
{
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(QString::fromStdString(url)));
    // Redirects are followed, except those to a less secure scheme.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    if (rangeStart)
        request.setRawHeader("Range", "bytes=" + QByteArray::number(qint64(*rangeStart)) + "-");

    QNetworkReply* reply = network.get(request);
    QEventLoop loop;
    Outcome outcome;
    bool headersSeen = false;
    bool refused = false;

    const auto takeHeaders = [&] {
        if (headersSeen)
            return;
        headersSeen = true;
        outcome.response.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        for (const auto& [name, value] : reply->rawHeaderPairs())
            outcome.response.headers[name.toLower().toStdString()] = value.toStdString();
        if (onHeaders && !onHeaders(outcome.response)) {
            refused = true;
            reply->abort();
        }
    };
    // Headers of an intermediate redirect hop carry a redirect target and are skipped, so
    // onHeaders sees only the final response.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop, [&] {
        if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid() &&
            reply->attribute(QNetworkRequest::RedirectionTargetAttribute).isNull())
            takeHeaders();
    });
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] {
        takeHeaders();
        if (refused)
            return;
        const QByteArray chunk = reply->readAll();
        if (onBody && !onBody(std::string_view(chunk.constData(), std::size_t(chunk.size())))) {
            outcome.error = "transfer stopped";
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();

    // A refusal by onHeaders counts as ok, with the response it judged left in the outcome.
    if (refused) {
        outcome.ok = true;
    } else if (outcome.error.empty() && reply->error() != QNetworkReply::NoError &&
               !reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
        // Only a failure with no HTTP status at all becomes an error here; a 404 or 500 response
        // falls to the last branch and returns ok with that status for the caller to judge.
        outcome.error = reply->errorString().toStdString();
        const QNetworkReply::NetworkError error = reply->error();
        outcome.unreachable = error == QNetworkReply::HostNotFoundError
                              || error == QNetworkReply::TemporaryNetworkFailureError
                              || error == QNetworkReply::NetworkSessionFailedError;
    } else if (outcome.error.empty()) {
        takeHeaders();
        const QByteArray rest = reply->readAll();
        if (!rest.isEmpty() && onBody)
            onBody(std::string_view(rest.constData(), std::size_t(rest.size())));
        outcome.ok = true;
    }
    reply->deleteLater();
    return outcome;
}
