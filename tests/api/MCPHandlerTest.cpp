/*
 * Drives MCPHandler directly with JSON-RPC bodies and no socket, backed by scripted transcription,
 * speech, catalog and playback services. post wraps a body in a POST to /mcp, starts the handler's
 * coroutine and waits for its APIResponse; call and tool build JSON-RPC messages on top of it, and
 * result pulls out a tool's first text and its isError flag. The handler is given the version
 * "2.0.1" and a folder provider that makes "Wendle output" in home and returns home and that
 * folder; tests show home can be read but only the output folder written. The cases cover protocol
 * replies and error codes, path checks for reading and writing, folders swapped for links
 * mid-call, and what speak and the listing tools report.
 */
#include "api/APILimits.h"
#include "api/MCPAllowedFolders.h"
#include "api/MCPHandler.h"
#include "base/Paths.h"

#include "FolderSwapper.h"
#include "ScriptedAPIServices.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>

#include <gtest/gtest.h>


namespace {

using wendle::test::waitUntil;

class MCPHandlerTest : public ::testing::Test {
protected:
    // Every message goes through the same path and method; only the body changes.
    APIResponse post(const QByteArray& body)
    {
        APIRequest request;
        request.method = "POST";
        request.path = "/mcp";
        request.body = body;
        std::optional<APIResponse> response;
        // The callback stores the answer once the handler's task finishes, with qApp as its
        // context object.
        QCoro::connect(mcp.handle(request), qApp, [&](APIResponse answer) { response = std::move(answer); });
        EXPECT_TRUE(waitUntil([&] { return response.has_value(); }));
        // If the wait times out, an empty response is returned so the failed expectation is
        // reported without ending the test.
        return response.value_or(APIResponse{});
    }
    QJsonObject call(const QJsonObject& message)
    {
        const APIResponse response = post(QJsonDocument(message).toJson());
        // JSON-RPC replies, errors included, come as HTTP 200 with a JSON body.
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(response.headers.value("Content-Type"), "application/json");
        return QJsonDocument::fromJson(response.body).object();
    }
    QJsonObject tool(const QString& name, const QJsonObject& arguments = {})
    {
        // Every tool call uses the id "t1"; only the tool name and its arguments vary.
        return call({{"jsonrpc", "2.0"},
                     {"id", "t1"},
                     {"method", "tools/call"},
                     {"params", QJsonObject{{"name", name}, {"arguments", arguments}}}});
    }
    // The text of a tool result, and whether it is marked as an error.
    static std::pair<QString, bool> result(const QJsonObject& answer)
    {
        // The text comes from the first content item; isError is false when absent.
        const QJsonObject result = answer.value("result").toObject();
        return {result.value("content").toArray().first().toObject().value("text").toString(),
                result.value("isError").toBool()};
    }

