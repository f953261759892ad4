#pragma once

#include <QThreadPool>

#include <atomic>
#include <exception>
#include <memory>

// Where the local API's own blocking work runs: two small pools of their
// own, so that however many clients send media, the shared pool the app's
// dictation and file transcription use is never taken, and decodes (the
// costly part) are bounded in number. Parsing bodies has its own pool so a
// slow decode does not hold up quick requests.
namespace APIWork {

// Decoding media into samples: at most APILimits::maxConcurrentDecodes at once.
QThreadPool* decodePool();
// Parsing request bodies (JSON, multipart forms) off the window thread.
QThreadPool* parsePool();

// Raised when the app quits: running decodes stop at their next step, so
// quitting never waits for a client's upload.
const std::atomic<bool>& stopping();
// Raises stopping() and cancels the work of every request still running.
void stopAll();

// Whether the work of one request is still wanted: raised when its client
// went away, and for every request when the app quits. Read from any thread.
class Cancellation {
public:
    bool isCancelled() const { return m_cancelled.load(); }
    // For the decoder, which polls a flag.
    const std::atomic<bool>& flag() const { return m_cancelled; }
    void cancel() { m_cancelled = true; }

private:
    std::atomic<bool> m_cancelled{false};
};

// Thrown by work that did not start because its request was cancelled.
struct Cancelled : std::exception {
    const char* what() const noexcept override { return "cancelled"; }
};

// A new request's cancellation, raised at once when the app is quitting.
std::shared_ptr<Cancellation> newCancellation();

// Bytes of request bodies that wait for a decode or are being decoded,
// counted against APILimits::maxQueuedBodyBytes. Taken whole or not at all.
class QueuedBodies {
public:
    // Holds `bytes` of the bound until destroyed; empty when they would not fit.
    static std::shared_ptr<QueuedBodies> reserve(qint64 bytes);
    static qint64 held();
    ~QueuedBodies();
    QueuedBodies(const QueuedBodies&) = delete;
    QueuedBodies& operator=(const QueuedBodies&) = delete;

private:
    explicit QueuedBodies(qint64 bytes) : m_bytes(bytes) {}
    qint64 m_bytes;
};

}  // namespace APIWork
