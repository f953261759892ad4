/*
 * Exercises OAuthLoopbackServer, the local HTTP listener that receives the OAuth redirect. The
 * tests cover how it picks a port, which requests decide the wait, what it answers, how failures
 * map to GoogleDriveOAuthError cases, and how the wait ends by timeout or cancellation. settle
 * runs waitForCode as a coroutine and records the outcome, while exchange plays the browser over a
 * raw socket. Each test turns the event loop through waitUntil until the outcome arrives.
 */
#include "drive/DriveErrors.h"
#include "drive/OAuthLoopbackServer.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

using wendle::test::waitUntil;

namespace {

// done is set once the wait ends by any path; after a cancellation, code and error both stay
// empty, which tells it apart from success and from failure.
struct Outcome {
    bool done = false;
    QString code;
    std::optional<GoogleDriveOAuthError::Case> error;
};

QCoro::Task<> settle(OAuthLoopbackServer* receiver, Outcome* outcome)
{
    // DriveCancelled is caught and ignored, so a cancelled wait still sets done, with neither a
    // code nor an error.
    try {
        outcome->code = co_await receiver->waitForCode();
    } catch (const GoogleDriveOAuthError& error) {
        outcome->error = error.errorCase();
    } catch (const DriveCancelled&) {
    }
    outcome->done = true;
}

// Sends raw bytes in pieces, one event-loop turn apart, and returns the reply.
QByteArray exchange(quint16 port, const QList<QByteArray>& pieces)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    // If nothing accepts within two seconds the reply is the literal "refused", which lets a test
    // check that the listener has closed.
    if (!socket.waitForConnected(2000))
        return "refused";
    QByteArray reply;
    // Bytes are collected as they arrive because the server may answer and close before every
    // piece has been sent.
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] { reply += socket.readAll(); });
    for (const QByteArray& piece : pieces) {
        socket.write(piece);
        socket.flush();
        // A 30 ms wait whose condition is never true just turns the event loop, so the server sees
        // each piece as a separate read.
        waitUntil([] { return false; }, std::chrono::milliseconds(30));
    }
    // The exchange ends when the server closes the connection or after three seconds, and anything
    // still buffered is appended.
    waitUntil([&] { return socket.state() == QAbstractSocket::UnconnectedState; }, std::chrono::seconds(3));
    return reply + socket.readAll();
}

QByteArray get(const QByteArray& target)
{
    // A minimal request that ends with the blank line, so it is complete in one piece.
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: test\r\n\r\n";
}

}  // namespace

TEST(LoopbackReceiver, CandidatePortsAreDistinctHighPortsAndABusyOneIsSkipped)
{
    // All thirty candidates must differ and lie at or above 49152.
    const QList<quint16> ports = OAuthLoopbackServer::randomCandidatePorts(30);
    EXPECT_EQ(QSet<quint16>(ports.begin(), ports.end()).size(), 30);
    for (quint16 p : ports)
        EXPECT_GE(p, 49152);

    QTcpServer busy;
    // busy holds its port for the whole test. probe takes a port from the system and releases it
    // again, so that port is most likely free.
    ASSERT_TRUE(busy.listen(QHostAddress::LocalHost, 0));
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 free = probe.serverPort();
    probe.close();
    // The override is read when a receiver is built and is cleared right after, so it cannot leak
    // into later tests; the busy port is skipped and the next candidate is taken.
    OAuthLoopbackServer::setCandidatePortsForTesting(QList<quint16>{busy.serverPort(), free});
    OAuthLoopbackServer receiver(QStringLiteral("s"));
    OAuthLoopbackServer::setCandidatePortsForTesting(std::nullopt);
    EXPECT_EQ(receiver.redirectUri(), QStringLiteral("http://127.0.0.1:%1/oauth2callback").arg(free));

    OAuthLoopbackServer::setCandidatePortsForTesting(QList<quint16>{busy.serverPort()});
    // With only a busy candidate, construction itself throws.
    EXPECT_THROW(OAuthLoopbackServer(QStringLiteral("s")), GoogleDriveOAuthError);
    OAuthLoopbackServer::setCandidatePortsForTesting(std::nullopt);
}

