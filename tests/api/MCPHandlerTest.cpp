#include "api/MCPHandler.h"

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
    APIResponse post(const QByteArray& body)
    {
        APIRequest request;
        request.method = "POST";
        request.path = "/mcp";
        request.body = body;
        std::optional<APIResponse> response;
        QCoro::connect(mcp.handle(request), qApp, [&](APIResponse answer) { response = std::move(answer); });
        EXPECT_TRUE(waitUntil([&] { return response.has_value(); }));
        return response.value_or(APIResponse{});
    }
    QJsonObject call(const QJsonObject& message)
    {
        const APIResponse response = post(QJsonDocument(message).toJson());
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(response.headers.value("Content-Type"), "application/json");
        return QJsonDocument::fromJson(response.body).object();
    }
    QJsonObject tool(const QString& name, const QJsonObject& arguments = {})
    {
        return call({{"jsonrpc", "2.0"},
                     {"id", "t1"},
                     {"method", "tools/call"},
                     {"params", QJsonObject{{"name", name}, {"arguments", arguments}}}});
    }
    // The text of a tool result, and whether it is marked as an error.
    static std::pair<QString, bool> result(const QJsonObject& answer)
    {
        const QJsonObject result = answer.value("result").toObject();
        return {result.value("content").toArray().first().toObject().value("text").toString(),
                result.value("isError").toBool()};
    }

    ScriptedTranscription transcription;
    ScriptedSpeech speech;
    ScriptedCatalog catalog;
    ScriptedPlayback player;
    MCPHandler mcp{APIServiceSet{&transcription, &speech, &catalog, &player}, [] { return QStringLiteral("2.0.1"); }};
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
    EXPECT_EQ(call({{"id", "a"}, {"method", "initialize"}}).value("result").toObject().value("protocolVersion").toString(),
              "2025-06-18");

    EXPECT_EQ(post(R"({"jsonrpc":"2.0","id":7,"method":"ping"})").body, R"({"id":7,"jsonrpc":"2.0","result":{}})");

    const QJsonArray tools = call({{"id", 2}, {"method", "tools/list"}}).value("result").toObject().value("tools").toArray();
    QStringList names;
    for (const QJsonValue& t : tools)
        names << t.toObject().value("name").toString();
    EXPECT_EQ(names, (QStringList{"transcribe", "speak", "stop", "list_voices", "list_models"}));
    const QJsonObject speak = tools[1].toObject().value("inputSchema").toObject();
    EXPECT_EQ(speak.value("required").toArray(), QJsonArray{"text"});
    EXPECT_EQ(speak.value("properties").toObject().value("output").toObject().value("enum").toArray(),
              (QJsonArray{"play", "file", "both"}));
    EXPECT_EQ(tools[0].toObject().value("inputSchema").toObject().value("required").toArray(), QJsonArray{"path"});
    EXPECT_EQ(tools[0].toObject().value("inputSchema").toObject().value("properties").toObject().value("correct")
                  .toObject().value("type").toString(), "boolean");
    EXPECT_FALSE(tools[2].toObject().value("inputSchema").toObject().contains("required"));
    EXPECT_EQ(tools[2].toObject().value("inputSchema").toObject(),
              (QJsonObject{{"type", "object"}, {"properties", QJsonObject{}}}));
}

