#include "api/RequestReader.h"

#include "api/HTTPRequestParser.h"
#include "api/HTTPTextRules.h"

RequestReader::State RequestReader::feed(QByteArrayView bytes)
{
    if (m_state != State::reading || bytes.isEmpty())
        return m_state;
    m_received += bytes.size();
    if (m_received > m_max) {
        m_state = State::tooLarge;
        m_buffer.clear();
        return m_state;
    }
    if (m_chunked) {
        switch (m_chunked->feed(bytes)) {
        case ChunkedBodyDecoder::Status::needMore: m_chunkedHeld += bytes.size(); break;
        case ChunkedBodyDecoder::Status::done: finish(); break;
        case ChunkedBodyDecoder::Status::malformed: m_state = State::malformed; break;
        case ChunkedBodyDecoder::Status::tooLarge: m_state = State::tooLarge; break;
        }
        return m_state;
    }
    m_buffer += bytes;
    if (m_headerEnd < 0) {
        // Resume the search where the last one ended, less the three bytes
        // a blank line split across two reads may have left behind.
        const qsizetype blank = m_buffer.indexOf(HTTPTextRules::blankLine, std::max<qsizetype>(0, m_scanFrom - 3));
        m_scanFrom = m_buffer.size();
        if (blank < 0)
            return m_state;
        headerArrived(blank);
        if (m_state != State::reading)
            return m_state;
    }
    if (!m_chunked && (m_declared < 0 || m_buffer.size() - m_headerEnd - 4 >= m_declared))
        finish();
    return m_state;
}

void RequestReader::headerArrived(qsizetype blank)
{
    m_headerEnd = blank;
    const QByteArrayView head = QByteArrayView(m_buffer).first(blank);
    m_declared = HTTPRequestParser::contentLengthOfHead(head);
    if (m_declared > m_max) {
        m_state = State::tooLarge;
        m_buffer.clear();
        return;
    }
    const auto request = HTTPRequestParser::parseHead(head, {});
    if (!request) {
        m_state = State::malformed;
        return;
    }
    if (!request->headers.value(QStringLiteral("transfer-encoding")).toLower().contains(QLatin1String("chunked")))
        return;
    // The body comes in chunks; what already arrived after the header is its start.
    m_chunked.emplace(m_max);
    const QByteArray already = m_buffer.mid(blank + 4);
    m_buffer.truncate(blank + 4);
    m_chunkedHeld = already.size();
    switch (m_chunked->feed(already)) {
    case ChunkedBodyDecoder::Status::needMore: break;
    case ChunkedBodyDecoder::Status::done: finish(); break;
    case ChunkedBodyDecoder::Status::malformed: m_state = State::malformed; break;
    case ChunkedBodyDecoder::Status::tooLarge: m_state = State::tooLarge; break;
    }
}

void RequestReader::finish()
{
    if (m_chunked) {
        m_request = HTTPRequestParser::parseHead(QByteArrayView(m_buffer).first(m_headerEnd), m_chunked->takeBody());
        m_chunked.reset();
    } else {
        m_request = HTTPRequestParser::parse(m_buffer);
    }
    m_buffer.clear();
    m_chunkedHeld = 0;
    m_state = m_request ? State::complete : State::malformed;
}
