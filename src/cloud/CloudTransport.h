#pragma once

#include "cloud/CloudContext.h"

#include <QByteArray>
#include <QList>
#include <QNetworkReply>
#include <QPair>
#include <QUrl>

#include <QCoro/QCoroTask>

// One prepared HTTP request of the speech clients.
struct CloudRequest {
    QByteArray method;
    QUrl url;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    CloudRequest& header(const QByteArray& name, const QByteArray& value)
    {
        headers.append({name, value});
        return *this;
    }
};

struct CloudResponse {
    int status = 0;
    QByteArray body;

    bool isSuccess() const { return status >= 200 && status <= 299; }
};

namespace CloudTransport {

// Whether a transport failure means the network cannot be reached.
bool meansOffline(QNetworkReply::NetworkError error);

// Whether the reply ended by a failure of the connection (reset, time-out,
// abort, proxy) rather than with a whole HTTP answer: such a reply may carry
// a good status line and only part of its body. Call it before reading the
// body: a body that came short of its announced length counts as broken off.
bool brokeOffInTransport(const QNetworkReply& reply);

// The transport failure a finished reply ended with: Qt's own, or, for a body
// Qt let through short of its announced length, the connection's close.
QNetworkReply::NetworkError transportError(const QNetworkReply& reply);

// Sends the request and returns whatever HTTP answer came back, whatever its
// status; a failed status is logged (outside job polls) and left to the
// caller. Transport failures throw: networkOffline, timedOut, requestFailed,
// or CloudCancelledError when the context's token stops the request.
QCoro::Task<CloudResponse> send(CloudRequest request, QString provider, CloudContext context);

}  // namespace CloudTransport
