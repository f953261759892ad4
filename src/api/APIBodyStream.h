#pragma once

#include <QByteArray>

#include <functional>
#include <mutex>

// A reply body sent while it is being made. A producer on any thread writes
// parts; the connection, on the server's thread, takes them as its socket
// drains and sends them chunked. The producer never waits for the client:
// it may be a worker other requests queue for (the system voice), which a
// client that does not read must not hold. What waits in between is bounded
// by what one request may make (the speech input limit), and is let go with
// the connection once its client has taken nothing for the stall time.
class APIBodyStream {
public:
    enum class State { open, finished, failed };

    // Producer side. Appends `bytes` at once; false once the consumer has
    // gone, after which the producer stops.
    bool write(const QByteArray& bytes);
    // The body is whole.
    void finish();
    // The body cannot be completed; the client sees it cut short.
    void fail();

    // Consumer side. `notify` is called, from whichever thread changed the
    // stream, when parts or the end arrive after a take() found none; it must
    // only post work to the consumer's thread. Cleared by cancel().
    void setNotify(std::function<void()> notify);
    // Up to `maxBytes` of what is buffered, the oldest first.
    QByteArray take(qint64 maxBytes);
    // Once nothing is left to take: whether the producer finished or failed.
    State state() const;
    bool isDrained() const;
    // The consumer is gone: the producer's writes fail from now on.
    void cancel();

    qint64 bufferedBytes() const;

private:
    void end(State state);
    void notifyLocked();

    mutable std::mutex m_mutex;
    QByteArray m_buffer;
    State m_state = State::open;
    bool m_cancelled = false;
    bool m_notifyPending = false;
    std::function<void()> m_notify;
};
