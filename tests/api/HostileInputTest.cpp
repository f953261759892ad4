/*
 * Checks that the running app turns away hostile input with exact, non-leaking answers: audio
 * whose header lies about itself, speech text or speed beyond their limits, MCP paths outside the
 * allowed folders or over the size cap, writes outside the output folder, header floods and
 * malformed lengths. Requests are built as raw HTTP bytes by post, multipart, json and tool, and
 * sent to the app's port. Replies are judged by status, by the code and message in the object
 * errorOf returns, or by the text and error flag toolResult returns. One speech test also watches
 * the app's memory while the reply streams.
 */
#include "RunningApp.h"

namespace {

using namespace runningapp;

class HostileInputTest : public RunningAppTest {};

// The header's sample rate sits outside the accepted range, so the upload is refused from its
// header before 10,000 samples are treated as hours of audio.
TEST_F(HostileInputTest, AudioThatLiesAboutItselfIsAClientError)
{
    // 10 KB that claim a rate of 1 Hz: 2.8 hours of audio if believed.
    const rawhttp::Reply slow =
        sendWatched("1 Hz WAV", post("/v1/audio/transcriptions",
                                     multipart("tiny.wav", wavHeader(1, 1, 10'000) + QByteArray(10'000, '\x10'))));
    EXPECT_EQ(slow.status, 400) << slow.body.toStdString();
    EXPECT_EQ(errorOf(slow).value("code").toString(), "invalid_audio");
    EXPECT_EQ(errorOf(slow).value("message").toString(),
              "Unsupported sample rate of 1 Hz in tiny.wav (accepted: 4000 to 384000 Hz)");

    // Each entry holds a label for failure output, the filename the client sends and the bytes
    // sent under it.
    const struct {
        const char* name;
        QByteArray filename;
        QByteArray data;
    } unusable[] = {
        {"a text file", "notes.txt", QByteArray("just some words, no audio at all\n").repeated(40)},
        {"a garbage MP3", "song.mp3", "ID3\x03" + QByteArray(4000, '\x5a')},
        {"a WAV with 0 channels", "empty.wav", wavHeader(16000, 0, 4000) + QByteArray(4000, 0)},
        {"a WAV with 4000 channels", "wide.wav", wavHeader(16000, 4000, 8000) + QByteArray(8000, 0)},
    };
    // Every unusable upload must give the same 400 invalid_audio reply, whatever way its bytes
    // fail.
    for (const auto& u : unusable) {
        const rawhttp::Reply reply = sendWatched(u.name, post("/v1/audio/transcriptions", multipart(u.filename, u.data)));
        EXPECT_EQ(reply.status, 400) << u.name << ": " << reply.body.toStdString();
        EXPECT_EQ(errorOf(reply).value("code").toString(), "invalid_audio") << u.name;
        const QString message = errorOf(reply).value("message").toString();
        // The message names the file as the client named it and never shows the temporary copy's
        // prefix or the app's temp folder, so nothing about the server's paths reaches the client.
        EXPECT_TRUE(message.contains(QString::fromUtf8(u.filename))) << message.toStdString();
        EXPECT_FALSE(message.contains("wendle-api")) << message.toStdString();
        EXPECT_FALSE(message.contains(appTempDir())) << message.toStdString();
    }
}

TEST_F(HostileInputTest, SpeechInputAndSpeedHaveLimits)
{
    // A body far larger than any speech request is refused from its header.
    const rawhttp::Reply huge =
        sendWatched("1 MiB of text", post("/v1/audio/speech", json({{"input", QString(1 << 20, u'a')}})));
    // A 1 MiB JSON body exceeds the body limit, so the refusal comes from the declared length
    // before any text is checked.
    EXPECT_EQ(huge.status, 413);
    EXPECT_EQ(huge.reason, "Content Too Large");
    EXPECT_EQ(errorOf(huge).value("code").toString(), "payload_too_large");
    // One that fits the body limit but not the text limit is refused by the text.
    const rawhttp::Reply long_ = rawhttp::exchange(
        port, post("/v1/audio/speech", json({{"input", QString(APILimits::maxSpeechCharacters + 1, u'a')}})));
    // One character over APILimits::maxSpeechCharacters is refused with its own code; the message
    // pins that limit at 4096.
    EXPECT_EQ(long_.status, 413);
    EXPECT_EQ(errorOf(long_).value("code").toString(), "input_too_long");
    EXPECT_EQ(errorOf(long_).value("message").toString(), "'input' is longer than the limit of 4096 characters.");
    // Zero, a value near the largest double and a negative value all fall outside 0.25 to 4 and
    // get the same message.
    for (const double speed : {0.0, 1e308, -1.0}) {
        const rawhttp::Reply reply =
            rawhttp::exchange(port, post("/v1/audio/speech", json({{"input", "hello"}, {"speed", speed}})));
        EXPECT_EQ(reply.status, 400) << speed;
        EXPECT_EQ(errorOf(reply).value("message").toString(), "'speed' must be between 0.25 and 4.") << speed;
    }
    // The document states the limit.
    const QJsonObject document = QJsonDocument::fromJson(rawhttp::exchange(port, rawhttp::get("/openapi.json")).body).object();
    const QJsonObject input = document["paths"]["/v1/audio/speech"]["post"]["requestBody"]["content"]["application/json"]
                                      ["schema"]["properties"]["input"].toObject();
    // The published schema must advertise the same limit the handler enforces, or clients would be
    // told a wrong maximum.
    EXPECT_EQ(input.value("maxLength").toInt(), APILimits::maxSpeechCharacters);
}

TEST_F(HostileInputTest, LongSpeechStreamsWhileItIsRendered)
{
    // The longest input taken, at the slowest speed: many minutes of audio,
    // tens of megabytes of WAV.
    const QString sentence = QStringLiteral("Every streamed reply starts before the voice has finished speaking. ");
    // Integer division keeps the input within the limit: the 68-character sentence fits 4096 / 68
    // = 60 times, giving 4080 characters.
    const QString input = sentence.repeated(APILimits::maxSpeechCharacters / sentence.size());
    const QByteArray request =
        post("/v1/audio/speech", json({{"input", input}, {"speed", 0.25}, {"response_format", "wav"}}));

    // The watch covers only the exchange, so its peak reflects this request's growth alone.
    Watch watch(port, app->processId());
    // timedExchange keeps the raw bytes and the times of the first body byte and of the close,
    // giving up after 240 s.
    const TimedReply timed = timedExchange(port, request, 240s);
    watch.finish();
    const rawhttp::Reply reply = rawhttp::parseReply(timed.raw);
    ASSERT_EQ(reply.status, 200) << reply.body.left(400).toStdString();
    // Chunked framing with no Content-Length shows the reply began before its total size was
    // known.
    EXPECT_EQ(reply.headers.value("transfer-encoding"), "chunked");
    EXPECT_FALSE(reply.headers.contains("content-length"));
    EXPECT_EQ(reply.headers.value("content-type"), "audio/wav");
    ASSERT_GT(timed.closedMs, 0) << "the reply never ended";
    // unchunked yields nothing for a truncated or malformed chunk stream, so a reply cut off
    // mid-render fails here.
    const std::optional<QByteArray> wav = rawhttp::unchunked(reply.body);
    ASSERT_TRUE(wav.has_value()) << "the chunked body is incomplete or malformed";
    // A WAV of 16-bit samples at 22,050 Hz whose length was unknown when it began.
    ASSERT_GT(wav->size(), 44);
    EXPECT_TRUE(wav->startsWith("RIFF")) << wav->left(16).toHex().toStdString();
    EXPECT_EQ(wav->mid(8, 8), "WAVEfmt ");
    EXPECT_EQ(wav->mid(36, 4), "data");
    EXPECT_EQ(wav->mid(40, 4), QByteArray(4, '\xff'));
    // An even byte count means only whole 16-bit samples were sent.
    EXPECT_EQ((wav->size() - 44) % 2, 0);
    const qint64 audioBytes = wav->size() - 44;
    // Two bytes a sample at 22,050 Hz mono: 26,460,000 audio bytes would be 600 seconds.
    const double seconds = double(audioBytes) / (2 * 22050);
    EXPECT_GT(seconds, 5 * 60.0) << "the whole text at a quarter of the speed";
    // Streamed, the first audio arrives while the rest is still being
    // rendered; held whole, it would come moments before the end.
    EXPECT_LT(timed.firstBodyMs * 2, timed.closedMs)
        << "first audio after " << timed.firstBodyMs << " ms, end after " << timed.closedMs << " ms";
    // The app never held the audio: its growth stays well under the body's size.
    const qint64 streamBoundKiB = 10 * 1024;
    // The audio must exceed twice the 10 MiB bound, so a growth under the bound proves the reply
    // was never buffered whole.
    ASSERT_GT(audioBytes / 1024, 2 * streamBoundKiB);
    expectWithinBounds("speech streamed", watch, streamBoundKiB);
    RecordProperty("growth KiB", int(watch.peakKiB() - idleKiB));
    RecordProperty("first audio ms", int(timed.firstBodyMs));
    RecordProperty("end ms", int(timed.closedMs));
}

TEST_F(HostileInputTest, MCPReadsOnlyAllowedRegularFilesOfBoundedSize)
{
    const QDir home = QDir::home();
    // A 3 GB sparse file: refused by its size, never read.
    const QString huge = home.filePath("huge.wav");
    {
        QFile file(huge);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The header claims 0xFFFFFFF0 data bytes, and the resize extends the file to 3 GB without
        // writing its contents.
        file.write(wavHeader(16000, 1, 0xFFFFFFF0u));
        ASSERT_TRUE(file.resize(3LL * 1000 * 1000 * 1000));
    }
    const auto [hugeText, hugeError] =
        toolResult(sendWatched("3 GB file", post("/mcp", tool("transcribe", {{"path", huge}}))));
    EXPECT_TRUE(hugeError);
    // 3,000,000,000 bytes is about 2861 MiB, over the 2048 MiB cap, so the file is refused by its
    // size alone.
    EXPECT_EQ(hugeText, huge + " is larger than the 2048 MiB a transcription may read.");

    // Under the size cap, a file whose header claims two hours is refused
    // from its header, decoded in place without a temporary copy.
    const QString longWav = home.filePath("long.wav");
    {
        QFile file(longWav);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // 2 × 3600 × 16000 = 115,200,000 data bytes, which at 16,000 bytes a second is two hours,
        // over the 60-minute limit.
        file.write(wavHeader(8000, 1, 2 * 3600 * 16000));
        // Adding the 44 header bytes makes the file exactly as long as its header says, about 110
        // MiB and under the size cap.
        ASSERT_TRUE(file.resize(2 * 3600 * 16000 + 44));
    }
    const QStringList tempBefore = QDir(appTempDir()).entryList({"wendle-api-*"});
    const auto [longText, longError] =
        toolResult(sendWatched("two-hour WAV", post("/mcp", tool("transcribe", {{"path", longWav}}))));
    EXPECT_TRUE(longError);
    EXPECT_EQ(longText, "Transcription failed: Audio longer than 60 minutes is not accepted");
    // An unchanged list of wendle-api-* entries shows the file was decoded in place and no
    // temporary copy was left.
    EXPECT_EQ(QDir(appTempDir()).entryList({"wendle-api-*"}), tempBefore);

    // Outside home and the output folder: the same answer whether the file
    // exists or not, and through a link as well.
    const QString link = home.filePath("innocent.wav");
    // The link lies in home but points outside, so only a check on the resolved target refuses it.
    ASSERT_TRUE(QFile::link("/etc/shadow", link));
    const QString outside =
        QStringLiteral("Wendle reads only files in the folders it allows (%1, %2); %3 is outside them.")
            .arg(QDir::homePath(), QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)).filePath("Wendle"));
    // An existing file, a missing one and a link get the same text, so the answer reveals nothing
    // about whether a path exists.
    for (const QString& path : {QStringLiteral("/etc/shadow"), QStringLiteral("/etc/no-such-file"), link}) {
        const auto [text, isError] = toolResult(sendWatched("outside", post("/mcp", tool("transcribe", {{"path", path}}))));
        EXPECT_TRUE(isError);
        EXPECT_EQ(text, outside.arg(path)) << text.toStdString();
    }
    // A relative path is refused with its own message rather than the outside-folder one.
    const auto [relative, relativeError] = toolResult(rawhttp::exchange(port, post("/mcp", tool("transcribe", {{"path", "etc/shadow"}}))));
    EXPECT_TRUE(relativeError);
    EXPECT_EQ(relative, "The 'path' must be absolute (or start with ~/).");
}

