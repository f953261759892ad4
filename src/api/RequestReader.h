#pragma once

#include "api/APIRequest.h"
#include "api/ChunkedBodyDecoder.h"

#include <QByteArray>

#include <optional>

// The bytes of one connection, as they arrive, up to one whole request.
// It holds no more than the request itself: a header that declares more
// than the limit, or more bytes than the limit, ends the reading at once.
// A chunked upload is de-chunked under the same limit. Bytes after the
// request (a pipelined second one) are ignored.
class RequestReader {
public:
    enum class State { reading, complete, tooLarge, malformed };

    explicit RequestReader(qint64 maxRequestBytes) : m_max(maxRequestBytes) {}

    State feed(QByteArrayView bytes);
    State state() const { return m_state; }
    // The bytes held now (counted against the server's shared budget).
    qint64 heldBytes() const { return m_buffer.size() + m_chunkedHeld; }
    // Once complete: the request, taken once.
    std::optional<APIRequest> takeRequest() { return std::exchange(m_request, std::nullopt); }

private:
    void headerArrived(qsizetype blank);
    void finish();

    qint64 m_max;
    State m_state = State::reading;
    QByteArray m_buffer;
    qint64 m_received = 0;
    qsizetype m_scanFrom = 0;     // where the blank-line search resumes
    qsizetype m_headerEnd = -1;   // index of the blank line once found
    qint64 m_declared = 0;
    std::optional<ChunkedBodyDecoder> m_chunked;
    qint64 m_chunkedHeld = 0;
    std::optional<APIRequest> m_request;
};
