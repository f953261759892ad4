/*
 * Carries one synthesis's events from any producer thread to the stream's thread by queueing each
 * emission on its event loop. Closing, by end, failure or cancel, stops every later delivery.
 */
#include "tts/TTSEventStream.h"

#include <QMetaObject>

void TTSEventStream::deliver(const std::function<void()>& emission)
{
    QMetaObject::invokeMethod(
        this,
        [this, emission] {
            // Checked when the queued call runs, so events posted before a cancel are still
            // dropped.
            if (!m_closed)
                emission();
        },
        Qt::QueuedConnection);
}

void TTSEventStream::push(TTSEvent value)
{
    deliver([this, value] { emit event(value); });
}

void TTSEventStream::end()
{
    deliver([this] {
        m_closed = true;
        emit ended();
    });
}

void TTSEventStream::fail(std::exception_ptr error)
{
    deliver([this, error] {
        m_closed = true;
        emit failed(error);
    });
}

void TTSEventStream::cancel()
{
    if (m_cancelled.exchange(true))
        return;
    m_closed = true;
    emit cancelRequested();
}
