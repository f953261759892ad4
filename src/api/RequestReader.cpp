#include "api/RequestReader.h"

#include "api/HTTPRequestParser.h"
#include "api/HTTPTextRules.h"

#include <limits>

namespace {

QByteArrayView trimmedBytes(QByteArrayView bytes)
{
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!bytes.isEmpty() && space(bytes.front()))
        bytes = bytes.sliced(1);
    while (!bytes.isEmpty() && space(bytes.back()))
        bytes.chop(1);
    return bytes;
}

// Only digits: no sign, no spaces inside, no hex. A number too long to
// hold is simply more than any limit.
std::optional<qint64> unsignedDecimal(QByteArrayView text)
{
    if (text.isEmpty())
        return std::nullopt;
    qint64 value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value > (std::numeric_limits<qint64>::max() - 9) / 10 ? std::numeric_limits<qint64>::max()
                                                                        : value * 10 + (c - '0');
    }
    return value;
}

}  // namespace

RequestReader::State RequestReader::feed(QByteArrayView bytes)
{
    if (m_state != State::reading || bytes.isEmpty())
        return m_state;  // headerReady included: nothing is taken before admit()
    if (m_chunked) {
        feedChunked(bytes);
        return m_state;
    }
    if (m_headerEnd >= 0) {
        feedBody(bytes);
        return m_state;
    }
    m_buffer += bytes;
    // Resume the search where the last one ended, less the three bytes
    // a blank line split across two reads may have left behind.
    const qsizetype blank = m_buffer.indexOf(HTTPTextRules::blankLine, std::max<qsizetype>(0, m_scanFrom - 3));
    m_scanFrom = m_buffer.size();
    if (blank < 0) {
        if (m_buffer.size() > m_limits.maxHeaderBytes + 3)
            refuse(State::headerTooLarge);
        return m_state;
    }
    headerArrived(blank);
    if (m_state != State::reading)
        return m_state;
    if (m_admission == Admission::awaited) {
        m_state = State::headerReady;
        return m_state;
    }
    startBody();
    return m_state;
}

RequestReader::State RequestReader::admit(qint64 maxBodyBytes)
{
    if (m_state != State::headerReady)
        return m_state;
    m_state = State::reading;
    m_limits.maxBodyBytes = std::min(m_limits.maxBodyBytes, maxBodyBytes);
    startBody();
    return m_state;
}

void RequestReader::startBody()
{
    if (m_declared > m_limits.maxBodyBytes) {
        refuse(State::tooLarge);
        return;
    }
    if (m_chunkedBody) {
        // The body comes in chunks; what already arrived after the header is its start.
        m_chunked.emplace(m_limits.maxBodyBytes);
        const QByteArray already = m_buffer.mid(m_headerEnd + 4);
        m_buffer.truncate(m_headerEnd + 4);
        feedChunked(already);
        return;
    }
    // The body gets a buffer of its own, sized once from the declared length
    // (address space only until the bytes arrive), so an upload is never
    // regrown while it arrives nor copied out of a larger buffer at its end.
    m_body.reserve(m_declared);
    const QByteArray already = m_buffer.sliced(m_headerEnd + 4);
    m_buffer.truncate(m_headerEnd + 4);
    feedBody(already);
}

void RequestReader::feedBody(QByteArrayView bytes)
{
    m_body += bytes.first(std::min<qsizetype>(bytes.size(), m_declared - m_body.size()));
    if (m_body.size() >= m_declared)
        finish();
}

void RequestReader::headerArrived(qsizetype blank)
{
    m_headerEnd = blank;
    if (blank > m_limits.maxHeaderBytes) {
        refuse(State::headerTooLarge);
        return;
    }
    if (const std::optional<State> refusal = readFraming(QByteArrayView(m_buffer).first(blank)))
        refuse(*refusal);
}

void RequestReader::feedChunked(QByteArrayView bytes)
{
    switch (m_chunked->feed(bytes)) {
    case ChunkedBodyDecoder::Status::needMore: break;
    case ChunkedBodyDecoder::Status::done: finish(); break;
    case ChunkedBodyDecoder::Status::malformed: refuse(State::malformed); break;
    case ChunkedBodyDecoder::Status::tooLarge: refuse(State::tooLarge); break;
    }
}

void RequestReader::refuse(State state)
{
    m_state = state;
    m_buffer = {};
    m_body = {};
    m_chunked.reset();
}

// Reads what frames the body, with the header's own line rule (a line's
// leading colons vanish, the name is what comes before the next one). One
// Content-Length of digits only; a second one, a sign or anything else in
// it is malformed, since the request's end would be a guess.
std::optional<RequestReader::State> RequestReader::readFraming(QByteArrayView head)
{
    int lines = 0;
    bool sawLength = false;
    qsizetype start = head.indexOf(QByteArrayView("\r\n"));
    while (start >= 0) {
        start += 2;
        const qsizetype end = head.indexOf(QByteArrayView("\r\n"), start);
        QByteArrayView line = head.sliced(start, (end < 0 ? head.size() : end) - start);
        start = end;
        if (++lines > m_limits.maxHeaderLines)
            return State::headerTooLarge;
        while (!line.isEmpty() && line.front() == ':')
            line = line.sliced(1);
        const qsizetype colon = line.indexOf(':');
        if (colon < 0)
            continue;
        const QByteArray name = trimmedBytes(line.first(colon)).toByteArray().toLower();
        const QByteArrayView value = trimmedBytes(line.sliced(colon + 1));
        if (name == "content-length") {
            const std::optional<qint64> length = unsignedDecimal(value);
            if (sawLength || !length)
                return State::malformed;
            sawLength = true;
            m_declared = *length;
        } else if (name == "transfer-encoding") {
            m_chunkedBody = value.toByteArray().toLower().contains("chunked");
        }
    }
    // A chunked body ends with its last chunk, whatever length is declared.
    if (m_chunkedBody)
        m_declared = 0;
    return std::nullopt;
}

void RequestReader::finish()
{
    Received received;
    received.head = m_buffer.first(m_headerEnd);
    if (m_chunked) {
        received.body = m_chunked->takeBody();
        m_chunked.reset();
    } else {
        received.body = std::exchange(m_body, {});
    }
    m_received = std::move(received);
    m_buffer.clear();
    m_state = State::complete;
}

std::optional<APIRequest> RequestReader::takeRequest()
{
    std::optional<Received> received = takeReceived();
    if (!received)
        return std::nullopt;
    return HTTPRequestParser::parseHead(received->head, std::move(received->body));
}
