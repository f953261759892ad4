#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QEventLoop>
#include <QFile>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace wendle::test {

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    QDeadlineTimer deadline(timeout);
    while (!condition()) {
        if (deadline.hasExpired())
            return condition();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(1);
    }
    return true;
}

QString testdataPath(const QString& relative)
{
    const QString root = qEnvironmentVariable("WENDLE_TESTDATA_DIR");
    return relative.isEmpty() ? root : QDir(root).filePath(relative);
}

QString scratchDir()
{
    return qEnvironmentVariable("WENDLE_TEST_SCRATCH");
}

quint16 refusingLoopbackPort()
{
    // Bound without SO_REUSEADDR and never listening: the kernel answers a
    // connection with a reset, refuses another bind and leaves the port out
    // when it picks the local end of an outgoing connection.
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (socket < 0 || ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        qFatal("refusingLoopbackPort: no loopback port to hold");
    }
    // Held until the process ends: each test case runs in a process of its own.
    static std::vector<int> held;
    held.push_back(socket);
    return ntohs(address.sin_port);
}

QString commandOutput(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

QStringList visibleWindows(const QString& namePattern)
{
    // xdotool walks the whole window tree; a window that an app destroys during
    // the walk (toolkits make and drop helper windows while starting) fails the
    // search with an X error and no output. That says nothing about the windows
    // asked for, so the walk is repeated. No match at all exits 1 without an error.
    for (int attempt = 0; attempt < 50; ++attempt) {
        QProcess process;
        process.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                  QStringLiteral("--name"), namePattern});
        process.waitForFinished(10000);
        const QByteArray errors = process.readAllStandardError();
        if (errors.contains("X Error"))
            continue;
        const QString out = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
        return out.isEmpty() ? QStringList() : out.split('\n');
    }
    // Say so, or a caller waiting for the window would only report that none came.
    qWarning("xdotool search for %s failed with an X error 50 times in a row", qPrintable(namePattern));
    return {};
}

QProcessEnvironment appEnvironment()
{
    const QString runtime = QDir(scratchDir()).filePath(QStringLiteral("app-runtime"));
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return env;
}

}  // namespace wendle::test