    ScriptedTranscription transcription;
    ScriptedSpeech speech;
    ScriptedCatalog catalog;
    ScriptedPlayback player;
    // Home is readable; only the output folder is writable.
    static QString outputFolder() { return QDir::home().filePath("Wendle output"); }
    // The version lambda feeds serverInfo.version in the initialize reply.
    MCPHandler mcp{APIServiceSet{&transcription, &speech, &catalog, &player}, [] { return QStringLiteral("2.0.1"); },
                   [] {
                       // The folder is created whenever the provider runs, so it exists by the
                       // time it is allowed.
                       QDir().mkpath(outputFolder());
                       return MCPAllowedFolders::toolFolders({QDir::homePath(), outputFolder()});
                   }};
};

TEST_F(MCPHandlerTest, ProtocolMessages)
{
    const QJsonObject init = call({{"jsonrpc", "2.0"}, {"id", 1}, {"method", "initialize"},
                                   {"params", QJsonObject{{"protocolVersion", "2024-11-05"}}}});
    EXPECT_EQ(init.value("id").toInt(), 1);
    EXPECT_EQ(init.value("result").toObject(),
              (QJsonObject{{"protocolVersion", "2024-11-05"},
                           {"capabilities", QJsonObject{{"tools", QJsonObject{}}}},
                           {"serverInfo", QJsonObject{{"name", "Wendle"}, {"version", "2.0.1"}}}}));
    // Without params, and even without a jsonrpc member, initialize answers with 2025-06-18.
    EXPECT_EQ(call({{"id", "a"}, {"method", "initialize"}}).value("result").toObject().value("protocolVersion").toString(),
              "2025-06-18");

    // Compared byte for byte: the keys come out as id, jsonrpc, result, alphabetical as
    // QJsonObject keeps them.
    EXPECT_EQ(post(R"({"jsonrpc":"2.0","id":7,"method":"ping"})").body, R"({"id":7,"jsonrpc":"2.0","result":{}})");

    const QJsonArray tools = call({{"id", 2}, {"method", "tools/list"}}).value("result").toObject().value("tools").toArray();
    QStringList names;
    for (const QJsonValue& t : tools)
        names << t.toObject().value("name").toString();
    // The order is fixed; the indexes below pick transcribe (0), speak (1) and stop (2).
    EXPECT_EQ(names, (QStringList{"transcribe", "speak", "stop", "list_voices", "list_models"}));
    const QJsonObject speak = tools[1].toObject().value("inputSchema").toObject();
    EXPECT_EQ(speak.value("required").toArray(), QJsonArray{"text"});
    EXPECT_EQ(speak.value("properties").toObject().value("output").toObject().value("enum").toArray(),
              (QJsonArray{"play", "file", "both"}));
    EXPECT_EQ(tools[0].toObject().value("inputSchema").toObject().value("required").toArray(), QJsonArray{"path"});
    EXPECT_EQ(tools[0].toObject().value("inputSchema").toObject().value("properties").toObject().value("correct")
                  .toObject().value("type").toString(), "boolean");
    // stop takes no arguments: no required list and empty properties.
    EXPECT_FALSE(tools[2].toObject().value("inputSchema").toObject().contains("required"));
    EXPECT_EQ(tools[2].toObject().value("inputSchema").toObject(),
              (QJsonObject{{"type", "object"}, {"properties", QJsonObject{}}}));
}

TEST_F(MCPHandlerTest, NotificationsAndErrors)
{
    // A message with no id or a null id is a notification: 202 with no headers and no body, even
    // for an unknown method.
    for (const QByteArray& note : {QByteArray(R"({"method":"notifications/initialized"})"),
                                   QByteArray(R"({"id":null,"method":"anything/else"})")}) {
        const APIResponse response = post(note);
        EXPECT_EQ(response.status, 202);
        EXPECT_TRUE(response.headers.isEmpty());
        EXPECT_TRUE(response.body.isEmpty());
    }
    struct Bad {
        QByteArray body;
        int code;
        QJsonValue id;
    };
    const Bad bads[] = {
        {"not json", -32700, QJsonValue::Null},
        {"", -32700, QJsonValue::Null},
        // A batch, or a message without a method, is an invalid request, not unparseable.
        {"[{\"id\":1,\"method\":\"ping\"}]", -32600, QJsonValue::Null},
        {"[]", -32600, QJsonValue::Null},
        {"{\"jsonrpc\":\"2.0\",\"id\":7}", -32600, 7},
        {"{\"id\":\"x\",\"method\":3}", -32600, "x"},
        {"{}", -32600, QJsonValue::Null},
    };
    for (const Bad& bad : bads) {
        const APIResponse response = post(bad.body);
        EXPECT_EQ(response.status, 200);
        const QJsonObject answer = QJsonDocument::fromJson(response.body).object();
        EXPECT_EQ(answer.value("id"), bad.id) << bad.body.toStdString();
        EXPECT_EQ(answer.value("error").toObject().value("code").toInt(), bad.code) << bad.body.toStdString();
    }
    // An unknown method is -32601; a tools/call without a string name, or with an unknown tool, is
    // -32602.
    EXPECT_EQ(call({{"id", 3}, {"method", "resources/list"}}).value("error").toObject(),
              (QJsonObject{{"code", -32601}, {"message", "Method not found: resources/list"}}));
    EXPECT_EQ(call({{"id", 4}, {"method", "tools/call"}, {"params", QJsonObject{{"name", 5}}}}).value("error").toObject(),
              (QJsonObject{{"code", -32602}, {"message", "tools/call requires a 'name'."}}));
    EXPECT_EQ(call({{"id", 5}, {"method", "tools/call"}, {"params", QJsonObject{{"name", "fly"}}}}).value("error").toObject(),
              (QJsonObject{{"code", -32602}, {"message", "Unknown tool: fly"}}));
}

TEST_F(MCPHandlerTest, TranscribeDecodesAnAllowedFileWhereItLies)
{
    const QString wav = wendle::test::testdataPath("audio/jfk.wav");
    QFile::copy(wav, QDir::home().filePath("memo.wav"));
    // "~/" expands to home; correct: true makes the scripted recogniser append "(corrected)", and
    // the language is passed through.
    EXPECT_EQ(result(tool("transcribe", {{"path", "~/memo.wav"}, {"language", "en"}, {"correct", true}})),
              std::pair(QStringLiteral("hello from the recogniser (corrected)"), false));
    // The catalog receives the canonical path of the file, not the spelling the caller sent.
    EXPECT_EQ(catalog.lastPath, QFileInfo(QDir::home().filePath("memo.wav")).canonicalFilePath());
    EXPECT_TRUE(catalog.lastFileWasOpen) << "decoded through the descriptor that was checked";
    EXPECT_TRUE(catalog.lastData.isEmpty()) << "the file is not read into memory";
    EXPECT_EQ(transcription.lastLanguage, "en");

    // The string "true" is not the boolean true, so correction stays off.
    tool("transcribe", {{"path", QDir::home().filePath("memo.wav")}, {"correct", "true"}});
    EXPECT_FALSE(transcription.lastCorrect);

    EXPECT_EQ(result(tool("transcribe")),
              std::pair(QStringLiteral("The 'path' argument is required (a path to an audio file on disk)."), true));
    // A failure from the service comes back as a tool error prefixed with "Transcription failed:
    // ".
    transcription.failure = "No model is currently loaded";
    EXPECT_EQ(result(tool("transcribe", {{"path", "~/memo.wav"}})),
              std::pair(QStringLiteral("Transcription failed: No model is currently loaded"), true));
}

TEST_F(MCPHandlerTest, TranscribeRefusesPathsOutsideTheAllowedFolders)
{
    const QString home = QDir::homePath();
    // The two folders fill %1 and %2; %3 stays for each case's path through outside.arg below.
    const QString outside = QStringLiteral("Wendle reads only files in the folders it allows (%1, %2); %3 is outside them.")
                                .arg(home, outputFolder());
    // A link inside home to a system file, and a link to a folder that stays inside home.
    QFile::link("/etc/hostname", QDir::home().filePath("hostname.wav"));
    QDir::home().mkpath("inside");
    QFile::link(QDir::home().filePath("inside"), QDir::home().filePath("inside-link"));
    QFile inner(QDir::home().filePath("inside/clip.wav"));
    ASSERT_TRUE(inner.open(QIODevice::WriteOnly));
    inner.close();
    const struct {
        QString path;
        QString answer;
    } cases[] = {
        // Outside: the same answer whether the file exists or not.
        {"/etc/hostname", outside.arg("/etc/hostname")},
        {"/etc/no-such-file", outside.arg("/etc/no-such-file")},
        {"/dev/zero", outside.arg("/dev/zero")},
        {home + "/../../etc/hostname", outside.arg(QDir::cleanPath(home + "/../../etc/hostname"))},
        // A link inside that leads out counts as outside.
        {"~/hostname.wav", outside.arg(home + "/hostname.wav")},
        // Relative paths have no meaning for the app.
        {"memo.wav", "The 'path' must be absolute (or start with ~/)."},
        {"./memo.wav", "The 'path' must be absolute (or start with ~/)."},
        // Inside, but no regular file.
        {home, QStringLiteral("Couldn't read an audio file at %1.").arg(home)},
        {"~/missing.wav", QStringLiteral("Couldn't read an audio file at %1/missing.wav.").arg(home)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(result(tool("transcribe", {{"path", c.path}})), std::pair(c.answer, true)) << c.path.toStdString();
    // A link that stays inside is followed.
    EXPECT_FALSE(result(tool("transcribe", {{"path", "~/inside-link/clip.wav"}})).second);
    EXPECT_EQ(catalog.lastPath, QFileInfo(inner).canonicalFilePath());

    // Too large to read: refused from its size, never opened.
    QFile big(QDir::home().filePath("big.wav"));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    // One byte over maxMCPFileBytes, which the message states as 2048 MiB; resize writes no audio.
    ASSERT_TRUE(big.resize(APILimits::maxMCPFileBytes + 1));
    big.close();
    // Cleared, so a value after the call could only come from opening big.wav.
    catalog.lastPath.reset();
    EXPECT_EQ(result(tool("transcribe", {{"path", "~/big.wav"}})),
              std::pair(QStringLiteral("%1/big.wav is larger than the 2048 MiB a transcription may read.").arg(home), true));
    // Still unset: the file was refused from its size alone.
    EXPECT_EQ(catalog.lastPath, std::nullopt);
}


TEST_F(MCPHandlerTest, AFolderSwappedForALinkIsNeverReadOrWrittenThrough)
{
    // A folder outside the allowed ones, holding a file whose bytes mark any read from there.
    const QString outside = QDir(wendle::test::scratchDir()).filePath("elsewhere");
    QDir().mkpath(outside);
    QFile secret(QDir(outside).filePath("clip.wav"));
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("OUTSIDE");
    secret.close();
    QDir::home().mkpath("swap");
    QFile own(QDir::home().filePath("swap/clip.wav"));
    ASSERT_TRUE(own.open(QIODevice::WriteOnly));
    own.write("inside");
    own.close();
    ASSERT_TRUE(QFile::link(outside, QDir::home().filePath("swap-link")));
    QDir(outputFolder()).mkpath("swapw");
    ASSERT_TRUE(QFile::link(outside, outputFolder() + "/swapw-link"));

    int readInside = 0;
    int written = 0;
    {
        // Each swapper keeps replacing its folder with a link to the outside folder while the
        // calls run.
        FolderSwapper reading(QDir::home().filePath("swap"), QDir::home().filePath("swap-link"));
        FolderSwapper writing(outputFolder() + "/swapw", outputFolder() + "/swapw-link");
        for (int i = 0; i < 100; ++i) {
            // Cleared each round so a previous read cannot be mistaken for this one.
            catalog.lastFileBytes.clear();
            const auto [text, isError] = result(tool("transcribe", {{"path", "~/swap/clip.wav"}}));
            ASSERT_NE(catalog.lastFileBytes, "OUTSIDE") << "read outside on call " << i;
            readInside += isError ? 0 : 1;
            const auto [saved, failed] = result(tool(
                "speak", {{"text", "Hi"}, {"output", "file"}, {"path", QStringLiteral("%1/swapw/%2.wav").arg(outputFolder()).arg(i)}}));
            written += failed ? 0 : 1;
        }
        // More than 200 swaps over 100 rounds shows the calls really ran during swapping.
        EXPECT_GT(reading.swaps() + writing.swaps(), 200);
    }
    // The outside folder still holds only its own file: no write landed there.
    EXPECT_EQ(QDir(outside).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"clip.wav"});
    // Some reads and writes succeeded, so the checks did not refuse everything.
    EXPECT_GT(readInside, 0);
    EXPECT_GT(written, 0);
}

TEST_F(MCPHandlerTest, SpeakToAFileCorrectsTheExtensionAndCreatesTheFolderInsideTheOutputFolder)
{
    const auto [text, isError] =
        result(tool("speak", {{"text", "Hello"}, {"output", "FILE"}, {"path", "~/Wendle output/out/hello.mp3"}}));
    const QString written = outputFolder() + "/out/hello.wav";
    EXPECT_FALSE(isError);
    EXPECT_EQ(text, "Saved audio to " + written);
    QFile file(written);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "AUDIO:wav:Hello");
    EXPECT_EQ(speech.calls.last().voice.id, "en-us");
    // A file-only request plays nothing.
    EXPECT_TRUE(player.plays.isEmpty());

    // Without a path the file goes to the app's private runtime folder,
    // readable by this user alone, and stays there.
    const QString temp = result(tool("speak", {{"text", "Hi"}, {"output", "file"}, {"format", "m4a"}})).first;
    EXPECT_TRUE(temp.startsWith("Saved audio to " + Paths::privateRuntimeDirectory() + "/wendle-speech-"))
        << temp.toStdString();
    EXPECT_TRUE(temp.endsWith(".m4a"));
    // 15 is the length of "Saved audio to ", so this leaves the path.
    const QFileInfo saved(temp.mid(15));
    EXPECT_TRUE(saved.isFile());
    // The file may only be read and written by its owner; its folder gives no read to group and no
    // read or search to others.
    EXPECT_EQ(saved.permissions() & ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
              QFile::Permissions());
    EXPECT_EQ(QFileInfo(saved.absolutePath()).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeOther),
              QFile::Permissions());