TEST_F(MCPHandlerTest, NotificationsAndErrors)
{
    for (const QByteArray& note : {QByteArray(R"({"method":"notifications/initialized"})"),
                                   QByteArray(R"({"id":null,"method":"anything/else"})")}) {
        const APIResponse response = post(note);
        EXPECT_EQ(response.status, 202);
        EXPECT_TRUE(response.headers.isEmpty());
        EXPECT_TRUE(response.body.isEmpty());
    }
    for (const QByteArray& bad : {QByteArray("[{\"id\":1,\"method\":\"ping\"}]"), QByteArray("not json"), QByteArray()}) {
        const APIResponse response = post(bad);
        EXPECT_EQ(response.status, 200);
        const QJsonObject answer = QJsonDocument::fromJson(response.body).object();
        EXPECT_TRUE(answer.value("id").isNull());
        EXPECT_EQ(answer.value("error").toObject(),
                  (QJsonObject{{"code", -32700}, {"message", "Parse error: body is not valid JSON."}}));
    }
    EXPECT_EQ(call({{"id", 3}, {"method", "resources/list"}}).value("error").toObject(),
              (QJsonObject{{"code", -32601}, {"message", "Method not found: resources/list"}}));
    EXPECT_EQ(call({{"id", 4}, {"method", "tools/call"}, {"params", QJsonObject{{"name", 5}}}}).value("error").toObject(),
              (QJsonObject{{"code", -32602}, {"message", "tools/call requires a 'name'."}}));
    EXPECT_EQ(call({{"id", 5}, {"method", "tools/call"}, {"params", QJsonObject{{"name", "fly"}}}}).value("error").toObject(),
              (QJsonObject{{"code", -32602}, {"message", "Unknown tool: fly"}}));
}

TEST_F(MCPHandlerTest, TranscribeReadsARealFileThroughTheRecogniser)
{
    const QString wav = wendle::test::testdataPath("audio/jfk.wav");
    QFile::copy(wav, QDir::home().filePath("memo.wav"));
    EXPECT_EQ(result(tool("transcribe", {{"path", "~/memo.wav"}, {"language", "en"}, {"correct", true}})),
              std::pair(QStringLiteral("hello from the recogniser (corrected)"), false));
    EXPECT_EQ(catalog.lastFilename, "memo.wav");
    EXPECT_EQ(catalog.lastData.size(), QFileInfo(wav).size());
    EXPECT_EQ(transcription.lastLanguage, "en");

    tool("transcribe", {{"path", wav}, {"correct", "true"}});
    EXPECT_FALSE(transcription.lastCorrect);

    EXPECT_EQ(result(tool("transcribe")),
              std::pair(QStringLiteral("The 'path' argument is required (a path to an audio file on disk)."), true));
    // Only regular files are read: a folder or a device never is.
    for (const QString& path : {QDir::homePath(), QStringLiteral("/dev/zero"), QStringLiteral("/no/such.wav")}) {
        EXPECT_EQ(result(tool("transcribe", {{"path", path}})),
                  std::pair(QStringLiteral("Couldn't read an audio file at %1.").arg(path), true));
    }
    transcription.failure = "No model is currently loaded";
    EXPECT_EQ(result(tool("transcribe", {{"path", wav}})),
              std::pair(QStringLiteral("Transcription failed: No model is currently loaded"), true));
}

TEST_F(MCPHandlerTest, SpeakToAFileCorrectsTheExtensionAndCreatesTheFolder)
{
    const auto [text, isError] = result(tool("speak", {{"text", "Hello"}, {"output", "FILE"}, {"path", "~/out/hello.mp3"}}));
    const QString written = QDir::home().filePath("out/hello.wav");
    EXPECT_FALSE(isError);
    EXPECT_EQ(text, "Saved audio to " + written);
    QFile file(written);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "AUDIO:wav:Hello");
    EXPECT_EQ(speech.calls.last().voice.id, "en-us");
    EXPECT_TRUE(player.plays.isEmpty());

    // Without a path the file goes to the temporary folder and stays there.
    const QString temp = result(tool("speak", {{"text", "Hi"}, {"output", "file"}, {"format", "m4a"}})).first;
    EXPECT_TRUE(temp.startsWith("Saved audio to " + QDir::tempPath() + "/wendle-speech-")) << temp.toStdString();
    EXPECT_TRUE(temp.endsWith(".m4a"));
    EXPECT_TRUE(QFileInfo::exists(temp.mid(15)));

    EXPECT_EQ(MCPHandler::resolveOutputPath(QString("/a/b.WAV"), "wav"), "/a/b.WAV");
    EXPECT_EQ(MCPHandler::resolveOutputPath(QString("/a/b"), "mp3"), "/a/b.mp3");
    EXPECT_EQ(MCPHandler::resolveOutputPath(QString("/a/b.tar.gz"), "m4a"), "/a/b.tar.m4a");
}