TEST(LoopbackReceiver, OnlyTheCallbackPathDecidesAndARequestMayArriveInPieces)
{
    OAuthLoopbackServer receiver(QStringLiteral("st8"));
    receiver.startWaiting(std::chrono::seconds(10));
    const quint16 port = receiver.port();
    // The same query on another path, an empty connection and an oversized
    // header decide nothing.
    EXPECT_TRUE(exchange(port, {get("/?code=c&state=st8")}).startsWith("HTTP/1.1 404"));
    EXPECT_TRUE(exchange(port, {}).isEmpty());
    EXPECT_TRUE(exchange(port, {"GET /oauth2callback?code=c&state=st8 HTTP/1.1\r\nX: " + QByteArray(70 * 1024, 'a')})
                    .startsWith("HTTP/1.1 431"));
    // None of the three requests ended the wait, so the receiver is still listening.
    EXPECT_TRUE(receiver.isListening());

    // Decided before anyone waits: delivered when the wait starts.
    const QByteArray page = exchange(port, {"GET /oauth2callback?code=4%2Fab&st", "ate=st8 HTTP/1.1\r\nHost: x\r\n", "\r\n"});
    EXPECT_TRUE(page.startsWith("HTTP/1.1 200 OK\r\n"));
    EXPECT_TRUE(page.contains("Wendle is connected"));
    const qsizetype headerEnd = page.indexOf("\r\n\r\n");
    // Content-Length must equal the number of bytes after the header's blank line.
    EXPECT_TRUE(page.contains("Content-Length: " + QByteArray::number(page.size() - headerEnd - 4)));
    Outcome outcome;
    // QCoro::connect starts the coroutine; the callback is empty because settle stores the result
    // itself.
    QCoro::connect(settle(&receiver, &outcome), qApp, [] {});
    ASSERT_TRUE(waitUntil([&] { return outcome.done; }));
    EXPECT_EQ(outcome.code, QStringLiteral("4/ab"));
    // Once decided, the receiver stops listening, so a second callback is refused at connection
    // time.
    EXPECT_FALSE(receiver.isListening());
    EXPECT_EQ(exchange(port, {get("/oauth2callback?code=d&state=st8")}), "refused");
}

TEST(LoopbackReceiver, CallbackFailuresMapToTheirErrors)
{
    using Case = GoogleDriveOAuthError::Case;
    // A request with no parameters, a missing state or one that is a prefix or extension of st8 is
    // a state mismatch. An error parameter with the right state is a denial, and an empty code is
    // a missing code.
    const QList<std::pair<QByteArray, Case>> cases{
        {"/oauth2callback", Case::stateMismatch},
        {"/oauth2callback?code=c&state=st", Case::stateMismatch},
        {"/oauth2callback?code=c&state=st88", Case::stateMismatch},
        {"/oauth2callback?error=access_denied&state=st8", Case::authorizationDenied},
        {"/oauth2callback?code=&state=st8", Case::missingCode},
    };
    for (const auto& [target, expected] : cases) {
        OAuthLoopbackServer receiver(QStringLiteral("st8"));
        receiver.startWaiting(std::chrono::seconds(10));
        Outcome outcome;
        QCoro::connect(settle(&receiver, &outcome), qApp, [] {});
        const QByteArray reply = exchange(receiver.port(), {get(target)});
        // Every failure also answers the browser with 400 before the wait fails.
        EXPECT_TRUE(reply.startsWith("HTTP/1.1 400 Bad Request")) << target.toStdString();
        ASSERT_TRUE(waitUntil([&] { return outcome.done; }));
        EXPECT_EQ(outcome.error, expected) << target.toStdString();
    }
}

TEST(LoopbackReceiver, TheWaitEndsByTimeOutOrCancellation)
{
    OAuthLoopbackServer timed(QStringLiteral("s"));
    // A 50 ms deadline with no request ends in the timeout case and closes the listener.
    timed.startWaiting(std::chrono::milliseconds(50));
    Outcome outcome;
    QCoro::connect(settle(&timed, &outcome), qApp, [] {});
    ASSERT_TRUE(waitUntil([&] { return outcome.done; }));
    EXPECT_EQ(outcome.error, GoogleDriveOAuthError::Case::timeout);
    EXPECT_FALSE(timed.isListening());

    OAuthLoopbackServer cancelled(QStringLiteral("s"));
    cancelled.startWaiting(std::chrono::seconds(10));
    Outcome second;
    QCoro::connect(settle(&cancelled, &second), qApp, [] {});
    // cancel ends the wait with DriveCancelled, which settle ignores, so neither a code nor an
    // error is set.
    cancelled.cancel();
    ASSERT_TRUE(waitUntil([&] { return second.done; }));
    EXPECT_FALSE(second.error);
    EXPECT_TRUE(second.code.isEmpty());
    EXPECT_FALSE(cancelled.isListening());
}

TEST(LoopbackReceiver, TheFailurePageEscapesItsMessage)
{
    // The message is HTML-escaped for &, <, double quotes and apostrophes, while a non-ASCII é
    // passes through unchanged.
    const QByteArray page = oauthCallbackPage(false, QStringLiteral("a < b & \"c\" 'd' é"));
    EXPECT_TRUE(page.contains("<p>a &lt; b &amp; &quot;c&quot; &#39;d&#39; é</p>"));
    EXPECT_TRUE(page.contains("<title>Wendle could not connect</title>"));
    EXPECT_TRUE(page.contains("#FF4470"));
}
