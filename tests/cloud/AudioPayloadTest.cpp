/*
 * Checks the cloud upload payload builders. wavData writes a 44-byte header followed by 16-bit
 * little-endian mono samples. multipartBody assembles form fields and one file part with CRLF
 * lines and a closing boundary. buildForm keeps names and values from forging headers or parts,
 * and draws a new boundary whenever the drawn one occurs in the contents. Byte layouts are read
 * back with the little-endian helpers, and forms are checked by parsing them with their own
 * content type.
 */
#include "CloudTestSupport.h"

#include "cloud/AudioPayload.h"

#include <QRegularExpression>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace wendle::test;

namespace {

// Reads a little-endian 32-bit field at a byte offset; callers assert the size before reading.
quint32 u32(const QByteArray& b, int at)
{
    return qFromLittleEndian<quint32>(b.constData() + at);
}

quint16 u16(const QByteArray& b, int at)
{
    return qFromLittleEndian<quint16>(b.constData() + at);
}

qint16 sampleAt(const QByteArray& wav, int index)
{
    // Sample n starts after the 44-byte header, at 2 bytes per sample.
    return qFromLittleEndian<qint16>(wav.constData() + 44 + 2 * index);
}

}  // namespace

TEST(WavEncoding, HeaderDescribesSixteenBitMonoAtTheGivenRate)
{
    const std::vector<float> samples{0.0f, 0.1f, -0.1f};
    for (const int rate : {16000, 44100}) {
        const QByteArray wav = AudioPayload::wavData(samples, rate);
        // Three samples take 6 data bytes after the header.
        ASSERT_EQ(wav.size(), 44 + 6);
        EXPECT_EQ(wav.left(4), "RIFF");
        // The RIFF size counts everything after its own 8 bytes: 36 header bytes plus the 6 data
        // bytes.
        EXPECT_EQ(u32(wav, 4), 36u + 6u);
        EXPECT_EQ(wav.mid(8, 4), "WAVE");
        EXPECT_EQ(wav.mid(12, 4), "fmt ");
        // The fmt chunk is 16 bytes long, then format 1 (PCM) and 1 channel.
        EXPECT_EQ(u32(wav, 16), 16u);
        EXPECT_EQ(u16(wav, 20), 1u);
        EXPECT_EQ(u16(wav, 22), 1u);
        EXPECT_EQ(u32(wav, 24), quint32(rate));
        // Byte rate is the sample rate times 2 bytes per mono 16-bit frame, so 44100 gives 88200,
        // and block align is 2.
        EXPECT_EQ(u32(wav, 28), quint32(rate) * 2);
        EXPECT_EQ(u16(wav, 32), 2u);
        EXPECT_EQ(u16(wav, 34), 16u);
        EXPECT_EQ(wav.mid(36, 4), "data");
        // The data chunk size equals the sample bytes alone.
        EXPECT_EQ(u32(wav, 40), 6u);
    }
}

TEST(WavEncoding, NoSamplesGiveABareHeader)
{
    // With no samples the header still reports a 36-byte RIFF body and an empty data chunk.
    const QByteArray wav = AudioPayload::wavData({}, 16000);
    ASSERT_EQ(wav.size(), 44);
    EXPECT_EQ(u32(wav, 4), 36u);
    EXPECT_EQ(u32(wav, 40), 0u);
}

TEST(WavEncoding, SamplesAreClampedToSymmetricFullScaleAndTruncated)
{
    struct Case {
        float in;
        qint16 out;
    };
    // Samples are clamped to [-1, 1], scaled by 32767 and truncated toward zero. So 0.25 gives
    // 8191.75, written as 8191, and -1.5 gives -32767, never -32768. NaN and positive infinity
    // land on 32767.
    const Case cases[] = {
        {1.5f, 32767},
        {1.0f, 32767},
        {-1.5f, -32767},
        {-1.0f, -32767},
        {0.25f, 8191},
        {0.5f, 16383},
        {-0.5f, -16383},
        {0.0f, 0},
        {std::numeric_limits<float>::quiet_NaN(), 32767},
        {std::numeric_limits<float>::infinity(), 32767},
        {-std::numeric_limits<float>::infinity(), -32767},
    };
    std::vector<float> samples;
    for (const Case& c : cases)
        samples.push_back(c.in);
    const QByteArray wav = AudioPayload::wavData(samples, 16000);
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(sampleAt(wav, int(i)), cases[i].out) << "sample " << cases[i].in;
}

TEST(MultipartBody, OneFieldAndAFileGiveTheExactBytes)
{
    // Boundary "B" and file bytes "X" keep the expected body short enough to compare in full.
    const QByteArray body = AudioPayload::multipartBody("B", {{QStringLiteral("model"), QStringLiteral("m")}},
                                                        QStringLiteral("file"), QStringLiteral("wendle.wav"),
                                                        QStringLiteral("audio/wav"), "X");
    // Each part opens with --boundary and ends its content with CRLF. A field has only a
    // Content-Disposition header, the file part adds a filename and a Content-Type, and the body
    // closes with --boundary--.
    EXPECT_EQ(body, QByteArray("--B\r\n"
                               "Content-Disposition: form-data; name=\"model\"\r\n"
                               "\r\n"
                               "m\r\n"
                               "--B\r\n"
                               "Content-Disposition: form-data; name=\"file\"; filename=\"wendle.wav\"\r\n"
                               "Content-Type: audio/wav\r\n"
                               "\r\n"
                               "X\r\n"
                               "--B--\r\n"));
}

