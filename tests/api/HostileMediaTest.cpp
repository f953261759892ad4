// Media and paths that try to reach outside what the real app's API and MCP
// tools may touch: playlists naming files elsewhere, folders swapped for
// links while a tool works, and the app's own temporary files.

#include "FolderSwapper.h"
#include "RunningApp.h"

#include <sys/stat.h>

namespace {

using namespace runningapp;

class HostileMediaTest : public RunningAppTest {
protected:
    // A folder outside home and the output folder.
    static QString outsideFolder(const QString& name)
    {
        const QString path = QDir(wendle::test::scratchDir()).filePath(name);
        QDir().mkpath(path);
        return path;
    }
    // One second of a 440 Hz tone, 16 kHz mono: audio any decoder takes.
    static QByteArray toneWav()
    {
        QByteArray samples;
        for (int i = 0; i < 16000; ++i) {
            const qint16 value = qint16(8000 * std::sin(2 * M_PI * 440 * i / 16000.0));
            samples.append(reinterpret_cast<const char*>(&value), 2);
        }
        return wavHeader(16000, 1, quint32(samples.size())) + samples;
    }
    static void writeFile(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // A finished HLS playlist whose one segment is `target`.
    static QByteArray playlistNaming(const QString& target)
    {
        return "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:10\n#EXT-X-MEDIA-SEQUENCE:0\n#EXTINF:1.0,\n"
            + target.toUtf8() + "\n#EXT-X-ENDLIST\n";
    }
};


TEST_F(HostileMediaTest, APlaylistNamingAFileElsewhereIsNeverFollowed)
{
    // An MP3, which the playlist reader follows (it passes over .wav).
    const QString secret = QDir(outsideFolder("playlist-outside")).filePath("secret.mp3");
    QFile tone(wendle::test::testdataPath("audio/tone.mp3"));
    ASSERT_TRUE(tone.open(QIODevice::ReadOnly));
    writeFile(secret, tone.readAll());
    const QString missing = QDir(outsideFolder("playlist-outside")).filePath("missing.mp3");

    // Uploaded: refused as audio that cannot be read, the same whether the
    // named file exists or not, so the answer tells nothing about it.
    QList<QJsonObject> answers;
    for (const QString& target : {secret, missing, "file://" + secret}) {
        const rawhttp::Reply reply =
            sendWatched("uploaded playlist", post("/v1/audio/transcriptions", multipart("list.m3u8", playlistNaming(target))));
        EXPECT_EQ(reply.status, 400) << target.toStdString() << ": " << reply.body.toStdString();
        EXPECT_EQ(errorOf(reply).value("code").toString(), "invalid_audio") << target.toStdString();
        answers << errorOf(reply);
    }
    EXPECT_EQ(answers[0], answers[1]);
    EXPECT_EQ(errorOf(rawhttp::exchange(port, post("/v1/audio/transcriptions",
                                                   multipart("list.wav", playlistNaming(secret)))))
                  .value("message")
                  .toString(),
              "Cannot open audio file: list.wav");

    // Saved in home and given to the MCP tool: the same.
    const QString saved = QDir::home().filePath("list.m3u8");
    for (const QString& target : {secret, missing}) {
        writeFile(saved, playlistNaming(target));
        const auto [text, isError] =
            toolResult(sendWatched("MCP playlist", post("/mcp", tool("transcribe", {{"path", saved}}))));
        EXPECT_TRUE(isError);
        EXPECT_EQ(text, "Transcription failed: Cannot open audio file: list.m3u8") << target.toStdString();
    }
    // The tone itself, in home, is audio the decoder takes: the refusals are
    // the playlist's, not the tone's.
    const QString inside = QDir::home().filePath("tone.wav");
    writeFile(inside, toneWav());
    const auto [toneText, toneError] = toolResult(rawhttp::exchange(port, post("/mcp", tool("transcribe", {{"path", inside}}))));
    EXPECT_FALSE(toneText.contains("Cannot open audio file")) << toneText.toStdString();
}

TEST_F(HostileMediaTest, AFolderSwappedForALinkNeverLetsAToolReadOrWriteOutside)
{
    // Reading: inside, a file declaring 2 Hz; outside, one declaring 1 Hz.
    // The decoder names the rate it refuses, so each answer tells which
    // file was opened.
    const QString inside = QDir::home().filePath("swap");
    QDir().mkpath(inside);
    writeFile(QDir(inside).filePath("a.wav"), wavHeader(2, 1, 4000) + QByteArray(4000, 1));
    const QString outsideRead = outsideFolder("swap-read");
    writeFile(QDir(outsideRead).filePath("a.wav"), wavHeader(1, 1, 4000) + QByteArray(4000, 1));
    const QString link = QDir::home().filePath("swap-link");
    ASSERT_TRUE(QFile::link(outsideRead, link));

    QStringList seen;
    {
        FolderSwapper swapper(inside, link);
        for (int i = 0; i < 60; ++i) {
            const auto [text, isError] =
                toolResult(rawhttp::exchange(port, post("/mcp", tool("transcribe", {{"path", "~/swap/a.wav"}}))));
            EXPECT_TRUE(isError);
            EXPECT_FALSE(text.contains("of 1 Hz")) << "read the file outside on call " << i << ": " << text.toStdString();
            seen << text;
        }
        swapper.stop();
        EXPECT_GT(swapper.swaps(), 60);
    }
    EXPECT_TRUE(seen.join('\n').contains("of 2 Hz")) << "the file inside was never read";

    // Writing: speech into a folder of the output folder that is swapped
    // with a link to a folder outside.
    const QString output = QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)).filePath("Wendle");
    const QString target = QDir(output).filePath("swapw");
    QDir().mkpath(target);
    const QString outsideWrite = outsideFolder("swap-write");
    const QString writeLink = QDir(output).filePath("swapw-link");
    ASSERT_TRUE(QFile::link(outsideWrite, writeLink));
    int saved = 0;
    {
        FolderSwapper swapper(target, writeLink);
        for (int i = 0; i < 30; ++i) {
            const auto [text, isError] = toolResult(rawhttp::exchange(
                port, post("/mcp", tool("speak", {{"text", "hi"}, {"output", "file"}, {"format", "wav"},
                                                  {"path", QStringLiteral("%1/x%2.wav").arg(target).arg(i)}}))));
            saved += isError ? 0 : 1;
        }
    }
    EXPECT_EQ(QDir(outsideWrite).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    EXPECT_GT(saved, 0) << "no speech was ever saved inside";
}

TEST_F(HostileMediaTest, TemporaryAndDefaultFilesArePrivateAndLeaveNothingBehind)
{
    const QStringList tempBefore = QDir(appTempDir()).entryList({"wendle-*"});
    const QString runtime = appRuntimeDir();

    // Uploads good and bad leave no copy anywhere.
    rawhttp::exchange(port, post("/v1/audio/transcriptions", multipart("tone.wav", toneWav())));
    rawhttp::exchange(port, post("/v1/audio/transcriptions", multipart("junk.mp3", QByteArray(5000, 'j'))));
    // Speech rendered to M4A goes through files of its own.
    const rawhttp::Reply m4a =
        rawhttp::exchange(port, post("/v1/audio/speech", json({{"input", "Private files."}, {"response_format", "aac"}})));
    EXPECT_EQ(m4a.status, 200);
    EXPECT_EQ(QDir(appTempDir()).entryList({"wendle-*"}), tempBefore);
    EXPECT_EQ(QDir(runtime).entryList({"wendle-tts-*", "wendle-api-*"}), QStringList());

    // Speech saved without a path lands in the app's private folder, for this user alone.
    const auto [text, isError] =
        toolResult(rawhttp::exchange(port, post("/mcp", tool("speak", {{"text", "hi"}, {"output", "file"}}))));
    ASSERT_FALSE(isError) << text.toStdString();
    const QString path = text.mid(QStringLiteral("Saved audio to ").size());
    EXPECT_EQ(QFileInfo(path).absolutePath(), runtime);
    struct stat file {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &file), 0);
    EXPECT_EQ(file.st_mode & 0777, 0600u);
    struct stat folder {};
    ASSERT_EQ(::stat(QFile::encodeName(runtime).constData(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
}

}  // namespace
