/*
 * Exercises LocalAPIServer over real TCP sockets, sending hand-built HTTP bytes through the
 * rawhttp helpers and checking the raw replies. The fixture's startServer installs a router that
 * appends each routed path to `routed` and answers with JSON holding that path, the body size and
 * the loopback flag. Tests can therefore tell whether a request reached routing at all, and with
 * how large a body. Each server starts on port 0, the test waits until it reports running, and
 * only then reads the port the system chose. Deadlines, body cap, shared buffer budget, send stall
 * and linger read are shrunk per test so that timeouts and refusals show within seconds; some
 * tests build the server themselves to use a different router or a gate.
 */
#include "api/LocalAPIServer.h"

#include "RawHttp.h"
#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using wendle::test::waitUntil;

// A server whose router answers with what it was given, and remembers the
// order in which requests reached it.
class LocalAPIServerTest : public ::testing::Test {
protected:
    // Replaces any earlier server; the router and state callback capture `this`, so the recorded
    // paths and report counters live in the fixture and outlast each request.
    void startServer(LocalAPIServer::Limits limits = {}, bool bindLAN = false)
    {
        server = std::make_unique<LocalAPIServer>(
            [this](APIRequest request) -> QCoro::Task<APIResponse> {
                // Recording before answering lets tests prove that a refused request never got
                // this far: `routed` stays empty or short.
                routed << request.path;
                // The body size is sent as a JSON number, and tests read it back with toInt, so a
                // 4-byte body arrives as "bytes": 4.
                co_return APIResponse::json(200, QJsonObject{{"path", request.path},
                                                             {"bytes", double(request.body.size())},
                                                             {"loopback", request.isLoopback}});
            },
            limits);
        // Counts every state report and keeps the latest running flag; the error text is ignored
        // here and is checked through lastError in the port-in-use test.
        server->onStateChange = [this](bool running, std::optional<QString> error) {
            reports.fetch_add(1);
            lastReportRunning = running;
            Q_UNUSED(error);
        };
        // A true return only means the start was attempted (the port-in-use test shows start
        // succeeding while the listener later fails), so the port is read only after isRunning
        // turns true.
        ASSERT_TRUE(server->start(0, bindLAN));
        ASSERT_TRUE(waitUntil([&] { return server->isRunning(); }));
        port = server->serverPort();
    }

    // A 1000-byte body cap and a 1.5 s deadline make the over-cap and timeout cases quick; every
    // other limit keeps its default.
    static LocalAPIServer::Limits smallLimits()
    {
        LocalAPIServer::Limits limits;
        limits.connection.request.maxBodyBytes = 1000;
        limits.connection.deadline = 1500ms;
        return limits;
    }

    // Owned here so each test, or an explicit reset, tears the server down before a new one is
    // made.
    std::unique_ptr<LocalAPIServer> server;
    quint16 port = 0;
    // Paths in the order the router saw them; a request answered before routing (400, 408, 413)
    // never appears.
    QStringList routed;
    std::atomic<int> reports{0};
    std::atomic<bool> lastReportRunning{false};
};

// An empty or non-JSON body gives an empty object, so the lookups below yield empty values instead
// of failing.
QJsonObject jsonOf(const rawhttp::Reply& reply)
{
    return QJsonDocument::fromJson(reply.body).object();
}

// The machine-readable code sits at error.code in every error reply checked below.
QString errorCode(const rawhttp::Reply& reply)
{
    return jsonOf(reply).value("error").toObject().value("code").toString();
}

TEST_F(LocalAPIServerTest, AnswersOneRequestWithOnlyItsOwnHeadersAndCloses)
{
    startServer();
    const rawhttp::Reply reply = rawhttp::exchange(port, rawhttp::get("/health"));
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.reason, "OK");
    // Exactly three headers: Content-Type, Content-Length and Connection: close, and nothing else.
    EXPECT_EQ(reply.headerCount, 3);
    EXPECT_EQ(reply.headers.value("content-type"), "application/json");
    // Content-Length must equal the bytes actually received, so the reply was neither cut short
    // nor padded.
    EXPECT_EQ(reply.headers.value("content-length").toInt(), reply.body.size());
    EXPECT_EQ(reply.headers.value("connection"), "close");
    EXPECT_EQ(jsonOf(reply).value("path").toString(), "/health");
    EXPECT_TRUE(jsonOf(reply).value("loopback").toBool());
}

