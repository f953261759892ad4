/*
 * Starts the real local server and router on a free port over scripted transcription, speech and
 * catalogue services, then runs a Node script that drives the fetched client against it and prints
 * one JSON object. The script learns the client's folder, the token, the port and the WAV to
 * upload from its environment. The test checks both what the script reports and what the scripted
 * services recorded of the requests that reached them.
 */
#include "api/APIHandlers.h"
#include "api/APIRouter.h"
#include "api/LocalAPIServer.h"
#include "api/MCPAllowedFolders.h"
#include "api/MCPHandler.h"

#include "ScriptedAPIServices.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

using wendle::test::waitUntil;

// OpenAI's own Node client (fetched, pinned and checked, by
// scripts/fetch-web-assets) against the real server and router over
// scripted speech services: a client built for OpenAI works with only its
// base URL and key changed.
TEST(OpenAINodeClientTest, TranscribesAndSpeaksThroughTheLocalAPI)
{
    // The client folder comes from a build-time macro; a missing node binary or package makes this
    // a skip, not a failure.
    const QString client = QStringLiteral(WENDLE_NODE_CLIENTS_DIR "/node_modules/openai");
    const QString node = QStandardPaths::findExecutable("node");
    if (node.isEmpty() || !QFileInfo::exists(client + "/package.json"))
        GTEST_SKIP() << "OpenAI's Node client was not fetched (scripts/fetch-web-assets, which needs the network); skipped";

    const QString token = QStringLiteral("node-test-token");
    ScriptedTranscription transcription;
    ScriptedSpeech speech;
    ScriptedCatalog catalog;
    ScriptedPlayback player;
    APIHandlers handlers(transcription, speech, catalog);
    MCPHandler mcp(APIServiceSet{&transcription, &speech, &catalog, &player}, [] { return QStringLiteral("1.0"); },
                   [] { return MCPAllowedFolders::toolFolders(QStringList{QDir::homePath()}); });
    // The token source hands back the same token the script is given, so the script's requests
    // carrying it are let through.
    APIRouter router(handlers, mcp,
                     APIRouterSources{[token] { return QtFuture::makeReadyFuture(token); }, [] { return quint16(5111); },
                                      [] { return QStringLiteral("1.0"); }, [] { return std::optional<QByteArray>(); }, {}});
    LocalAPIServer server([&router](APIRequest request) { return router.handle(std::move(request)); });
    // Port 0 here, with the port actually bound read back from serverPort() for the script.
    ASSERT_TRUE(server.start(0, false));
    ASSERT_TRUE(waitUntil([&] { return server.isRunning(); }));

    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("OPENAI_CLIENT", client);
    env.insert("WENDLE_TOKEN", token);
    env.insert("WENDLE_PORT", QString::number(server.serverPort()));
    env.insert("WENDLE_WAV", wendle::test::testdataPath("audio/jfk.wav"));
    // Proxy variables inherited from the shell are cleared so the client's loopback requests reach
    // the server directly.
    env.insert("NO_PROXY", "*");
    env.remove("HTTP_PROXY");
    env.remove("HTTPS_PROXY");
    process.setProcessEnvironment(env);
    process.start(node, {QStringLiteral(WENDLE_API_TEST_DIR "/openai-client.js")});
    // Node gets up to a minute to finish; its stdout is read only after it has exited.
    ASSERT_TRUE(waitUntil([&] { return process.state() == QProcess::NotRunning; }, std::chrono::seconds(60)));
    const QByteArray output = process.readAllStandardOutput();
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();

    // The trimmed stdout must be one JSON document; anything else gives an empty object and every
    // expectation below fails.
    const QJsonObject result = QJsonDocument::fromJson(output.trimmed()).object();
    EXPECT_EQ(result.value("json").toString(), "hello from the recogniser");
    EXPECT_EQ(result.value("text").toString(), "hello from the recogniser");
    EXPECT_EQ(result.value("audio").toString(), "AUDIO:wav:Hello from Node");
    EXPECT_EQ(result.value("contentType").toString(), "audio/wav");
    // The script reports 401 for the request the router turned away.
    EXPECT_EQ(result.value("refused").toInt(), 401);
    // The client sent no language, so none reached the transcription service.
    EXPECT_EQ(transcription.lastLanguage, std::nullopt);
    EXPECT_EQ(catalog.lastFilename, "jfk.wav");
    // The upload reached the services whole: the byte count recorded equals the WAV file's size.
    EXPECT_EQ(catalog.lastData.size(), QFileInfo(wendle::test::testdataPath("audio/jfk.wav")).size());
}

}  // namespace