TEST_F(HostileInputTest, SpeakWritesOnlyIntoTheOutputFolder)
{
    // The target's folder is under the system temp folder and does not exist yet.
    const QString target = QDir::temp().filePath("elsewhere/evil.wav");
    const auto [text, isError] = toolResult(sendWatched(
        "outside output folder",
        post("/mcp", tool("speak", {{"text", "hi"}, {"output", "file"}, {"format", "wav"}, {"path", target}}))));
    EXPECT_TRUE(isError);
    EXPECT_TRUE(text.startsWith("Wendle writes audio only into the folders it allows (")) << text.toStdString();
    // The refusal happens before any folder is made, so no part of the outside path is created.
    EXPECT_FALSE(QFileInfo::exists(QDir::temp().filePath("elsewhere")));

    const QString output = QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)).filePath("Wendle");
    // A path under the output folder is accepted and the tool answers with the path it saved to.
    const auto [saved, savedError] = toolResult(rawhttp::exchange(
        port, post("/mcp", tool("speak", {{"text", "hi"}, {"output", "file"}, {"path", output + "/clips/hi.wav"}}))));
    EXPECT_FALSE(savedError) << saved.toStdString();
    EXPECT_EQ(saved, "Saved audio to " + output + "/clips/hi.wav");
    EXPECT_TRUE(QFileInfo(output + "/clips/hi.wav").isFile());
}