// The request goes out one byte per piece, so the parser must build the request line, headers and
// 4-byte body across many separate reads.
TEST_F(LocalAPIServerTest, ReadsARequestThatArrivesByteByByte)
{
    startServer();
    const QByteArray request = "POST /echo HTTP/1.1\r\nHost: localhost\r\nContent-Length: 4\r\n\r\nabcd";
    QList<QByteArray> bytes;
    for (char c : request)
        bytes << QByteArray(1, c);
    const rawhttp::Reply reply = rawhttp::exchange(port, bytes, 2ms);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(jsonOf(reply).value("bytes").toInt(), 4);
}

TEST_F(LocalAPIServerTest, SlowClientInsideTheDeadlineIsServed)
{
    LocalAPIServer::Limits limits = smallLimits();
    // The four header pieces arrive slowly; raising the deadline from smallLimits' 1.5 s to 5 s
    // leaves them time, and the request is routed exactly once.
    limits.connection.deadline = 5s;
    startServer(limits);
    const rawhttp::Reply reply = rawhttp::exchange(
        port, {"GET /slow HTTP/1.1\r\n", "Host: 127.0.0.1\r\n", "X-A: 1\r\n", "\r\n"}, 400ms);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(routed, QStringList{"/slow"});
}

TEST_F(LocalAPIServerTest, SilentAndHalfHeaderClientsGet408AtTheDeadline)
{
    startServer(smallLimits());
    // Three clients that stall: one sends nothing, one stops inside a header line, one sends 3 of
    // 10 declared body bytes; each is answered 408 by the server.
    for (const QByteArray& sent : {QByteArray(), QByteArray("GET /health HTTP/1.1\r\nHo"),
                                   QByteArray("POST /up HTTP/1.1\r\nContent-Length: 10\r\n\r\nhal")}) {
        QElapsedTimer clock;
        clock.start();
        // Nothing more is sent after the first piece, and the client waits up to 20 s, so any
        // reply can only come from the server's deadline.
        const rawhttp::Reply reply = rawhttp::exchange(port, {sent}, 0ms, 20s);
        EXPECT_TRUE(reply.connected);
        EXPECT_EQ(reply.status, 408) << reply.raw.toStdString();
        EXPECT_EQ(reply.reason, "Request Timeout");
        EXPECT_EQ(errorCode(reply), "request_timeout");
        // The message states the configured deadline, here the 1.5 s from smallLimits.
        EXPECT_EQ(jsonOf(reply).value("error").toObject().value("message").toString(),
                  "The request was not complete within 1.5 seconds.");
        // At least 1400 ms allows 100 ms of timer slack under the 1.5 s deadline; under 15000 ms
        // shows that the default 15 s deadline was not the one applied.
        EXPECT_GE(clock.elapsed(), 1400);
        EXPECT_LT(clock.elapsed(), 15000);
    }
    EXPECT_TRUE(routed.isEmpty());
    // The defaults: a 15 s deadline and a body cap of 104,857,600 bytes, that is 100 × 1024 ×
    // 1024, or 100 MiB.
    EXPECT_EQ(APIConnectionLimits{}.deadline, 15s);
    EXPECT_EQ(APIConnectionLimits{}.request.maxBodyBytes, 104'857'600);
}

TEST_F(LocalAPIServerTest, DeclaredBodyOverTheCapIsRefusedBeforeAnyBodyByte)
{
    startServer();
    // 209,715,200 bytes is 200 MiB, twice the default cap; no body byte is ever sent, so the 413
    // must come from the header alone.
    const rawhttp::Reply reply = rawhttp::exchange(
        port, "POST /v1/audio/transcriptions HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 209715200\r\n\r\n");
    EXPECT_EQ(reply.status, 413);
    EXPECT_EQ(reply.reason, "Content Too Large");
    EXPECT_EQ(errorCode(reply), "payload_too_large");
    EXPECT_EQ(jsonOf(reply).value("error").toObject().value("message").toString(),
              "Request body exceeds the size limit.");
    EXPECT_TRUE(routed.isEmpty());
}

