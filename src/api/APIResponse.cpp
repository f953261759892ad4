/*
 * Builds JSON and error replies for the local API and turns a response into HTTP/1.1 bytes. Every
 * error takes the same {"error":{message,type,code}} shape through error(), which json()
 * serialises compactly. serialized() drops any caller headers that clash with the framing it
 * writes itself, then picks a body length by body kind. For a streamed or file body only the head
 * is returned, and the body is sent by other means.
 */
#include "api/APIResponse.h"

#include "api/APILimits.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

APIResponse APIResponse::json(int status, const QJsonValue& value)
{
    APIResponse response;
    response.status = status;
    response.headers.insert(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
    // A value that is neither object nor array, such as a string or null, leaves the body empty.
    if (value.isObject())
        response.body = QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    else if (value.isArray())
        response.body = QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    return response;
}

APIResponse APIResponse::error(int status, const QString& message, const QString& type, const QString& code)
{
    const QJsonObject error{{QStringLiteral("message"), message},
                            {QStringLiteral("type"), type},
                            {QStringLiteral("code"), code}};
    return json(status, QJsonObject{{QStringLiteral("error"), error}});
}

APIResponse APIResponse::malformedRequest()
{
    return error(400, QStringLiteral("Malformed HTTP request."), QStringLiteral("invalid_request_error"),
                 QStringLiteral("bad_request"));
}

APIResponse APIResponse::busy()
{
    APIResponse response =
        error(503, QStringLiteral("Too many uploads are waiting to be transcribed. Try again in a few seconds."),
              QStringLiteral("server_error"), QStringLiteral("server_busy"));
    // The 503 carries Retry-After, so a client is told how long to wait before it tries again.
    response.headers.insert(QStringLiteral("Retry-After"), QString::number(APILimits::busyRetryAfterSeconds));
    return response;
}

APIResponse APIResponse::cancelled()
{
    return error(503, QStringLiteral("The work was stopped: the client closed its connection, or Wendle is quitting."),
                 QStringLiteral("server_error"), QStringLiteral("cancelled"));
}

QString APIResponse::reasonPhrase(int status)
{
    switch (status) {
    case 200: return QStringLiteral("OK");
    case 202: return QStringLiteral("Accepted");
    case 204: return QStringLiteral("No Content");
    case 400: return QStringLiteral("Bad Request");
    case 401: return QStringLiteral("Unauthorized");
    case 403: return QStringLiteral("Forbidden");
    case 404: return QStringLiteral("Not Found");
    case 405: return QStringLiteral("Method Not Allowed");
    case 408: return QStringLiteral("Request Timeout");
    case 413: return QStringLiteral("Content Too Large");
    case 415: return QStringLiteral("Unsupported Media Type");
    case 422: return QStringLiteral("Unprocessable Content");
    case 431: return QStringLiteral("Request Header Fields Too Large");
    case 500: return QStringLiteral("Internal Server Error");
    case 503: return QStringLiteral("Service Unavailable");
    // A status not listed still gets a reason phrase, the word "Status", so the status line is
    // never missing one.
    default: return QStringLiteral("Status");
    }
}

QByteArray APIResponse::serialized() const
{
    // A QMap orders the headers by key, so they are written sorted by name, capital letters before
    // small ones.
    QMap<QString, QString> all;
    // The server's own two headers are the only ones of their names.
    for (auto it = headers.cbegin(); it != headers.cend(); ++it) {
        // Names are compared in lower case, so a caller's "content-length" or "Connection" is
        // dropped as surely as the canonical spelling.
        const QString lower = it.key().toLower();
        if (lower != QLatin1String("content-length") && lower != QLatin1String("connection")
            && lower != QLatin1String("transfer-encoding"))
            all.insert(it.key(), it.value());
    }
    // A streamed body has no known length and so is sent chunked; otherwise the length is the
    // file's fileSize or the size of `body`, so a 17-byte body gives "Content-Length: 17".
    if (stream)
        all.insert(QStringLiteral("Transfer-Encoding"), QStringLiteral("chunked"));
    else
        all.insert(QStringLiteral("Content-Length"), QString::number(file ? fileSize : body.size()));
    // Every reply closes its connection, so no client can send a second request on the same
    // socket.
    all.insert(QStringLiteral("Connection"), QStringLiteral("close"));
    // A 404 gives the status line "HTTP/1.1 404 Not Found".
    QString head = QStringLiteral("HTTP/1.1 %1 %2\r\n").arg(status).arg(reasonPhrase(status));
    for (auto it = all.cbegin(); it != all.cend(); ++it)
        head += it.key() + QStringLiteral(": ") + it.value() + QStringLiteral("\r\n");
    head += QStringLiteral("\r\n");
    // The body bytes are appended as they are, not re-encoded, so binary bodies pass through
    // unchanged.
    return stream || file ? head.toUtf8() : head.toUtf8() + body;
}