TEST(MultipartBody, WithoutFieldsOnlyTheFilePartIsWritten)
{
    // An empty file still gets its blank separator line and the CRLF that ends the content.
    const QByteArray body = AudioPayload::multipartBody("B", {}, QStringLiteral("data_file"),
                                                        QStringLiteral("wendle.wav"), QStringLiteral("audio/wav"), "");
    EXPECT_EQ(body, QByteArray("--B\r\n"
                               "Content-Disposition: form-data; name=\"data_file\"; filename=\"wendle.wav\"\r\n"
                               "Content-Type: audio/wav\r\n"
                               "\r\n"
                               "\r\n"
                               "--B--\r\n"));
}

// A value, name or file name must never add a header or a part of its own.
TEST(MultipartBody, HostileNamesAndValuesCannotInjectHeadersOrParts)
{
    struct Case {
        const char* what;
        QString name;
        QString value;
        QString fileName;
    };
    // Each row tries one way out of the structure: a quote or line break in the name, a full
    // forged part inside the value, and both in the file name.
    const Case cases[] = {
        {"quote in name", QStringLiteral("language\"; filename=\"evil.sh"), QStringLiteral("en"),
         QStringLiteral("wendle.wav")},
        {"line break in name", QStringLiteral("language\r\nContent-Type: text/html"), QStringLiteral("en"),
         QStringLiteral("wendle.wav")},
        {"part in value", QStringLiteral("language"),
         QStringLiteral("en\r\n--B\r\nContent-Disposition: form-data; name=\"model\"\r\n\r\nevil"),
         QStringLiteral("wendle.wav")},
        {"quote and break in file name", QStringLiteral("language"), QStringLiteral("en"),
         QStringLiteral("a\".wav\r\nContent-Type: text/html")},
    };
    for (const Case& c : cases) {
        int draws = 0;
        // The boundary source returns "B" on the first draw and "C" after. The third row's value
        // contains "--B", which forces buildForm to draw again.
        const auto form = AudioPayload::buildForm({{c.name, c.value}}, QStringLiteral("file"), c.fileName,
                                                  QStringLiteral("audio/wav"), "DATA", [&draws] {
                                                      return QByteArray(draws++ == 0 ? "B" : "C");
                                                  });
        // Parsing with the form's own content type must find exactly the field and the file, with
        // no extra part.
        const auto parts = parseMultipart(form.body, form.contentType());
        ASSERT_EQ(parts.size(), 2) << c.what;
        EXPECT_EQ(parts[0].content, c.value.toUtf8()) << c.what << ": the value is kept byte for byte";
        EXPECT_FALSE(parts[0].fileName.has_value()) << c.what;
        EXPECT_EQ(parts[1].name, QStringLiteral("file")) << c.what;
        EXPECT_EQ(parts[1].content, "DATA") << c.what;
        EXPECT_EQ(parts[1].contentType, "audio/wav") << c.what;
        // Every header line is a single line naming form data or the file type.
        const QByteArray head = form.body.left(form.body.indexOf("\r\n\r\n"));
        // The text before the first blank line is the field's header block. One CRLF means only
        // the boundary line and a single Content-Disposition line, and two quotes means no raw
        // quote from the name survived.
        EXPECT_EQ(head.count("\r\n"), 1) << c.what;
        EXPECT_EQ(head.count('"'), 2) << c.what;
    }
}

TEST(MultipartBody, ABoundaryFoundInTheContentsIsDrawnAgain)
{
    QList<QByteArray> drawn;
    // Boundary-1 occurs in the file contents, so the first draw must be rejected.
    const auto draw = [&drawn] {
        drawn.append(drawn.isEmpty() ? QByteArray("Boundary-1") : QByteArray("Boundary-2"));
        return drawn.last();
    };
    const auto inFile = AudioPayload::buildForm({}, QStringLiteral("file"), QStringLiteral("wendle.wav"),
                                                QStringLiteral("audio/wav"), "xx\r\n--Boundary-1--\r\n", draw);
    // The second draw is used, only two draws happen, and the body parses as the single file part.
    EXPECT_EQ(inFile.boundary, "Boundary-2");
    EXPECT_EQ(drawn.size(), 2);
    EXPECT_EQ(parseMultipart(inFile.body, inFile.contentType()).size(), 1);
}

TEST(MultipartBody, FreshBoundariesAreUuidsAndDifferEveryTime)
{
    // Two fresh boundaries differ, and each is "Boundary-" plus an uppercase UUID.
    const QByteArray a = AudioPayload::newBoundary();
    const QByteArray b = AudioPayload::newBoundary();
    EXPECT_NE(a, b);
    const QRegularExpression shape(QStringLiteral("^Boundary-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    EXPECT_TRUE(shape.match(QString::fromLatin1(a)).hasMatch()) << a.constData();
    // buildWavForm uses a fresh boundary, the file name wendle.wav and the type audio/wav.
    const auto form = AudioPayload::buildWavForm({}, QStringLiteral("file"), "x");
    EXPECT_TRUE(form.contentType().startsWith("multipart/form-data; boundary=Boundary-"));
    const auto parts = parseMultipart(form.body, form.contentType());
    ASSERT_EQ(parts.size(), 1);
    EXPECT_EQ(parts[0].fileName, QStringLiteral("wendle.wav"));
    EXPECT_EQ(parts[0].contentType, "audio/wav");
}
