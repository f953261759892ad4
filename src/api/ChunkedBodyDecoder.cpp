/*
 * Decodes a chunked body incrementally. feed() moves through the size line, the chunk data, the
 * CRLF after each chunk and, after a zero size, the trailer lines, keeping any partial line in
 * m_line between calls. readSizeLine() turns a completed size line into the next chunk length or a
 * final status, and any status other than needMore stops feed() from reading further.
 */
#include "api/ChunkedBodyDecoder.h"

#include "api/HTTPTextRules.h"

bool ChunkedBodyDecoder::readSizeLine()
{
    // m_line holds the line without its CRLF: hex digits, then optionally
    // spaces or tabs and ";extensions".
    qint64 size = 0;
    qsizetype i = 0;
    for (; i < m_line.size(); ++i) {
        const int digit = HTTPTextRules::hexDigit(m_line[i]);
        if (digit < 0)
            break;
        size = size * 16 + digit;
        // Checked after each digit, so a long run of digits is refused early; e.g. with 10 body
        // bytes and a limit of 40, "1f" reaches 31, and 10 + 31 > 40 gives tooLarge.
        if (m_body.size() + size > m_maxBody) {
            m_status = Status::tooLarge;
            return false;
        }
    }
    if (i == 0) {
        m_status = Status::malformed;
        return false;
    }
    while (i < m_line.size() && (m_line[i] == ' ' || m_line[i] == '\t'))
        ++i;
    if (i < m_line.size() && m_line[i] != ';') {
        m_status = Status::malformed;
        return false;
    }
    m_remaining = size;
    // A zero size is the last chunk, so trailer lines follow instead of data.
    m_stage = size == 0 ? Stage::trailer : Stage::data;
    return true;
}

ChunkedBodyDecoder::Status ChunkedBodyDecoder::feed(QByteArrayView bytes)
{
    qsizetype at = 0;
    while (m_status == Status::needMore && at < bytes.size()) {
        switch (m_stage) {
        case Stage::sizeLine:
        case Stage::trailer: {
            const char c = bytes[at++];
            // Counted across all trailer lines, so many short lines still reach maxTrailerBytes.
            if (m_stage == Stage::trailer && ++m_trailerBytes > maxTrailerBytes) {
                m_status = Status::malformed;
                break;
            }
            m_line += c;
            if (m_line.size() > maxLineBytes) {
                m_status = Status::malformed;
                break;
            }
            if (!m_line.endsWith("\r\n"))
                break;
            m_line.chop(2);
            if (m_stage == Stage::trailer) {
                // Trailer fields are dropped; the empty line ends the body.
                if (m_line.isEmpty())
                    m_status = Status::done;
            } else {
                readSizeLine();
            }
            m_line.clear();
            break;
        }
        case Stage::data: {
            // Copies only what this call's bytes hold; e.g. with 5 bytes of the chunk remaining
            // and 3 bytes left, it copies 3 and stays in the data stage.
            const qsizetype take = qsizetype(std::min<qint64>(m_remaining, bytes.size() - at));
            m_body += bytes.sliced(at, take);
            at += take;
            m_remaining -= take;
            if (m_remaining == 0)
                m_stage = Stage::dataEnd;
            break;
        }
        case Stage::dataEnd:
            m_line += bytes[at++];
            if (m_line.size() < 2)
                break;
            if (m_line != "\r\n")
                m_status = Status::malformed;
            m_line.clear();
            m_stage = Stage::sizeLine;
            break;
        }
    }
    return m_status;
}
