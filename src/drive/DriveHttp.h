#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <memory>

class CancellationToken;
class QNetworkAccessManager;

using QueryItems = QList<QPair<QString, QString>>;

// One request of the mirror: the body is either bytes or a file sent from disk.
struct DriveHttpRequest {
    QByteArray method;
    QUrl url;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    QString bodyFile;

    void setHeader(const QByteArray& name, const QByteArray& value);
};

struct DriveHttpResponse {
    int status = -1;  // -1: the reply was not an HTTP reply
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;

    QByteArray header(const QByteArray& name) const;
};

namespace DriveHttp {

constexpr int kTransferTimeoutMs = 60'000;

// Sends the request and returns the HTTP answer of any status. A failed
// connection throws DriveNetworkError; the token stops the request with
// DriveCancelled.
QCoro::Task<DriveHttpResponse> send(QNetworkAccessManager* network, DriveHttpRequest request,
                                    std::shared_ptr<CancellationToken> cancel);

// Names and values percent-encoded so the server reads back exactly the text
// given (also "+", "&", "=" and "/"), joined with "&" in the given order.
QByteArray encodeQuery(const QueryItems& items);
QUrl withQuery(QUrl url, const QueryItems& items);

}  // namespace DriveHttp