TEST_F(LocalAPIServerTest, TheCapCountsTheBodyOnlyAndASendingClientStillSeesTheRefusal)
{
    startServer(smallLimits());
    // A body of exactly the cap is taken, whatever the header adds.
    const QByteArray head = "POST /up HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1000\r\n\r\n";
    // Body and header arrive as separate pieces; the roughly 60 header bytes do not count against
    // the 1000-byte cap.
    const rawhttp::Reply exact = rawhttp::exchange(port, {head, QByteArray(1000, 'a')});
    EXPECT_EQ(exact.status, 200);
    EXPECT_EQ(jsonOf(exact).value("bytes").toInt(), 1000);
    const rawhttp::Reply over =
        rawhttp::exchange(port, "POST /up HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1001\r\n\r\n");
    EXPECT_EQ(over.status, 413);
    // The same for a chunked body.
    const rawhttp::Reply chunked = rawhttp::exchange(
        port, "POST /up HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3E8\r\n" + QByteArray(1000, 'c') + "\r\n1\r\nc\r\n0\r\n\r\n");
    EXPECT_EQ(chunked.status, 413);

    // A client that goes on sending megabytes after the refusal reads the
    // reply rather than a reset.
    QList<QByteArray> flood{"POST /up HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 4000000\r\n\r\n"};
    // 64 pieces of 64 KiB, 4,194,304 bytes in all, keep the client writing well after the server
    // has refused the 1000-byte cap.
    for (int i = 0; i < 64; ++i)
        flood << QByteArray(64 * 1024, 'b');
    const rawhttp::Reply sending = rawhttp::exchange(port, flood);
    EXPECT_EQ(sending.status, 413);
    // Only the exact-cap request was routed; the chunked and flooding requests never reached the
    // router.
    EXPECT_EQ(routed, QStringList{"/up"});
}

TEST_F(LocalAPIServerTest, ARefusedPeerThatKeepsSendingIsCutAfterABoundedRead)
{
    // The linger's close cuts the peer; until then the bound keeps what the
    // server reads, and so what the peer can send, to a quarter MiB and the
    // kernels' buffers.
    LocalAPIServer::Limits limits;
    // The router is never meant to answer: every request is refused by the gate before routing.
    server = std::make_unique<LocalAPIServer>([](APIRequest) -> QCoro::Task<APIResponse> { co_return APIResponse{}; },
                                              limits);
    // An admission whose refusal is set makes the server send that 401 in place of routing the
    // request.
    server->setGate([](APIRequest) -> QCoro::Task<APIAdmission> {
        APIAdmission refused;
        refused.refusal = APIResponse::error(401, QStringLiteral("Missing bearer token."),
                                             QStringLiteral("authentication_error"), QStringLiteral("unauthorized"));
        co_return refused;
    });
    ASSERT_TRUE(server->start(0, false));
    ASSERT_TRUE(waitUntil([&] { return server->isRunning(); }));
    port = server->serverPort();

    // 104,857,600 bytes is exactly the default cap, which the exact-cap case shows is accepted, so
    // the gate's 401, not a 413, is what stops this request.
    const qint64 body = 104'857'600;
    const QByteArray head = "POST /v1/models HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + QByteArray::number(body)
                          + "\r\n\r\n";
    // The sender runs on a pool thread so the test thread can wait for it with a 60 s bound.
    QFuture<rawhttp::RelentlessOutcome> sending =
        QtConcurrent::run([&] { return rawhttp::sendRelentlessly(port, head, body); });
    ASSERT_TRUE(waitUntil([&] { return sending.isFinished(); }, 60s));
    const rawhttp::RelentlessOutcome outcome = sending.result();
    // What the kernels' buffers take on both ends, with room to spare,
    // beside the quarter MiB the server reads after its reply.
    const qint64 buffered = 16 * 1024 * 1024;
    EXPECT_TRUE(outcome.cut) << "the whole body of " << outcome.bodyBytesSent << " bytes was taken";
    // Bytes the peer managed to send must stay below the linger read allowance plus 16 MiB of
    // kernel buffering, far short of the 100 MiB declared.
    EXPECT_LT(outcome.bodyBytesSent, limits.connection.lingerReadBytes + buffered);
    EXPECT_EQ(rawhttp::parseReply(outcome.received).status, 401) << outcome.received.toStdString();
    // The cut connection must also be released on the server side.
    EXPECT_TRUE(waitUntil([&] { return server->openConnections() == 0; }));
}

