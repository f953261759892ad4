#pragma once

#include <QByteArray>
#include <QByteArrayView>

// Reads a body sent with Transfer-Encoding: chunked, piece by piece as it
// arrives, into the plain body. Chunk extensions and trailers are read and
// dropped. Size lines and trailers are bounded, and a chunk that would take
// the body past the limit is refused as soon as its size line is read.
class ChunkedBodyDecoder {
public:
    enum class Status { needMore, done, malformed, tooLarge };

    explicit ChunkedBodyDecoder(qint64 maxBodyBytes) : m_maxBody(maxBodyBytes) {}

    // Consumes the bytes; once done, malformed or too large, further bytes
    // are ignored and the status stays.
    Status feed(QByteArrayView bytes);
    Status status() const { return m_status; }
    QByteArray takeBody() { return std::move(m_body); }
    // The bytes kept: the body so far and a line being read.
    qint64 heldBytes() const { return m_body.size() + m_line.size(); }

    static constexpr qsizetype maxLineBytes = 4096;
    static constexpr qsizetype maxTrailerBytes = 16 * 1024;

private:
    enum class Stage { sizeLine, data, dataEnd, trailer };
    bool readSizeLine();

    qint64 m_maxBody;
    Status m_status = Status::needMore;
    Stage m_stage = Stage::sizeLine;
    QByteArray m_line;      // the size line or trailer line being read
    qint64 m_remaining = 0;  // bytes of the current chunk still to come
    qsizetype m_trailerBytes = 0;
    QByteArray m_body;
};
