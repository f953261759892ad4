#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QSocketNotifier>

#include <memory>

// One accepted TCP connection on its own descriptor. Unlike QTcpSocket,
// which closes the whole socket once the peer's input ends, it keeps the
// sending side open after the peer half-closes, so a request read in full
// before the end of input can still be answered. Reads only while asked
// to, so an unread window holds the peer back. Owner's thread only.
class APISocket : public QObject {
    Q_OBJECT
public:
    // Takes over `descriptor`, a connected TCP socket, and makes it non-blocking.
    explicit APISocket(qintptr descriptor, QObject* parent = nullptr);
    ~APISocket() override;

    QHostAddress peerAddress() const { return m_peer; }

    // While on, readable() tells of bytes or of the end of input.
    void setReading(bool on);
    // Up to `maxBytes` of what has arrived; empty when nothing waits, when
    // the input has ended or the connection broke.
    QByteArray read(qint64 maxBytes);
    bool inputEnded() const { return m_inputEnded; }
    bool hasFailed() const { return m_failed; }

    // Queues bytes to send; written() reports each part that went out.
    void write(const QByteArray& bytes);
    qint64 bytesToWrite() const { return m_pending.size(); }
    // Ends the sending side: the peer reads what was sent, then its end of file.
    void shutdownWrite();
    // Closes the descriptor at once; nothing more is read or written.
    void close();

signals:
    void readable();
    void written(qint64 bytes);
    // Sending failed (the peer reset or closed); the connection is over.
    void failed();

private:
    void sendPending();
    qint64 bytesWaiting() const;

    int m_fd = -1;
    QHostAddress m_peer;
    std::unique_ptr<QSocketNotifier> m_readNotifier;
    std::unique_ptr<QSocketNotifier> m_writeNotifier;
    QByteArray m_pending;
    bool m_inputEnded = false;
    bool m_failed = false;
};
