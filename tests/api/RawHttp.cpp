/*
 * Lets a test on the main thread use the blocking raw HTTP client against a server that routes on
 * that same thread. Each exchange runs on a QtConcurrent worker while waitUntil keeps the event
 * loop turning, so the server can answer. Returns an empty Reply if the worker has not finished by
 * then.
 */
#include "RawHttp.h"

#include "support/TestSupport.h"

#include <QFuture>
#include <QProcess>
#include <QtConcurrent/QtConcurrentRun>

namespace rawhttp {
namespace {

Reply talk(quint16 port, const QList<QByteArray>& pieces, std::chrono::milliseconds pause,
           std::chrono::milliseconds timeout, bool endSending)
{
    QFuture<Reply> future =
        QtConcurrent::run([=] { return exchangeHere(port, pieces, pause, timeout, endSending); });
    // Waits ten seconds past the exchange's own timeout, so the worker normally ends first; if it
    // has not, result() is not called, since that would block.
    wendle::test::waitUntil([&] { return future.isFinished(); }, timeout + std::chrono::seconds(10));
    return future.isFinished() ? future.result() : Reply{};
}

}  // namespace

Reply exchange(quint16 port, const QList<QByteArray>& pieces, std::chrono::milliseconds pause,
               std::chrono::milliseconds timeout)
{
    return talk(port, pieces, pause, timeout, false);
}

Reply exchangeThenEndSending(quint16 port, const QByteArray& request, std::chrono::milliseconds timeout)
{
    // The whole request goes as a single piece with no pause, followed by the half-close.
    return talk(port, {request}, std::chrono::milliseconds(0), timeout, true);
}

Reply exchange(quint16 port, const QByteArray& request)
{
    return exchange(port, QList<QByteArray>{request});
}

QByteArray curl(const QStringList& arguments, std::chrono::milliseconds timeout)
{
    QProcess process;
    // -sS hides the progress meter yet still prints errors, and --noproxy with * sends every host
    // direct.
    process.start(QStringLiteral("curl"), QStringList{QStringLiteral("-sS"), QStringLiteral("--noproxy"),
                                                      QStringLiteral("*")} + arguments);
    wendle::test::waitUntil([&] { return process.state() == QProcess::NotRunning; }, timeout);
    // Returns whatever stdout holds once curl has exited or the timeout has passed.
    return process.readAllStandardOutput();
}

}  // namespace rawhttp
