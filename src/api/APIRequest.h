#pragma once

#include "api/APIWork.h"
#include "api/MultipartForm.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <memory>
#include <optional>

// One request as the local API routes it.
struct APIRequest {
    QString method;              // as sent, letter case kept
    QString path;                // the target up to its first "?", not decoded
    QHash<QString, QString> query;    // decoded parameters; a later key wins
    QHash<QString, QString> headers;  // lower-case names, trimmed values; a later one wins
    QByteArray body;
    bool isLoopback = false;     // set by the server from the peer's address
    // Raised when the client has gone or the app quits; the server sets it,
    // and a request made elsewhere gets its own.
    std::shared_ptr<APIWork::Cancellation> cancellation = APIWork::newCancellation();

    // The token of an "authorization" header of the bearer scheme (any case).
    std::optional<QString> bearerToken() const;
    // The parts of a multipart/form-data body; nothing for another body or
    // without a usable boundary. Taken from a request that is done with, the
    // largest part keeps the body's bytes rather than a copy of them.
    std::optional<MultipartForm> multipartForm() const&;
    std::optional<MultipartForm> multipartForm() &&;
    // The Host header names this machine's loopback interface (127.0.0.1,
    // localhost or [::1], any port).
    bool hasLoopbackHost() const;
};

// Whether a Host header value names the loopback interface.
bool isLoopbackHostName(const QString& host);