    // A matching extension is kept in any case; a missing one is added; only the last suffix is
    // replaced, so b.tar.gz becomes b.tar.m4a.
    EXPECT_EQ(MCPHandler::resolveOutputPath(QString("/a/b.WAV"), "wav"), "/a/b.WAV");
    EXPECT_EQ(MCPHandler::resolveOutputPath(QString("/a/b"), "mp3"), "/a/b.mp3");
    EXPECT_EQ(MCPHandler::resolveOutputPath(QString("/a/b.tar.gz"), "m4a"), "/a/b.tar.m4a");
}

TEST_F(MCPHandlerTest, SpeakWritesNowhereElseAndMakesNoFoldersThere)
{
    QDir().mkpath(outputFolder());
    // A link inside the output folder that leads to the temporary folder.
    ASSERT_TRUE(QFile::link(QDir::tempPath(), outputFolder() + "/escape"));
    const QString allowed = QStringLiteral("Wendle writes audio only into the folders it allows (%1); %2 is outside them.");
    const struct {
        QString path;
        QString answer;
    } cases[] = {
        {"~/loose.wav", allowed.arg(outputFolder(), QDir::home().filePath("loose.wav"))},
        {"/tmp/new-folder/evil.wav", allowed.arg(outputFolder(), "/tmp/new-folder/evil.wav")},
        {outputFolder() + "/../sneaky.wav", allowed.arg(outputFolder(), QDir::home().filePath("sneaky.wav"))},
        // Through a link that leads out of the folder.
        {outputFolder() + "/escape/deeper/out.wav", allowed.arg(outputFolder(), outputFolder() + "/escape/deeper/out.wav")},
        {"relative.wav", "The 'path' must be absolute (or start with ~/)."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(result(tool("speak", {{"text", "Hi"}, {"output", "file"}, {"path", c.path}})), std::pair(c.answer, true))
            << c.path.toStdString();
    }
    // None of the refused targets left a folder or file behind.
    EXPECT_FALSE(QFileInfo::exists("/tmp/new-folder"));
    EXPECT_FALSE(QFileInfo::exists(QDir::temp().filePath("deeper")));
    EXPECT_FALSE(QFileInfo::exists(QDir::home().filePath("loose.wav")));
    // All five cases, the relative path included, were synthesized before being refused.
    EXPECT_TRUE(speech.calls.size() == 5) << "refused after synthesis, before any write";
}

TEST_F(MCPHandlerTest, SpeakRefusesWhatItCannotWrite)
{
    const QString target = QDir::home().filePath("song.wav");
    // Asked for mp3 with the default local voice, the call is refused and no file is made.
    EXPECT_EQ(result(tool("speak", {{"text", "Hi"}, {"output", "file"}, {"format", "mp3"}, {"path", target}})),
              std::pair(QStringLiteral("The local System voice can't produce mp3-format audio. Use format \"wav\" or "
                                       "\"m4a\", or select a cloud TTS voice (e.g. ElevenLabs) for MP3."),
                        true));
    EXPECT_FALSE(QFileInfo::exists(target));

    // A target that is a folder is not replaced.
    QDir(outputFolder()).mkpath("keep.wav");
    const QString keep = outputFolder() + "/keep.wav";
    const auto [text, isError] = result(tool("speak", {{"text", "Hi"}, {"output", "file"}, {"path", keep}}));
    EXPECT_TRUE(isError);
    EXPECT_TRUE(text.startsWith("Couldn't write audio to " + keep + ": ")) << text.toStdString();
    EXPECT_TRUE(QFileInfo(keep).isDir());

    // Text made only of spaces and line breaks counts as missing.
    EXPECT_EQ(result(tool("speak", {{"text", "  \n "}})), std::pair(QStringLiteral("The 'text' argument is required."), true));
    EXPECT_EQ(result(tool("speak", {{"text", "Hi"}, {"output", "stream"}})),
              std::pair(QStringLiteral("'output' must be \"play\", \"file\", or \"both\"."), true));
    // The service's failure text is passed through unchanged, without a prefix.
    speech.failure = "Deepgram rate limit reached.";
    EXPECT_EQ(result(tool("speak", {{"text", "Hi"}, {"output", "file"}})),
              std::pair(QStringLiteral("Deepgram rate limit reached."), true));
}

TEST_F(MCPHandlerTest, SpeakAloudNamesTheVoiceItUsed)
{
    EXPECT_EQ(result(tool("speak", {{"text", " Grüße 👋🏽 "}})),
              std::pair(QStringLiteral("Speaking 9 characters aloud \u2014 stop it from the player in Wendle or call the stop tool."),
                        false));
    ASSERT_EQ(player.plays.size(), 1);
    // No voice was named, so none is passed to the player; the text is played unchanged, spaces
    // included.
    EXPECT_EQ(player.plays[0].voice, std::nullopt);
    EXPECT_EQ(player.plays[0].text, " Grüße 👋🏽 ");

    // An unknown voice falls back to en-us, and the reply names that voice.
    EXPECT_EQ(result(tool("speak", {{"text", "Hi"}, {"voice", "nobody"}})).first,
              "Speaking 2 characters aloud in the English (America) voice \u2014 stop it from the player in Wendle or "
              "call the stop tool.");
    EXPECT_EQ(player.plays.last().voice->id, "en-us");

    // A cloud voice may write mp3; with output "both" the save message and the play message are
    // joined by a space.
    const QString both = result(tool("speak", {{"text", "Hi"}, {"output", "both"}, {"voice", "elevenlabs:Xv1"},
                                               {"path", outputFolder() + "/b.mp3"}})).first;
    EXPECT_EQ(both, "Saved audio to " + outputFolder() + "/b.mp3"
                        + " Speaking 2 characters aloud in the Rachel voice \u2014 stop it from the player in Wendle or "
                          "call the stop tool.");

    // stop calls the player once and reports success.
    EXPECT_EQ(result(tool("stop")), std::pair(QStringLiteral("Stopped any in-progress speech playback."), false));
    EXPECT_EQ(player.stops, 1);
}

TEST_F(MCPHandlerTest, ListsVoicesAndModels)
{
    // One voice per line as id, a dash, the name and the language when there is one; models list
    // the loaded one marked "(loaded)".
    EXPECT_EQ(result(tool("list_voices")),
              std::pair(QStringLiteral("system:en-us \u2014 English (America) (en-US)\nelevenlabs:Xv1 \u2014 Rachel"), false));
    EXPECT_EQ(result(tool("list_models")), std::pair(QStringLiteral("whisper-small.en (loaded)\nopenai-whisper-1"), false));
    catalog.voiceList.clear();
    catalog.models.clear();
    // Empty lists give fixed messages, not errors.
    EXPECT_EQ(result(tool("list_voices")),
              std::pair(QStringLiteral("No TTS voices available. Configure a provider in Wendle Settings."), false));
    EXPECT_EQ(result(tool("list_models")), std::pair(QStringLiteral("No speech-to-text models are downloaded yet."), false));
}

}  // namespace
