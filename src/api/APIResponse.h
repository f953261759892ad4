#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QMap>
#include <QString>

#include <memory>

class APIBodyStream;
class FileDescriptor;

// One reply of the local API. The server adds Content-Length (or, for a
// streamed body, Transfer-Encoding: chunked) and Connection when it writes it.
struct APIResponse {
    int status = 200;
    QMap<QString, QString> headers;
    QByteArray body;
    // When set, the body comes from here while it is made, and `body` is unused.
    std::shared_ptr<APIBodyStream> stream;
    // When set, the body is the first `fileSize` bytes of this open file,
    // read as the socket drains (never held whole), and `body` is unused.
    std::shared_ptr<const FileDescriptor> file;
    qint64 fileSize = 0;

    // The value as compact JSON, Content-Type application/json.
    static APIResponse json(int status, const QJsonValue& value);
    // {"error":{"message","type","code"}}, Content-Type application/json.
    static APIResponse error(int status, const QString& message, const QString& type, const QString& code);

    // 400 "Malformed HTTP request.": bytes that do not make a request.
    static APIResponse malformedRequest();
    // 503 with Retry-After: too much work waits already.
    static APIResponse busy();
    // 503: the work was stopped because its client left or the app quits;
    // rarely read by anyone.
    static APIResponse cancelled();

    // The reason phrase the status line carries (RFC 9110's).
    static QString reasonPhrase(int status);
    // Status line, headers (with Content-Length and Connection: close) and
    // body; for a streamed body the head alone, announcing chunks, and for a
    // body from a file the head alone, with the file's length.
    QByteArray serialized() const;
};
