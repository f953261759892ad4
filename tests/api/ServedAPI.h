#pragma once

// The real server, gate, router and endpoints over scripted speech
// services, reached over loopback, with the MCP folder list a test sets.

#include "api/APIHandlers.h"
#include "api/APIRouter.h"
#include "api/LocalAPIServer.h"
#include "api/MCPAllowedFolders.h"
#include "api/MCPHandler.h"

#include "RawHttp.h"
#include "ScriptedAPIServices.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

class ServedAPITest : public ::testing::Test {
protected:
    static inline const QString token = QStringLiteral("tok_abcdefghijklmnopqrstuvwxyz0123456789ABCDE");

    void SetUp() override { start(); }

    void start(LocalAPIServer::Limits limits = {})
    {
        server.reset();
        server = std::make_unique<LocalAPIServer>([this](APIRequest request) { return router.handle(std::move(request)); },
                                                  limits);
        server->setGate([this](APIRequest head) { return router.admit(std::move(head)); });
        ASSERT_TRUE(server->start(0, false));
        ASSERT_TRUE(wendle::test::waitUntil([&] { return server->isRunning(); }));
        port = server->serverPort();
    }

    QByteArray post(const QString& path, const QByteArray& contentType, const QByteArray& body) const
    {
        return rawhttp::post(path, token, contentType, body);
    }
    QByteArray toolRequest(const QString& name, const QJsonObject& arguments) const
    {
        const QJsonObject message{{"jsonrpc", "2.0"},
                                  {"id", 1},
                                  {"method", "tools/call"},
                                  {"params", QJsonObject{{"name", name}, {"arguments", arguments}}}};
        return post("/mcp", "application/json", QJsonDocument(message).toJson(QJsonDocument::Compact));
    }
    // A fifth of a second of sound, as a client would send it.
    static QByteArray smallWav() { return rawhttp::wavHeader(16000, 1, 3200) + QByteArray(3200, '\x10'); }
    QByteArray transcriptionUpload(const QByteArray& wav = smallWav()) const
    {
        const auto [type, body] = rawhttp::multipartFile("clip.wav", wav);
        return post("/v1/audio/transcriptions", type, body);
    }
    // The MCP call that transcribes `wav`, written to the home folder, which it lists.
    QByteArray mcpTranscription(const QByteArray& wav = smallWav())
    {
        const QString file = QDir::home().filePath("clip.wav");
        QFile written(file);
        if (written.open(QIODevice::WriteOnly))
            written.write(wav);
        listedFolders = {QDir::homePath()};
        return toolRequest("transcribe", {{"path", file}});
    }
    // The text of a tool's answer over HTTP and whether it is an error.
    std::pair<QString, bool> tool(const QString& name, const QJsonObject& arguments)
    {
        const rawhttp::Reply reply = rawhttp::exchange(port, toolRequest(name, arguments));
        EXPECT_EQ(reply.status, 200) << reply.raw.toStdString();
        const QJsonObject result = QJsonDocument::fromJson(reply.body).object().value("result").toObject();
        return {result.value("content").toArray().first().toObject().value("text").toString(),
                result.value("isError").toBool()};
    }

    ScriptedTranscription transcription;
    ScriptedSpeech speech;
    ScriptedCatalog catalog;
    ScriptedPlayback player;
    // What the API page lists; the tools read it at each call.
    QStringList listedFolders;
    APIHandlers handlers{transcription, speech, catalog};
    MCPHandler mcp{APIServiceSet{&transcription, &speech, &catalog, &player}, [] { return QStringLiteral("1.0"); },
                   [this] { return MCPAllowedFolders::toolFolders(listedFolders); }};
    APIRouter router{handlers, mcp,
                     APIRouterSources{[] { return QtFuture::makeReadyFuture(token); }, [] { return quint16(6000); },
                                      [] { return QStringLiteral("1.0"); }, [] { return std::optional<QString>(); }, {}}};
    std::unique_ptr<LocalAPIServer> server;
    quint16 port = 0;
};