TEST_F(MCPHandlerTest, SpeakRefusesWhatItCannotWrite)
{
    const QString target = QDir::home().filePath("song.wav");
    EXPECT_EQ(result(tool("speak", {{"text", "Hi"}, {"output", "file"}, {"format", "mp3"}, {"path", target}})),
              std::pair(QStringLiteral("The local System voice can't produce mp3-format audio. Use format \"wav\" or "
                                       "\"m4a\", or select a cloud TTS voice (e.g. ElevenLabs) for MP3."),
                        true));
    EXPECT_FALSE(QFileInfo::exists(target));

    // A target that is a folder is not replaced.
    QDir::home().mkpath("keep.wav");
    const auto [text, isError] = result(tool("speak", {{"text", "Hi"}, {"output", "file"}, {"path", "~/keep.wav"}}));
    EXPECT_TRUE(isError);
    EXPECT_TRUE(text.startsWith("Couldn't write audio to " + QDir::home().filePath("keep.wav") + ": ")) << text.toStdString();
    EXPECT_TRUE(QFileInfo(QDir::home().filePath("keep.wav")).isDir());

    EXPECT_EQ(result(tool("speak", {{"text", "  \n "}})), std::pair(QStringLiteral("The 'text' argument is required."), true));
    EXPECT_EQ(result(tool("speak", {{"text", "Hi"}, {"output", "stream"}})),
              std::pair(QStringLiteral("'output' must be \"play\", \"file\", or \"both\"."), true));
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
    EXPECT_EQ(player.plays[0].voice, std::nullopt);
    EXPECT_EQ(player.plays[0].text, " Grüße 👋🏽 ");

    EXPECT_EQ(result(tool("speak", {{"text", "Hi"}, {"voice", "nobody"}})).first,
              "Speaking 2 characters aloud in the English (America) voice \u2014 stop it from the player in Wendle or "
              "call the stop tool.");
    EXPECT_EQ(player.plays.last().voice->id, "en-us");

    const QString both = result(tool("speak", {{"text", "Hi"}, {"output", "both"}, {"voice", "elevenlabs:Xv1"},
                                               {"path", QDir::home().filePath("b.mp3")}})).first;
    EXPECT_EQ(both, "Saved audio to " + QDir::home().filePath("b.mp3")
                        + " Speaking 2 characters aloud in the Rachel voice \u2014 stop it from the player in Wendle or "
                          "call the stop tool.");

    EXPECT_EQ(result(tool("stop")), std::pair(QStringLiteral("Stopped any in-progress speech playback."), false));
    EXPECT_EQ(player.stops, 1);
}

TEST_F(MCPHandlerTest, ListsVoicesAndModels)
{
    EXPECT_EQ(result(tool("list_voices")),
              std::pair(QStringLiteral("system:en-us \u2014 English (America) (en-US)\nelevenlabs:Xv1 \u2014 Rachel"), false));
    EXPECT_EQ(result(tool("list_models")), std::pair(QStringLiteral("whisper-small.en (loaded)\nopenai-whisper-1"), false));
    catalog.voiceList.clear();
    catalog.models.clear();
    EXPECT_EQ(result(tool("list_voices")),
              std::pair(QStringLiteral("No TTS voices available. Configure a provider in Wendle Settings."), false));
    EXPECT_EQ(result(tool("list_models")), std::pair(QStringLiteral("No speech-to-text models are downloaded yet."), false));
}

}  // namespace