TEST_F(HostileInputTest, TheDocsPageCarriesNoToken)
{
    const rawhttp::Reply docs = sendWatched("docs", rawhttp::get("/docs"));
    EXPECT_EQ(docs.status, 200);
    // The page must not embed the bearer token; it asks the user for it with window.prompt
    // instead.
    EXPECT_FALSE(docs.body.contains(token.toUtf8()));
    EXPECT_TRUE(docs.body.contains("window.prompt("));
}

TEST_F(HostileInputTest, HeaderFloodsAndBadLengthsAreRefusedWithoutStallingOthers)
{
    // After the request line and Host come 64 pieces of 10,000 twelve-byte lines each, 120,000
    // bytes a piece, far past both the 65536-byte and 128-line limits.
    QList<QByteArray> flood{"GET /v1/models HTTP/1.1\r\nHost: 127.0.0.1\r\n"};
    for (int i = 0; i < 64; ++i)
        flood << QByteArray("X-Flood: 1\r\n").repeated(10'000);
    const rawhttp::Reply floodReply = sendWatched("header flood", flood);
    EXPECT_EQ(floodReply.status, 431);
    EXPECT_EQ(floodReply.reason, "Request Header Fields Too Large");
    EXPECT_EQ(errorOf(floodReply).value("message").toString(),
              "Request header exceeds the limit of 65536 bytes or 128 lines.");

    // Two hundred short lines come to about 1.2 KB, under the byte limit but over the line limit,
    // so this request tests the line count by itself.
    QByteArray manyLines = "GET /health HTTP/1.1\r\n";
    for (int i = 0; i < 200; ++i)
        manyLines += "X: 1\r\n";
    EXPECT_EQ(rawhttp::exchange(port, manyLines + "\r\n").status, 431);

    // A non-numeric, a negative, a signed and a repeated Content-Length are all rejected, even
    // when the repeat matches the 5-byte body.
    for (const QByteArray& length : {QByteArray("Content-Length: abc"), QByteArray("Content-Length: -1"),
                                     QByteArray("Content-Length: +5"), QByteArray("Content-Length: 5\r\nContent-Length: 5")}) {
        const rawhttp::Reply reply = sendWatched(
            "bad length", "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token.toUtf8() + "\r\n"
                              + length + "\r\n\r\nhello");
        EXPECT_EQ(reply.status, 400) << length.toStdString();
        EXPECT_EQ(errorOf(reply).value("message").toString(), "Malformed HTTP request.") << length.toStdString();
    }
    // A batch is one request the MCP endpoint does not take.
    const rawhttp::Reply batch = rawhttp::exchange(port, post("/mcp", {"application/json", R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])"}));
    EXPECT_EQ(QJsonDocument::fromJson(batch.body).object().value("error").toObject().value("code").toInt(), -32600);
}

}  // namespace