TEST_F(LocalAPIServerTest, MalformedRequestsGet400)
{
    startServer();
    // Besides what is no request at all: every Content-Length that leaves
    // the end of the body a guess.
    for (const QByteArray& bad : {QByteArray("GET\r\n\r\n"), QByteArray("GET /health HTTP/1.1\r\nX: \xff\r\n\r\n"),
                                  QByteArray("POST /x HTTP/1.1\r\nContent-Length: -5\r\n\r\n"),
                                  QByteArray("POST /x HTTP/1.1\r\nContent-Length: +5\r\n\r\nhello"),
                                  QByteArray("POST /x HTTP/1.1\r\nContent-Length: five\r\n\r\nhello"),
                                  QByteArray("POST /x HTTP/1.1\r\nContent-Length: 0x5\r\n\r\nhello"),
                                  QByteArray("POST /x HTTP/1.1\r\nContent-Length: 5\r\nContent-Length: 5\r\n\r\nhello"),
                                  QByteArray("POST /x HTTP/1.1\r\nContent-Length: 5\r\ncontent-length: 2\r\n\r\nhello")}) {
        const rawhttp::Reply reply = rawhttp::exchange(port, bad);
        EXPECT_EQ(reply.status, 400) << bad.toStdString();
        EXPECT_EQ(reply.reason, "Bad Request");
        EXPECT_EQ(errorCode(reply), "bad_request");
    }
    EXPECT_TRUE(routed.isEmpty());
}

// Three requests in one write get one reply; the connection closes after it and the rest is never
// routed.
TEST_F(LocalAPIServerTest, PipelinedSecondRequestIsIgnored)
{
    startServer();
    const rawhttp::Reply reply =
        rawhttp::exchange(port, rawhttp::get("/first") + rawhttp::get("/second") + rawhttp::get("/third"));
    EXPECT_EQ(reply.status, 200);
    // A single status line in the raw bytes shows no second response was written.
    EXPECT_EQ(reply.raw.count("HTTP/1.1"), 1);
    EXPECT_EQ(routed, QStringList{"/first"});
}

TEST_F(LocalAPIServerTest, AClientThatEndsItsSendingAfterAWholeRequestStillGetsTheWholeReply)
{
    LocalAPIServer::Limits limits = smallLimits();
    // A 10 s deadline, so replies that arrive quickly cannot be deadline replies.
    limits.connection.deadline = 10s;
    startServer(limits);
    const struct {
        const char* name;
        QByteArray request;
        int status;
        int bytes;
    } cases[] = {
        {"a GET", rawhttp::get("/health"), 200, 0},
        {"a body of declared length", "POST /up HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 5\r\n\r\nhello", 200, 5},
        {"a chunked body",
         "POST /up HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n", 200, 3},
        {"two pipelined requests", rawhttp::get("/first") + rawhttp::get("/second"), 200, 0},
        {"a malformed request", "GET\r\n\r\n", 400, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The client ends its sending right after the request; a whole request must still be
        // answered in full.
        const rawhttp::Reply reply = rawhttp::exchangeThenEndSending(port, c.request);
        EXPECT_EQ(reply.status, c.status) << reply.raw.toStdString();
        EXPECT_EQ(reply.raw.count("HTTP/1.1"), 1);
        EXPECT_EQ(reply.headers.value("content-length").toInt(), reply.body.size()) << "the reply arrives whole";
        if (c.status == 200) {
            EXPECT_EQ(jsonOf(reply).value("bytes").toInt(), c.bytes);
        }
    }
    // Per case: /health, the declared-length /up, the chunked /up, then only the first of the
    // pipelined pair; the malformed request adds nothing.
    EXPECT_EQ(routed, (QStringList{"/health", "/up", "/up", "/first"}));

    // A request cut short by the end of input is closed at once, unanswered.
    QElapsedTimer clock;
    clock.start();
    const rawhttp::Reply cut =
        rawhttp::exchangeThenEndSending(port, "POST /up HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 9\r\n\r\nhal");
    EXPECT_TRUE(cut.connected);
    EXPECT_TRUE(cut.raw.isEmpty()) << cut.raw.toStdString();
    // Well under the 10 s deadline, so the server closed as soon as input ended rather than
    // waiting for the deadline.
    EXPECT_LT(clock.elapsed(), 8000) << "not held until the deadline";
    EXPECT_EQ(routed.size(), 4);
}

TEST_F(LocalAPIServerTest, ForeignHostIsRefusedOnLoopbackButNotOnTheNetwork)
{
    startServer();
    // A Host naming another machine is refused on a loopback-only server before routing.
    const rawhttp::Reply foreign = rawhttp::exchange(port, rawhttp::get("/health", {}, "evil.example:5111"));
    EXPECT_EQ(foreign.status, 400);
    EXPECT_EQ(errorCode(foreign), "invalid_host");
    EXPECT_EQ(jsonOf(foreign).value("error").toObject().value("message").toString(), "Host not allowed.");
    // Loopback names with a port, an IPv6 literal, and a bare address all pass; with the foreign
    // request unrouted, three paths are recorded.
    for (const char* host : {"localhost:5111", "[::1]:80", "127.0.0.1"})
        EXPECT_EQ(rawhttp::exchange(port, rawhttp::get("/health", {}, host)).status, 200) << host;
    EXPECT_EQ(routed.size(), 3);

    // Destroys the loopback server before a LAN-bound one starts with the same fixture router.
    server.reset();
    routed.clear();
    startServer({}, true);
    // Once bound for the LAN, a Host naming a private network address is accepted.
    EXPECT_EQ(rawhttp::exchange(port, rawhttp::get("/lan", {}, "192.168.1.20:5111")).status, 200);
}

TEST_F(LocalAPIServerTest, PeerOtherThan127001IsNotLoopback)
{
    // Bound for the LAN, so the server takes connections whatever their source address.
    startServer({}, true);
    QFuture<QByteArray> future = QtConcurrent::run([port = port] {
        QTcpSocket socket;
        // On failure the returned text fails to parse as a reply, and the assertion below prints
        // it.
        if (!socket.bind(QHostAddress("127.0.0.2")))
            return QByteArray("bind failed");
        socket.connectToHost(QHostAddress("127.0.0.1"), port);
        socket.waitForConnected(5000);
        socket.write(rawhttp::get("/peer"));
        QByteArray raw;
        // Reads until the server closes or 5 s pass with nothing new; the final readAll picks up
        // bytes that arrived together with the close.
        while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(5000))
            raw += socket.readAll();
        return raw + socket.readAll();
    });
    ASSERT_TRUE(waitUntil([&] { return future.isFinished(); }, 20s));
    const rawhttp::Reply reply = rawhttp::parseReply(future.result());
    ASSERT_EQ(reply.status, 200) << future.result().toStdString();
    EXPECT_FALSE(jsonOf(reply).value("loopback").toBool());
}

