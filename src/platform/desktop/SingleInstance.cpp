#include "platform/desktop/SingleInstance.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

namespace {

const QByteArray activateMessage = "activate\n";
const QByteArray commandPrefix = "command ";

QString socketFolder()
{
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return runtime.isEmpty() ? QDir::tempPath() : runtime;
}

}  // namespace

SingleInstance::SingleInstance(QString name, std::chrono::milliseconds answerTimeout, QObject* parent)
    : QObject(parent)
    , m_socketPath(QDir(socketFolder()).filePath(name + QStringLiteral(".instance")))
    , m_answerTimeoutMs(int(answerTimeout.count()))
{
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::claim(const QString& command)
{
    const QByteArray message = command.isEmpty() ? activateMessage : commandPrefix + command.toUtf8() + '\n';
    if (m_server)
        return true;
    // Two attempts: a socket left behind by a crashed instance refuses the
    // connection, is removed, and the second attempt listens.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (askRunningInstance(message) != Answer::nobodyListens)
            return false;
        auto server = std::make_unique<QLocalServer>(this);
        server->setSocketOptions(QLocalServer::UserAccessOption);
        if (server->listen(m_socketPath)) {
            m_server = server.release();
            connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
            return true;
        }
        QLocalServer::removeServer(m_socketPath);
    }
    // Neither an answer nor a socket of our own: run rather than refuse to start.
    return true;
}

SingleInstance::Answer SingleInstance::askRunningInstance(const QByteArray& message)
{
    QLocalSocket socket;
    socket.connectToServer(m_socketPath);
    if (!socket.waitForConnected(m_answerTimeoutMs))
        return Answer::nobodyListens;
    // Someone listens. A busy instance (still starting, say) may answer late,
    // but it will read the request, so this launch stands down either way
    // and never takes the socket from under it.
    socket.write(message);
    socket.waitForBytesWritten(m_answerTimeoutMs);
    socket.waitForReadyRead(m_answerTimeoutMs);
    return socket.readAll().startsWith("ok") ? Answer::activated : Answer::busy;
}

void SingleInstance::acceptConnections()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // Only the socket's own work happens in its read slot. The activation
        // runs from the event loop afterwards: showing the window may spin
        // nested loops, in which the client's disconnect would delete this
        // socket under the slot.
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine())
                return;
            const QByteArray line = socket->readLine();
            const bool activate = line == activateMessage;
            const bool isCommand = line.startsWith(commandPrefix) && line.endsWith('\n');
            if (activate || isCommand) {
                socket->write("ok\n");
                socket->flush();
            }
            socket->disconnectFromServer();
            if (activate) {
                QMetaObject::invokeMethod(this, &SingleInstance::activationRequested, Qt::QueuedConnection);
            } else if (isCommand) {
                const QString command = QString::fromUtf8(line.mid(commandPrefix.size()).chopped(1));
                QMetaObject::invokeMethod(
                    this, [this, command] { emit commandReceived(command); }, Qt::QueuedConnection);
            }
        });
    }
}
