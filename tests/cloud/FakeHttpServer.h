#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QUrl>
#include <QUrlQuery>

#include <functional>

class QTcpSocket;

namespace wendle::test {

// One request as the fake server received it.
struct RecordedRequest {
    QByteArray method;
    QString path;  // decoded path, without the query
    QByteArray rawTarget;
    QUrlQuery query;
    QList<QPair<QByteArray, QByteArray>> headers;  // names lower-cased, in arrival order
    QByteArray body;

    // The value of the first header of that name (any case), or a null array.
    QByteArray header(const QByteArray& name) const;
    bool hasHeader(const QByteArray& name) const;
};

// What the fake server does with one request.
struct FakeResponse {
    enum class Mode {
        respond,  // status, headers and body, then close
        hang,     // read the request and never answer
        drop,     // close the connection without answering
        stream,   // a chunked body, one chunk per event-loop turn
        cutBody,  // the status line and part of a body announced longer, then a reset or silence
    };
    Mode mode = Mode::respond;
    int status = 200;
    QByteArray contentType = "application/json";
    QByteArray body;
    QList<QByteArray> chunks;
    QList<QPair<QByteArray, QByteArray>> headers;  // sent after Content-Type

    FakeResponse& withHeader(const QByteArray& name, const QByteArray& value)
    {
        headers.append({name, value});
        return *this;
    }
    bool cutOff = false;  // a streamed body whose connection closes before its end
    bool stallAfterCut = false;  // a cut body whose connection stays open
    int chunkIntervalMs = 1;  // pause between streamed chunks: a slow body
    // A service slow to answer: the request is read and the answer waits
    // until this holds (asked every few milliseconds). None answers at once.
    std::function<bool()> heldUntil;

    static FakeResponse json(int status, const QByteArray& body);
    static FakeResponse text(int status, const QByteArray& body);
    static FakeResponse hang();
    static FakeResponse drop();
    static FakeResponse streamed(int status, QList<QByteArray> chunks);
    static FakeResponse cutOffAfter(int status, QList<QByteArray> chunks);
    // A good status line and the start of a body; then the connection is reset
    // (stallAfterwards false) or left open without another byte.
    static FakeResponse bodyCutAfter(int status, const QByteArray& start, bool stallAfterwards);
};

// An HTTP/1.1 server on 127.0.0.1 with a free port that answers from a
// script of routes and records every request it receives.
class FakeHttpServer : public QObject {
    Q_OBJECT
public:
    FakeHttpServer();
    ~FakeHttpServer() override;

    QUrl baseUrl() const;

    // Answers to method + path, in order; the last one repeats.
    void route(const QByteArray& method, const QString& path, QList<FakeResponse> responses);
    // Decides every request no route matches.
    void setFallback(std::function<FakeResponse(const RecordedRequest&)> handler);

    const QList<RecordedRequest>& requests() const { return m_requests; }
    QList<RecordedRequest> requestsTo(const QByteArray& method, const QString& path) const;
    // Requests answered with hang() whose client then closed the connection.
    int requestsAbandoned() const { return m_abandoned; }

private:
    struct Connection {
        QByteArray buffer;
        bool hung = false;
    };
    void onNewConnection();
    void onReadable(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const FakeResponse& response);
    void sendChunks(QTcpSocket* socket, QList<QByteArray> chunks, bool cutOff = false, int intervalMs = 1);
    FakeResponse responseFor(const RecordedRequest& request);

    QTcpServer m_server;
    QHash<QTcpSocket*, Connection> m_connections;
    QHash<QString, QList<FakeResponse>> m_routes;
    std::function<FakeResponse(const RecordedRequest&)> m_fallback;
    QList<RecordedRequest> m_requests;
    int m_abandoned = 0;
};

// A loopback address where nothing listens: connections are refused.
QUrl refusingBaseUrl();

}  // namespace wendle::test
