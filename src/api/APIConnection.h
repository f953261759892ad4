#pragma once

#include "api/APIBodyStream.h"
#include "api/APILimits.h"
#include "api/APIRequest.h"
#include "api/APIResponse.h"
#include "api/APISocket.h"
#include "api/RequestReader.h"
#include "base/FileDescriptor.h"

#include <QObject>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

struct APIConnectionLimits {
    RequestReader::Limits request{APILimits::maxBodyBytes, APILimits::maxHeaderBytes, APILimits::maxHeaderLines};
    std::chrono::milliseconds deadline{15'000};
    // What one turn of the server's event loop reads from a connection: an
    // upload arriving at full speed is read a piece at a time, between which
    // every other connection (a /health check) gets its turn.
    qint64 readChunkBytes = 65'536;
    // How long a written reply waits for the peer to read it and close,
    // while late bytes are read and dropped.
    std::chrono::milliseconds linger{2'000};
    // How many late bytes that wait may read. A refused upload's peer may
    // still be sending a 100 MiB body; reading it all would keep this thread,
    // which serves every connection, busy with bytes nobody wants. Past it
    // the connection is no longer read, and is closed when the linger ends.
    qint64 lingerReadBytes = 262'144;
    // A streamed body is taken from its stream only while fewer bytes than
    // this wait to be sent, and sent in chunks of at most this size.
    qint64 streamChunkBytes = 65'536;
    // A reply the peer takes nothing of for this long is dropped with the
    // connection, so a client that never reads holds no memory and no
    // producer.
    std::chrono::milliseconds sendStall{10'000};
};

// The bytes a connection may hold, shared by all connections of a listener.
// A connection that finds it spent stops reading, so the kernel's window
// holds its peer back, until another one gives bytes back.
// Changed on the listener's thread only; read from anywhere.
class APIReadBudget {
public:
    explicit APIReadBudget(qint64 total) : m_total(total) {}
    qint64 available() const { return m_total - m_used.load(); }
    qint64 used() const { return m_used.load(); }
    void take(qint64 bytes) { m_used += bytes; }
    void giveBack(qint64 bytes) { m_used -= bytes; }

private:
    qint64 m_total;
    std::atomic<qint64> m_used{0};
};

// One accepted connection, on the listener's thread: reads the header of
// one request, hands it on to be judged (token, route) before a byte of the
// body is read, then reads the body within the limit it was admitted with,
// the deadline and the budget, hands its bytes on (parsing them is the
// router's thread's work), writes the one reply and closes. A request that
// breaks a limit or the deadline is answered here. Only admitted bodies
// take from the shared budget; a header is bounded by its own limit. A streamed reply is
// sent chunk by chunk as the socket drains. After a reply the
// write side is shut and late bytes are dropped, so a peer still sending
// sees the reply rather than a reset. While the request is worked on, the
// connection watches its peer: an end of input or a broken connection tells
// that the client left, so the work for it can stop. A peer that only ended
// its sending still gets whatever reply comes.
class APIConnection : public QObject {
    Q_OBJECT
public:
    using Complete = std::function<void(APIConnection&, RequestReader::Received)>;
    // The header block is in; the connection waits for admit() or respond().
    using HeadReady = std::function<void(APIConnection&, QByteArray head)>;
    // Whether this connection is the oldest one still reading: it may read
    // past a spent budget, so connections that each hold part of it cannot
    // starve one another.
    using FirstInLine = std::function<bool(const APIConnection&)>;
    // The peer ended its input or broke the connection after a whole
    // request, before its reply: called once.
    using Departed = std::function<void(APIConnection&)>;

    struct Callbacks {
        HeadReady onHead;
        Complete onComplete;
        FirstInLine firstInLine;
        Departed onDeparted;
    };

    APIConnection(qintptr descriptor, const APIConnectionLimits& limits, APIReadBudget& budget, Callbacks callbacks,
                  QObject* parent = nullptr);
    ~APIConnection() override;

    bool isLoopbackPeer() const { return m_loopbackPeer; }
    // Writes the reply (once) and closes after it.
    void respond(const APIResponse& response);
    // Reads the body of the request whose head was handed on, of at most
    // `maxBodyBytes`.
    void admit(qint64 maxBodyBytes);
    // Reads again after the budget grew; does nothing unless it was waiting.
    void resumeIfWaiting();
    bool isWaitingForBudget() const { return m_waitingForBudget; }
    // Reading an admitted body (the only reading the budget concerns).
    bool isReading() const { return !m_closed && !m_responded && m_reader.isReadingBody(); }

signals:
    // Bytes this connection held went back to the budget.
    void bytesReleased();
    // The connection is over; the listener deletes it.
    void closed(APIConnection* connection);

private:
    void readAvailable();
    void readRequest();
    // After a whole request: drops what the peer sends and notes its leaving.
    void watchPeer();
    bool isAwaitingReply() const;
    // Acts on the reader's state after bytes went in; true to read on.
    bool handleState(RequestReader::State state);
    void sendStalled();
    void sendFromFile();
    void armSendStall();
    void deadlinePassed();
    void afterWrite();
    void sendFromStream();
    void finishClose();
    void syncBudget();

    std::unique_ptr<APISocket> m_socket;
    APIConnectionLimits m_limits;
    APIReadBudget& m_budget;
    Callbacks m_callbacks;
    RequestReader m_reader;
    std::shared_ptr<APIBodyStream> m_stream;  // while a streamed body is being sent
    std::shared_ptr<const FileDescriptor> m_file;  // while a body is being sent from a file
    qint64 m_fileOffset = 0;
    qint64 m_fileSize = 0;
    qint64 m_heldInBudget = 0;
    qint64 m_drainedBytes = 0;
    bool m_loopbackPeer = false;
    bool m_waitingForBudget = false;
    bool m_admitted = false;
    bool m_responded = false;
    bool m_draining = false;
    bool m_closed = false;
    bool m_departed = false;
    QTimer m_deadline;
    QTimer m_linger;
    QTimer m_sendStall;
};
