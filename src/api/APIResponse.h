#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QMap>
#include <QString>

// One reply of the local API. The server adds Content-Length and Connection
// when it writes it.
struct APIResponse {
    int status = 200;
    QMap<QString, QString> headers;
    QByteArray body;

    // The value as compact JSON, Content-Type application/json.
    static APIResponse json(int status, const QJsonValue& value);
    // {"error":{"message","type","code"}}, Content-Type application/json.
    static APIResponse error(int status, const QString& message, const QString& type, const QString& code);

    // 400 "Malformed HTTP request.": bytes that do not make a request.
    static APIResponse malformedRequest();

    // The reason phrase the status line carries (RFC 9110's).
    static QString reasonPhrase(int status);
    // Status line, headers (with Content-Length and Connection: close) and body.
    QByteArray serialized() const;
};
