/*
 * Tests a reader that takes a request in slices of any size and reports a state: reading until the
 * head's blank line and any declared or chunked body have come, then complete, or a refusal
 * (tooLarge, headerTooLarge, malformed). Each test feeds bytes whole or in fixed steps through
 * feedAll, then checks the state, what takeRequest parsed and what heldBytes still keeps. A bare
 * number sets the body limit; Limits here carries 1000 body bytes, 256 header bytes and 4 header
 * lines. The last test bounds the chunk decoder's size lines and trailers on their own.
 */
#include "api/ChunkedBodyDecoder.h"
#include "api/RequestReader.h"

#include <gtest/gtest.h>

namespace {

using State = RequestReader::State;

// Feeds `bytes` in slices of `step` and stops once the state leaves reading, so bytes after
// completion or refusal are never fed; 10 bytes at step 3 go as 3, 3, 3 and 1.
State feedAll(RequestReader& reader, const QByteArray& bytes, qsizetype step)
{
    State state = reader.state();
    for (qsizetype at = 0; at < bytes.size() && state == State::reading; at += step)
        state = reader.feed(QByteArrayView(bytes).sliced(at, std::min(step, bytes.size() - at)));
    return state;
}

TEST(RequestReaderTest, CompletesAtTheBlankLineOrTheDeclaredBodyWhateverTheSplit)
{
    const QByteArray get = "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    const QByteArray post = "POST /x HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello";
    // Step 1 splits at every byte, including inside each CRLF; 1000 feeds each request whole.
    for (qsizetype step : {1, 2, 3, 7, 1000}) {
        RequestReader reader(1000);
        EXPECT_EQ(feedAll(reader, get, step), State::complete) << step;
        EXPECT_EQ(reader.takeRequest()->path, "/health");

        RequestReader body(1000);
        EXPECT_EQ(feedAll(body, post, step), State::complete) << step;
        EXPECT_EQ(body.takeRequest()->body, "hello");
    }
    RequestReader partial(1000);
    // One body byte short of the declared 5, so the reader keeps waiting.
    EXPECT_EQ(partial.feed("POST /x HTTP/1.1\r\nContent-Length: 5\r\n\r\nhell"), State::reading);
    EXPECT_EQ(partial.feed("o"), State::complete);
}

TEST(RequestReaderTest, ExtraBytesOfAPipelinedRequestAreIgnored)
{
    RequestReader reader(1000);
    // Completion comes at /a's blank line in the same feed, and a later feed leaves it complete.
    EXPECT_EQ(reader.feed("GET /a HTTP/1.1\r\n\r\nGET /b HTTP/1.1\r\n\r\n"), State::complete);
    EXPECT_EQ(reader.feed("more"), State::complete);
    const auto request = reader.takeRequest();
    EXPECT_EQ(request->path, "/a");
    EXPECT_EQ(request->body, "");
    // What followed the first request is not kept.
    EXPECT_EQ(reader.heldBytes(), 0);
}

TEST(RequestReaderTest, BodyLimitCountsTheBodyAndTheDeclaredLength)
{
    const qint64 cap = 200;
    // Declared above the limit: refused at the header, before any body byte.
    RequestReader declared(cap);
    // 201 over the cap of 200 is refused from the header alone, with nothing held.
    EXPECT_EQ(declared.feed("POST / HTTP/1.1\r\nContent-Length: 201\r\n\r\n"), State::tooLarge);
    EXPECT_EQ(declared.heldBytes(), 0);
    RequestReader huge(cap);
    // A length past the 64-bit range counts as too large, not as malformed.
    EXPECT_EQ(huge.feed("POST / HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\n"), State::tooLarge);
    // A body of exactly the limit is taken, header or not.
    RequestReader exact(cap);
    // The 100 padding bytes are header bytes, so a 200-byte body still fits the cap.
    EXPECT_EQ(exact.feed("POST / HTTP/1.1\r\nX-Padding: " + QByteArray(100, 'p') + "\r\nContent-Length: 200\r\n\r\n"),
              State::reading);
    EXPECT_EQ(feedAll(exact, QByteArray(200, 'a'), 50), State::complete);
    EXPECT_EQ(exact.takeRequest()->body.size(), 200);
}

TEST(RequestReaderTest, HeaderLimitsCountBytesAndLines)
{
    const RequestReader::Limits limits{1000, 256, 4};
    // A header that never ends stops at its byte limit, whatever the body limit.
    RequestReader endless(limits);
    // 300 bytes with no blank line pass the 256-byte header limit, and what was held is freed.
    EXPECT_EQ(feedAll(endless, "GET / HTTP/1.1\r\nX: " + QByteArray(300, 'x'), 10), State::headerTooLarge);
    EXPECT_EQ(endless.heldBytes(), 0);
    RequestReader lines(limits);
    // Five header lines after the request line are one over the limit of 4.
    EXPECT_EQ(lines.feed("GET / HTTP/1.1\r\na:1\r\nb:2\r\nc:3\r\nd:4\r\ne:5\r\n\r\n"), State::headerTooLarge);
    RequestReader enough(limits);
    EXPECT_EQ(enough.feed("GET / HTTP/1.1\r\na:1\r\nb:2\r\nc:3\r\nd:4\r\n\r\n"), State::complete);
    // Exactly the byte limit before the blank line is still a header.
    RequestReader full(limits);
    const QByteArray head = "GET / HTTP/1.1\r\nX: ";
    // The 19 head bytes plus 237 'y' make exactly 256 before the blank line.
    EXPECT_EQ(full.feed(head + QByteArray(256 - head.size(), 'y') + "\r\n\r\n"), State::complete);
}

TEST(RequestReaderTest, OnlyTheFramingIsJudgedWhileReading)
{
    // What would leave the body's end a guess is refused at once.
    for (const QByteArray& bytes : {QByteArray("POST / HTTP/1.1\r\nContent-Length: -4\r\n\r\n"),
                                   QByteArray("POST / HTTP/1.1\r\nContent-Length: 4x\r\n\r\n"),
                                   QByteArray("POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 1\r\n\r\n")}) {
        RequestReader reader(1000);
        // A negative length, trailing junk or a repeated Content-Length leaves the body's end
        // unknown.
        EXPECT_EQ(reader.feed(bytes), State::malformed) << bytes.toStdString();
    }
    // The rest is the parser's, once, after the reading: the bytes arrive
    // whole and then do not parse.
    for (const QByteArray& bytes : {QByteArray("GET\r\n\r\n"), QByteArray("GET / HTTP/1.1\r\nX: \xc3\x28\r\n\r\n")}) {
        RequestReader reader(1000);
        // A request line with no path or version, and invalid UTF-8, still end the reading.
        EXPECT_EQ(reader.feed(bytes), State::complete) << bytes.toStdString();
        EXPECT_FALSE(reader.takeRequest().has_value());
    }
}

TEST(RequestReaderTest, ChunkedUploadIsDechunked)
{
    // Hex sizes 5 and A give 5 + 10 = 15 body bytes; the extension and trailer are dropped, and
    // the next request is ignored.
    const QByteArray request = "POST /up HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n"
                               "5;ext=1\r\nhello\r\n"
                               "A\r\n, chunked!\r\n"
                               "0\r\nTrailer: x\r\n\r\n"
                               "GET /next HTTP/1.1\r\n\r\n";
    for (qsizetype step : {1, 4, 1000}) {
        RequestReader reader(1000);
        EXPECT_EQ(feedAll(reader, request, step), State::complete) << step;
        const auto parsed = reader.takeRequest();
        EXPECT_EQ(parsed->path, "/up");
        EXPECT_EQ(parsed->body, "hello, chunked!");
    }
}

TEST(RequestReaderTest, ChunkedUploadUnderTheSameLimit)
{
    RequestReader declared(100);
    // That hex size is far over the 100-byte cap, refused before any chunk data.
    EXPECT_EQ(declared.feed("POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nFFFFFFFFFFFFFFFFFF\r\n"),
              State::tooLarge);
    RequestReader broken(100);
    EXPECT_EQ(broken.feed("POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n"), State::malformed);
    RequestReader missingCrlf(100);
    // Two data bytes must be followed by CRLF, not "XY".
    EXPECT_EQ(missingCrlf.feed("POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nabXY"), State::malformed);
}

TEST(ChunkedBodyDecoderTest, LinesAndTrailersAreBounded)
{
    ChunkedBodyDecoder longLine(1 << 20);
    // A size line with no CRLF refused once it passes maxLineBytes.
    EXPECT_EQ(longLine.feed("1" + QByteArray(ChunkedBodyDecoder::maxLineBytes + 1, ' ')),
              ChunkedBodyDecoder::Status::malformed);
    ChunkedBodyDecoder trailers(1 << 20);
    QByteArray endless = "0\r\n";
    while (endless.size() < ChunkedBodyDecoder::maxTrailerBytes + 100)
        endless += "X-Trailer: 1234567890\r\n";
    // Trailer lines keep coming until their total passes maxTrailerBytes.
    EXPECT_EQ(trailers.feed(endless), ChunkedBodyDecoder::Status::malformed);
}

}  // namespace
