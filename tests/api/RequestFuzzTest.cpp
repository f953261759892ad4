#include "api/APIRequest.h"
#include "api/HTTPRequestParser.h"
#include "api/MultipartForm.h"
#include "api/RequestReader.h"

#include <QElapsedTimer>
#include <QRandomGenerator>

#include <gtest/gtest.h>

namespace {

// Seeds that reach every branch of the reader: plain, chunked, multipart,
// queries, odd headers.
const QByteArray seeds[] = {
    "GET /health?x=1&y=%20&z HTTP/1.1\r\nHost: 127.0.0.1:5111\r\nAuthorization: Bearer abc\r\n\r\n",
    "POST /v1/audio/speech HTTP/1.1\r\nContent-Length: 17\r\nContent-Type: application/json\r\n\r\n{\"input\":\"hello\"}",
    "POST /up HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n4;x=y\r\nabcd\r\n0\r\nT: 1\r\n\r\n",
    "POST /v1/audio/transcriptions HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=\"XyZ\"\r\n"
    "Content-Length: 178\r\n\r\n--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.wav\"\r\n"
    "Content-Type: audio/wav\r\n\r\nRIFF....WAVE\r\n--XyZ\r\nContent-Disposition: form-data; name=\"language\"\r\n\r\nen\r\n--XyZ--\r\n",
};

const QByteArray tokens[] = {"\r\n", "\r\n\r\n", ":", "=", "&", "%", "%zz", "--XyZ", "\r\n--XyZ", ";", "\"",
                             "Content-Length: ", "-1", "+7", "99999999999999999999", "Transfer-Encoding: chunked",
                             "\r\nContent-Length: 5", "\r\ncontent-length:0", "\r\nX-Flood: 1",
                             "boundary=", "\xff", "\xc3", " ", "0\r\n\r\n", "FFFFFFFF\r\n"};

// Small limits, so mutations cross them often.
const RequestReader::Limits fuzzLimits{4096, 512, 12};

QByteArray mutate(QByteArray input, QRandomGenerator& random)
{
    const int edits = 1 + int(random.bounded(8));
    for (int e = 0; e < edits; ++e) {
        const qsizetype at = input.isEmpty() ? 0 : qsizetype(random.bounded(quint32(input.size())));
        switch (random.bounded(6)) {
        case 0: if (!input.isEmpty()) input[at] = char(random.bounded(256)); break;
        case 1: input.insert(at, tokens[random.bounded(quint32(std::size(tokens)))]); break;
        case 2: input.remove(at, qsizetype(random.bounded(16))); break;
        case 3: input.insert(at, input.mid(at, qsizetype(random.bounded(64)))); break;
        case 4: input.truncate(at); break;
        case 5: input.insert(at, QByteArray(qsizetype(random.bounded(32)), char(random.bounded(256)))); break;
        }
    }
    return input;
}

// Everything a request goes through after the bytes: no crash, no hang, the
// limits kept.
void exercise(const QByteArray& bytes, QRandomGenerator& random)
{
    if (const auto request = HTTPRequestParser::parse(bytes)) {
        (void)request->bearerToken();
        (void)request->hasLoopbackHost();
        if (const auto form = request->multipartForm()) {
            EXPECT_LE(form->parts.size(), MultipartForm::maxParts);
            (void)form->file("file");
            (void)form->field("language");
        }
    }

    // Half the runs pause at the header and admit the body with a limit of
    // their own, as the server does once the token is checked.
    const bool awaited = random.bounded(2) == 0;
    RequestReader reader(fuzzLimits, awaited ? RequestReader::Admission::awaited : RequestReader::Admission::immediate);
    const qint64 admittedBody = qint64(random.bounded(quint32(fuzzLimits.maxBodyBytes * 2)));
    qsizetype at = 0;
    constexpr qsizetype maxStep = 97;
    while (at < bytes.size() && reader.state() == RequestReader::State::reading) {
        const qsizetype step = 1 + qsizetype(random.bounded(quint32(std::min<qsizetype>(bytes.size() - at, maxStep))));
        reader.feed(QByteArrayView(bytes).sliced(at, step));
        if (reader.state() == RequestReader::State::headerReady) {
            EXPECT_LE(reader.head().size(), fuzzLimits.maxHeaderBytes);
            reader.admit(admittedBody);
        }
        // Never more than a header, a body and the last read.
        EXPECT_LE(reader.heldBytes(), fuzzLimits.maxHeaderBytes + 4 + fuzzLimits.maxBodyBytes + maxStep);
        at += step;
    }
    switch (reader.state()) {
    case RequestReader::State::complete: {
        std::optional<RequestReader::Received> received = reader.takeReceived();
        ASSERT_TRUE(received.has_value());
        EXPECT_LE(received->head.size(), fuzzLimits.maxHeaderBytes);
        EXPECT_LE(received->body.size(), awaited ? std::min(admittedBody, fuzzLimits.maxBodyBytes) : fuzzLimits.maxBodyBytes);
        EXPECT_LE(received->head.count("\r\n"), fuzzLimits.maxHeaderLines);
        if (const auto request = HTTPRequestParser::parseHead(received->head, received->body))
            (void)request->multipartForm();
        break;
    }
    case RequestReader::State::reading:
    case RequestReader::State::headerReady:
        break;
    default:
        EXPECT_EQ(reader.heldBytes(), 0) << "a refused request holds nothing";
        break;
    }
    // A multipart body straight, with the seeds' boundary.
    (void)MultipartForm::parse(bytes, QStringLiteral("XyZ"));
}

// A seeded mutation loop: a fixed number of runs, however long a loaded
// machine takes for them, and more while time is left; run it under
// AddressSanitizer for memory faults. WENDLE_FUZZ_SECONDS and
// WENDLE_FUZZ_SEED widen or replay a run.
TEST(RequestFuzzTest, MutatedRequestsNeverBreakTheReader)
{
    const quint32 seed = quint32(qEnvironmentVariableIntValue("WENDLE_FUZZ_SEED")) ?: 20261212u;
    const int seconds = qEnvironmentVariableIntValue("WENDLE_FUZZ_SECONDS") ?: 3;
    QRandomGenerator random(seed);
    QElapsedTimer clock;
    clock.start();
    constexpr int leastRuns = 1'500;
    int runs = 0;
    QByteArray corpus[std::size(seeds)];
    std::copy(std::begin(seeds), std::end(seeds), std::begin(corpus));
    while ((runs < leastRuns || clock.elapsed() < seconds * 1000) && runs < 2'000'000) {
        const qsizetype slot = qsizetype(random.bounded(quint32(std::size(corpus))));
        QByteArray input = mutate(corpus[slot], random);
        exercise(input, random);
        if (input.size() < 8192 && random.bounded(8) == 0)
            corpus[slot] = input;  // walk further from the seed now and then
        else if (random.bounded(64) == 0)
            corpus[slot] = seeds[slot];
        ++runs;
        if (::testing::Test::HasFailure()) {
            ADD_FAILURE() << "seed " << seed << ", run " << runs << ": " << input.toPercentEncoding().toStdString();
            return;
        }
    }
    RecordProperty("runs", runs);
}

}  // namespace
