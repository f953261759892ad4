#pragma once

#include "tts/records/TTSEvent.h"

#include <QObject>

#include <atomic>
#include <functional>
#include <exception>

// The output of one synthesis, shared by every provider. The producer pushes
// events in order and then ends or fails the stream, from any thread; the
// consumer sees them as signals on the stream's own thread, always from the
// event loop, so it may connect after the producer has started. After the end,
// a failure or the consumer's cancel() nothing more is delivered.
class TTSEventStream : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Producer side; callable from any thread.
    void push(TTSEvent event);
    // Ends without an error: complete when a TTSFinished was pushed, else interrupted.
    void end();
    void fail(std::exception_ptr error);
    bool isCancelled() const { return m_cancelled.load(); }

    // Consumer side: stops delivery at once and asks the producer to stop.
    void cancel();
    bool isClosed() const { return m_closed; }

signals:
    void event(const TTSEvent& event);
    void ended();
    void failed(std::exception_ptr error);
    // The consumer gave up; the producer stops its work.
    void cancelRequested();

private:
    void deliver(const std::function<void()>& emission);

    std::atomic<bool> m_cancelled{false};
    bool m_closed = false;  // touched on the stream's thread only
};
