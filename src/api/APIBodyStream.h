#pragma once

#include <QByteArray>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

// A reply body sent while it is being made. A producer on any thread writes
// parts; the connection, on the server's thread, takes them as its socket
// drains and sends them chunked. What waits in between is bounded: a
// producer ahead of a slow client waits for room, and gives up when the
// client has taken nothing for the stall time, so a client that stops
// reading holds neither memory nor the producer for long.
class APIBodyStream {
public:
    struct Limits {
        qint64 bufferedBytes = 1'048'576;
        std::chrono::milliseconds stallTimeout{30'000};
    };
    enum class State { open, finished, failed };

    APIBodyStream() : APIBodyStream(Limits{}) {}
    explicit APIBodyStream(Limits limits) : m_limits(limits) {}

    // Producer side. Appends `bytes`, waiting while the buffer is full; false
    // once the consumer has gone or stalled, after which the producer stops.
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

    const Limits m_limits;
    mutable std::mutex m_mutex;
    std::condition_variable m_room;
    QByteArray m_buffer;
    State m_state = State::open;
    bool m_cancelled = false;
    bool m_notifyPending = false;
    std::function<void()> m_notify;
};
