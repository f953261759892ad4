#pragma once

#include "api/APIRequest.h"
#include "api/ChunkedBodyDecoder.h"

#include <QByteArray>

#include <algorithm>
#include <optional>

// The bytes of one connection, as they arrive, up to one whole request.
// It holds no more than the request itself: a header block larger than its
// limit or with too many lines, a declared body over the body limit, or a
// chunked body that grows past it, ends the reading at once. Of the header
// it reads only what frames the request (Content-Length, Transfer-Encoding);
// the full parse happens once, later, on the thread that routes. Bytes
// after the request (a pipelined second one) are ignored.
//
// When asked to, it pauses once the header block is in (State::headerReady),
// so that the request can be judged (its token, its route) before any of
// its body is read; admit() then sets this request's body limit and goes on
// with the bytes already held.
class RequestReader {
public:
    enum class State { reading, headerReady, complete, tooLarge, headerTooLarge, malformed };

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

    enum class Admission { immediate, awaited };

    explicit RequestReader(const Limits& limits, Admission admission = Admission::immediate)
        : m_limits(limits), m_admission(admission)
    {
    }
    explicit RequestReader(qint64 maxBodyBytes) : m_limits{maxBodyBytes} {}

    State feed(QByteArrayView bytes);
    State state() const { return m_state; }
    // While headerReady: the header block, request line included.
    QByteArrayView head() const { return QByteArrayView(m_buffer).first(std::max<qsizetype>(0, m_headerEnd)); }
    // While headerReady: reads the body, of at most `maxBodyBytes` (never
    // more than the reader's own limit), from the bytes held on.
    State admit(qint64 maxBodyBytes);
    // Whether the header block is in and the body is being read.
    bool isReadingBody() const { return m_headerEnd >= 0 && m_state == State::reading; }
    // The bytes held now (counted against the server's shared budget).
    qint64 heldBytes() const { return m_buffer.size() + m_body.size() + (m_chunked ? m_chunked->heldBytes() : 0); }
    // Once complete: what was received, taken once.
    std::optional<Received> takeReceived() { return std::exchange(m_received, std::nullopt); }
    // Once complete: the request parsed from it, taken once; nothing when
    // the header does not parse.
    std::optional<APIRequest> takeRequest();

private:
    void headerArrived(qsizetype blank);
    // Applies the body limit and reads what already arrived of the body.
    void startBody();
    // The refusal the framing headers call for, if any.
    std::optional<State> readFraming(QByteArrayView head);
    void feedChunked(QByteArrayView bytes);
    // Adds to a body of declared length, up to that length.
    void feedBody(QByteArrayView bytes);
    // Ends the reading and lets go of every byte held.
    void refuse(State state);
    void finish();

    Limits m_limits;
    Admission m_admission = Admission::immediate;
    State m_state = State::reading;
    QByteArray m_buffer;  // the header block, and whatever came with it until the body starts
    QByteArray m_body;    // a body of declared length
    qsizetype m_scanFrom = 0;     // where the blank-line search resumes
    qsizetype m_headerEnd = -1;   // index of the blank line once found
    qint64 m_declared = 0;
    bool m_chunkedBody = false;
    std::optional<ChunkedBodyDecoder> m_chunked;
    std::optional<Received> m_received;
};
