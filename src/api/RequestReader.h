#pragma once

#include "api/APIRequest.h"
#include "api/ChunkedBodyDecoder.h"

#include <QByteArray>

#include <optional>

// The bytes of one connection, as they arrive, up to one whole request.
// It holds no more than the request itself: a header block larger than its
// limit or with too many lines, a declared body over the body limit, or a
// chunked body that grows past it, ends the reading at once. Of the header
// it reads only what frames the request (Content-Length, Transfer-Encoding);
// the full parse happens once, later, on the thread that routes. Bytes
// after the request (a pipelined second one) are ignored.
class RequestReader {
public:
    enum class State { reading, complete, tooLarge, headerTooLarge, malformed };

    struct Limits {
        qint64 maxBodyBytes = 104'857'600;
        qint64 maxHeaderBytes = 65'536;
        int maxHeaderLines = 128;
    };

    // The request's header block (before the blank line) and its body,
    // de-chunked when it came in chunks.
    struct Received {
        QByteArray head;
        QByteArray body;
    };

    explicit RequestReader(const Limits& limits) : m_limits(limits) {}
    explicit RequestReader(qint64 maxBodyBytes) : m_limits{maxBodyBytes} {}

    State feed(QByteArrayView bytes);
    State state() const { return m_state; }
    // The bytes held now (counted against the server's shared budget).
    qint64 heldBytes() const { return m_buffer.size() + (m_chunked ? m_chunked->heldBytes() : 0); }
    // Once complete: what was received, taken once.
    std::optional<Received> takeReceived() { return std::exchange(m_received, std::nullopt); }
    // Once complete: the request parsed from it, taken once; nothing when
    // the header does not parse.
    std::optional<APIRequest> takeRequest();

private:
    void headerArrived(qsizetype blank);
    // The refusal the framing headers call for, if any.
    std::optional<State> readFraming(QByteArrayView head);
    void feedChunked(QByteArrayView bytes);
    // Ends the reading and lets go of every byte held.
    void refuse(State state);
    void finish();

    Limits m_limits;
    State m_state = State::reading;
    QByteArray m_buffer;
    qsizetype m_scanFrom = 0;     // where the blank-line search resumes
    qsizetype m_headerEnd = -1;   // index of the blank line once found
    qint64 m_declared = 0;
    bool m_chunkedBody = false;
    std::optional<ChunkedBodyDecoder> m_chunked;
    std::optional<Received> m_received;
};
