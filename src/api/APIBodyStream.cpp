/*
 * Passes a reply body from a producer thread to a consumer thread through one mutex-guarded
 * buffer. write() appends and may notify, and finish() or fail() set the final state once. take()
 * hands over the oldest bytes and re-arms notification. m_notifyPending limits notify to one call
 * between takes. cancel() empties the buffer, drops the callback and makes later writes fail.
 */
#include "api/APIBodyStream.h"

bool APIBodyStream::write(const QByteArray& bytes)
{
    std::lock_guard lock(m_mutex);
    // After finish(), fail() or cancel(), the bytes are dropped and the producer is told to stop.
    if (m_state != State::open || m_cancelled)
        return false;
    m_buffer += bytes;
    notifyLocked();
    return true;
}

void APIBodyStream::finish() { end(State::finished); }

void APIBodyStream::fail() { end(State::failed); }

void APIBodyStream::end(State state)
{
    std::lock_guard lock(m_mutex);
    // Only the first end counts, so a fail() after finish() changes nothing.
    if (m_state != State::open)
        return;
    m_state = state;
    notifyLocked();
}

void APIBodyStream::setNotify(std::function<void()> notify)
{
    std::lock_guard lock(m_mutex);
    m_notify = std::move(notify);
    // A new callback starts un-notified, so it hears of the next arrival.
    m_notifyPending = false;
}

QByteArray APIBodyStream::take(qint64 maxBytes)
{
    std::lock_guard lock(m_mutex);
    QByteArray part;
    // With 10 bytes buffered, take(4) returns the first 4 and leaves 6, while take(10) or more
    // swaps out the whole buffer.
    if (m_buffer.size() <= maxBytes) {
        part.swap(m_buffer);
    } else {
        part = m_buffer.first(maxBytes);
        m_buffer.remove(0, maxBytes);
    }
    // The next arrival is told again.
    m_notifyPending = false;
    return part;
}

APIBodyStream::State APIBodyStream::state() const
{
    std::lock_guard lock(m_mutex);
    return m_state;
}

bool APIBodyStream::isDrained() const
{
    std::lock_guard lock(m_mutex);
    // A cancelled stream whose state is still open never reports drained.
    return m_buffer.isEmpty() && m_state != State::open;
}

void APIBodyStream::cancel()
{
    std::lock_guard lock(m_mutex);
    m_cancelled = true;
    m_notify = nullptr;
    m_buffer.clear();
}

qint64 APIBodyStream::bufferedBytes() const
{
    std::lock_guard lock(m_mutex);
    return m_buffer.size();
}

void APIBodyStream::notifyLocked()
{
    // Under the lock, so no call reaches a consumer after its cancel().
    if (m_notify && !m_notifyPending) {
        m_notifyPending = true;
        m_notify();
    }
}
