#pragma once

#include <QByteArray>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// A client that sends `request` and then waits, reading nothing, until it
// is told to leave.
class PatientClient {
public:
    PatientClient(quint16 port, const QByteArray& request)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        if (::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            return;
        for (qsizetype sent = 0; sent < request.size();) {
            const ssize_t step = ::send(m_fd, request.constData() + sent, size_t(request.size() - sent), MSG_NOSIGNAL);
            if (step <= 0)
                return;
            sent += step;
        }
    }
    ~PatientClient() { leave(); }
    PatientClient(const PatientClient&) = delete;
    PatientClient& operator=(const PatientClient&) = delete;

    // Closes the connection, as a client that gives up does.
    void leave()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    // Ends only the sending side; the client could still read a reply.
    void endSending() { ::shutdown(m_fd, SHUT_WR); }

private:
    int m_fd = -1;
};
