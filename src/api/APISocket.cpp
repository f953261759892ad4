/*
 * Wraps a raw non-blocking descriptor in two socket notifiers. The read notifier drives readable()
 * only while the owner turns reading on. The write notifier drains a pending buffer from the event
 * loop and reports each part sent. End of input and send failures are kept as flags, after which
 * reading stays off.
 */
#include "api/APISocket.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

APISocket::APISocket(qintptr descriptor, QObject* parent)
    : QObject(parent)
    , m_fd(int(descriptor))
{
    ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);
    sockaddr_storage address{};
    socklen_t length = sizeof(address);
    // When the peer lookup fails, m_peer stays a null address.
    if (::getpeername(m_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        m_peer = QHostAddress(reinterpret_cast<const sockaddr*>(&address));
    m_readNotifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
    // Both notifiers start disabled: reading begins only with setReading(true), and writing only
    // once bytes are queued.
    m_readNotifier->setEnabled(false);
    connect(m_readNotifier.get(), &QSocketNotifier::activated, this, &APISocket::readable);
    m_writeNotifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Write);
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier.get(), &QSocketNotifier::activated, this, &APISocket::sendPending);
}

APISocket::~APISocket() { close(); }

void APISocket::setReading(bool on)
{
    // Once input has ended or the connection failed, reading cannot be switched on again.
    if (m_readNotifier)
        m_readNotifier->setEnabled(on && !m_inputEnded && !m_failed);
}

QByteArray APISocket::read(qint64 maxBytes)
{
    if (m_fd < 0 || m_inputEnded || m_failed || maxBytes <= 0)
        return {};
    // At least one byte is asked for, so an ended input shows.
    const qint64 wanted = std::min(maxBytes, std::max<qint64>(bytesWaiting(), 1));
    QByteArray bytes(wanted, Qt::Uninitialized);
    ssize_t got = 0;
    do {
        got = ::recv(m_fd, bytes.data(), size_t(wanted), 0);
    } while (got < 0 && errno == EINTR);
    if (got > 0) {
        bytes.truncate(got);
        return bytes;
    }
    // Zero means the peer half-closed; EAGAIN only means nothing has arrived yet and leaves both
    // flags unchanged.
    if (got == 0)
        m_inputEnded = true;
    else if (errno != EAGAIN && errno != EWOULDBLOCK)
        m_failed = true;
    if (m_inputEnded || m_failed)
        m_readNotifier->setEnabled(false);
    return {};
}

qint64 APISocket::bytesWaiting() const
{
    int waiting = 0;
    return m_fd >= 0 && ::ioctl(m_fd, FIONREAD, &waiting) == 0 ? waiting : 0;
}

void APISocket::write(const QByteArray& bytes)
{
    if (m_fd < 0 || m_failed)
        return;
    m_pending += bytes;
    // Sent from the event loop, so written() never reaches the caller inside this call.
    m_writeNotifier->setEnabled(!m_pending.isEmpty());
}

void APISocket::sendPending()
{
    if (m_fd < 0)
        return;
    ssize_t sent = 0;
    do {
        // MSG_NOSIGNAL keeps a gone peer from raising SIGPIPE, so the error comes back as a return
        // value.
        sent = ::send(m_fd, m_pending.constData(), size_t(m_pending.size()), MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return;
        m_failed = true;
        m_pending.clear();
        m_writeNotifier->setEnabled(false);
        m_readNotifier->setEnabled(false);
        emit failed();
        return;
    }
    // A partial send leaves the rest queued, with the write notifier still on for the next try.
    m_pending.remove(0, sent);
    if (m_pending.isEmpty())
        m_writeNotifier->setEnabled(false);
    emit written(sent);
}

void APISocket::shutdownWrite()
{
    if (m_fd >= 0)
        ::shutdown(m_fd, SHUT_WR);
}

void APISocket::close()
{
    if (m_fd < 0)
        return;
    // The notifiers go before the descriptor closes, so none watches a closed or reused number.
    m_readNotifier.reset();
    m_writeNotifier.reset();
    ::close(m_fd);
    m_fd = -1;
}