TEST_F(LocalAPIServerTest, ChunkedUploadIsRoutedWithItsBody)
{
    startServer();
    const rawhttp::Reply reply = rawhttp::exchange(
        port, {"POST /up HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n", "3\r\nabc\r\n",
               "4\r\ndefg\r\n", "0\r\n\r\n"},
        20ms);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(jsonOf(reply).value("bytes").toInt(), 7);
}

TEST_F(LocalAPIServerTest, ConnectionsOverTheSharedBudgetWaitUntilBytesAreFree)
{
    // Bodies well beyond what a header read may bring in with it.
    LocalAPIServer::Limits limits = smallLimits();
    limits.connection.deadline = 10s;
    limits.connection.request.maxBodyBytes = 400'000;
    // With a 300,000-byte budget, A's 200,000 buffered bytes plus B's 200,000 would make 400,000,
    // so B cannot be held whole while A holds its share.
    limits.bufferBudgetBytes = 300'000;
    startServer(limits);
    const QByteArray headA = "POST /a HTTP/1.1\r\nContent-Length: 250000\r\n\r\n";
    const QByteArray headB = "POST /b HTTP/1.1\r\nContent-Length: 200000\r\n\r\n";
    // A holds most of the budget while it pauses; B cannot be read whole
    // until A is done with it.
    QFuture<rawhttp::Reply> a = QtConcurrent::run([&] {
        // A sends 200,000 of its 250,000 bytes, pauses, then sends the last 50,000.
        return rawhttp::exchange(port, {headA + QByteArray(200'000, 'a'), QByteArray(50'000, 'a')}, 1500ms);
    });
    // B starts only once A's bytes are buffered, so the two really contend for the budget.
    ASSERT_TRUE(waitUntil([&] { return server->bufferedBytes() >= 200'000; }));
    const rawhttp::Reply b = rawhttp::exchange(port, headB + QByteArray(200'000, 'b'));
    ASSERT_TRUE(waitUntil([&] { return a.isFinished(); }, 20s));
    EXPECT_EQ(a.result().status, 200);
    EXPECT_EQ(b.status, 200);
    // A is routed first; B completes only after A's bytes are freed.
    EXPECT_EQ(routed, (QStringList{"/a", "/b"}));
}

TEST_F(LocalAPIServerTest, AHeaderIsReadWhileBodiesHoldTheWholeBudget)
{
    LocalAPIServer::Limits limits = smallLimits();
    limits.connection.deadline = 4s;
    // A's 850 body bytes plus B's 800 would be 1650, over the 1200-byte budget, so B has to wait.
    limits.bufferBudgetBytes = 1200;
    startServer(limits);
    // A holds most of the budget and never finishes its body; B waits for budget.
    QFuture<rawhttp::Reply> a = QtConcurrent::run([&] {
        // Declares 900 but sends 850, so A never completes and holds its bytes until the deadline.
        return rawhttp::exchange(port, "POST /a HTTP/1.1\r\nContent-Length: 900\r\n\r\n" + QByteArray(850, 'a'));
    });
    ASSERT_TRUE(waitUntil([&] { return server->bufferedBytes() >= 850; }));
    QFuture<rawhttp::Reply> b = QtConcurrent::run([&] {
        return rawhttp::exchange(port, "POST /b HTTP/1.1\r\nContent-Length: 800\r\n\r\n" + QByteArray(800, 'b'));
    });
    // A request without a body is answered meanwhile, while A still holds
    // its bytes: a header never waits for the budget.
    const rawhttp::Reply health = rawhttp::exchange(port, rawhttp::get("/health"));
    EXPECT_EQ(health.status, 200);
    // At least 850 bytes still buffered when /health returns means the header was read without
    // waiting for A's release.
    EXPECT_GE(server->bufferedBytes(), 850) << "the header waited until the body holding the budget was gone";
    ASSERT_TRUE(waitUntil([&] { return a.isFinished() && b.isFinished(); }, 30s));
    // A is cut by the 4 s deadline; its freed budget then lets B be read whole and served.
    EXPECT_EQ(a.result().status, 408);
    EXPECT_EQ(b.result().status, 200);
}

TEST_F(LocalAPIServerTest, AReplyThePeerStopsTakingIsDroppedAfterTheStallTime)
{
    LocalAPIServer::Limits limits;
    // A 300 ms stall time; the 16 MiB reply is far more than the clients' receive windows can
    // take.
    limits.connection.sendStall = 300ms;
    server = std::make_unique<LocalAPIServer>(
        [](APIRequest) -> QCoro::Task<APIResponse> {
            APIResponse response;
            response.body = QByteArray(16 * 1024 * 1024, 'r');
            co_return response;
        },
        limits);
    ASSERT_TRUE(server->start(0, false));
    ASSERT_TRUE(waitUntil([&] { return server->isRunning(); }));
    port = server->serverPort();
    // Clients that ask and never read, with a receive window too small for the reply.
    std::vector<int> readers;
    for (int i = 0; i < 5; ++i) {
        readers.push_back(rawhttp::connectWithoutReading(port, rawhttp::get("/big")));
        ASSERT_GE(readers.back(), 0);
    }
    // All five must be open before the wait, or a count of zero below would prove nothing.
    ASSERT_TRUE(waitUntil([&] { return server->openConnections() == 5; }));
    // Each is dropped, with its reply, once it has taken nothing for the stall time.
    EXPECT_TRUE(waitUntil([&] { return server->openConnections() == 0; }, 20s)) << server->openConnections();
    // The client descriptors are closed only after the server has dropped its ends.
    for (const int fd : readers)
        ::close(fd);
}

TEST_F(LocalAPIServerTest, PortInUseIsReportedAsAListenerFailureAndStopClearsIt)
{
    // Holding the port on the local host makes the server's listen on it fail.
    QTcpServer blocker;
    ASSERT_TRUE(blocker.listen(QHostAddress::LocalHost, 0));
    server = std::make_unique<LocalAPIServer>([](APIRequest) -> QCoro::Task<APIResponse> { co_return APIResponse{}; });
    std::atomic<bool> failed{false};
    server->onStateChange = [&](bool running, std::optional<QString> error) {
        // Set only by a report that is not running and carries an error.
        failed = !running && error.has_value();
    };
    // Start still returns true; the failure comes later through onStateChange.
    EXPECT_TRUE(server->start(blocker.serverPort(), false));
    ASSERT_TRUE(waitUntil([&] { return failed.load(); }));
    EXPECT_FALSE(server->isRunning());
    ASSERT_TRUE(server->lastError().has_value());
    EXPECT_FALSE(server->lastError()->isEmpty());
    // Stop clears the stored error, and the server stays stopped.
    server->stop();
    EXPECT_EQ(server->lastError(), std::nullopt);
    EXPECT_FALSE(server->isRunning());
}

}  // namespace
