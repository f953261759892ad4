#include "api/APIServerCoordinator.h"
#include "api/APITokenStore.h"
#include "api/ui/APISettingsModel.h"

#include "RawHttp.h"
#include "ScriptedAPIServices.h"
#include "app/DefaultsStore.h"
#include "app/Keychain.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QSignalSpy>
#include <QTcpServer>

#include <gtest/gtest.h>

namespace {

using wendle::test::waitUntil;

class APISettingsModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Keychain::useBackend(Keychain::KeychainBackend::memory);
        store = std::make_unique<DefaultsStore>(QDir(wendle::test::scratchDir()).filePath("defaults.sqlite"));
    }

    std::unique_ptr<APISettingsModel> makeModel(APIServerCoordinator* coordinator = nullptr)
    {
        APIPageServices services;
        services.store = store.get();
        services.coordinator = coordinator;
        services.currentToken = [] { return APIBearerToken::shared().current(); };
        services.regenerateToken = [] { return APIBearerToken::shared().regenerate(); };
        services.copy = [this](const QString& text) { copied << text; };
        services.openURL = [this](const QUrl& url) { opened << url; };
        return std::make_unique<APISettingsModel>(services);
    }

    std::unique_ptr<DefaultsStore> store;
    QStringList copied;
    QList<QUrl> opened;
};

TEST_F(APISettingsModelTest, FreshInstallationShowsTheDefaultsAndStoresAToken)
{
    const auto model = makeModel();
    EXPECT_TRUE(model->enabled());
    EXPECT_FALSE(model->bindLAN());
    EXPECT_EQ(model->portText(), "5111");
    EXPECT_EQ(model->baseURL(), "http://127.0.0.1:5111");
    EXPECT_EQ(model->token().size(), 43);
    EXPECT_EQ(APITokenStore::read(), model->token());
    EXPECT_EQ(model->agentIndex(), 0);
    EXPECT_EQ(model->agentLabels(), (QStringList{"Claude Code", "Codex", "Cursor"}));
    EXPECT_EQ(model->statusMessage(), "Stopped");
    EXPECT_FALSE(store->contains("apiServerPort"));
}

TEST_F(APISettingsModelTest, PortRuleWhileTypingAndOnReturn)
{
    const auto model = makeModel();
    struct Case {
        const char* typed;
        bool valid;
        const char* after;
        std::optional<qint64> stored;
    };
    const Case cases[] = {
        {"80", false, "5111", std::nullopt},   {"", false, "5111", std::nullopt},
        {"70000", false, "5111", std::nullopt}, {"80 80", false, "5111", std::nullopt},
        {"1023", false, "5111", std::nullopt}, {"99999999999999999999", false, "5111", std::nullopt},
        {"+8080", true, "8080", 8080},         {"65535", true, "65535", 65535},
        {"1024", true, "1024", 1024},
    };
    for (const Case& c : cases) {
        model->setPortText(c.typed);
        EXPECT_EQ(model->portTextValid(), c.valid) << c.typed;
        const auto before = store->number("apiServerPort");
        model->commitPort();
        EXPECT_EQ(model->portText(), c.after == QString("5111") && before ? QString::number(qint64(*before)) : c.after)
            << c.typed;
        if (c.stored)
            EXPECT_EQ(store->number("apiServerPort"), double(*c.stored)) << c.typed;
        else
            EXPECT_EQ(store->number("apiServerPort"), before) << c.typed;
    }
    EXPECT_EQ(model->baseURL(), "http://127.0.0.1:1024");
    EXPECT_EQ(APIServerConfig::load(*store), (APIServerConfig{true, 1024, false}));
}

TEST_F(APISettingsModelTest, SnippetsNameTheLoopbackURLAndTheToken)
{
    const auto model = makeModel();
    const QString token = model->token();
    EXPECT_EQ(model->agentInstruction(), "Run this once in your terminal:");
    EXPECT_EQ(model->connectSnippet(), "claude mcp add --scope user --transport http wendle http://127.0.0.1:5111/mcp \\\n"
                                       "  --header \"Authorization: Bearer " + token + "\"");
    model->setAgentIndex(1);
    EXPECT_EQ(model->agentInstruction(), "Add to ~/.codex/config.toml:");
    EXPECT_EQ(model->connectSnippet(), "[mcp_servers.wendle]\nurl = \"http://127.0.0.1:5111/mcp\"\n"
                                       "http_headers = { Authorization = \"Bearer " + token + "\" }");
    model->setAgentIndex(2);
    EXPECT_EQ(model->agentInstruction(), "Add to ~/.cursor/mcp.json (or a project .cursor/mcp.json):");
    EXPECT_EQ(model->connectSnippet(), "{\n  \"mcpServers\": {\n    \"wendle\": {\n"
                                       "      \"url\": \"http://127.0.0.1:5111/mcp\",\n"
                                       "      \"headers\": { \"Authorization\": \"Bearer " + token + "\" }\n"
                                       "    }\n  }\n}");
    const QStringList examples = model->examples();
    EXPECT_EQ(examples.size(), 4);

    // LAN mode keeps the loopback address in everything it shows.
    model->setBindLAN(true);
    EXPECT_TRUE(store->storedBool("apiServerBindLAN").value_or(false));
    EXPECT_TRUE(model->connectSnippet().contains("http://127.0.0.1:5111/mcp"));
    EXPECT_EQ(model->baseURL(), "http://127.0.0.1:5111");

    model->copy(examples[0]);
    EXPECT_EQ(copied, QStringList{"Read README.md aloud"});
    model->openInBrowser();
    EXPECT_EQ(opened, QList<QUrl>{QUrl("http://127.0.0.1:5111/docs")});
}

TEST_F(APISettingsModelTest, ExplorerReloadsOnlyForANewAddressOrToken)
{
    const auto model = makeModel();
    QSignalSpy reloads(model.get(), &APISettingsModel::explorerKeyChanged);
    const QString first = model->explorerKey();
    EXPECT_EQ(first, "http://127.0.0.1:5111/docs#" + model->token());
    model->setAgentIndex(2);
    model->setPortText("6001");
    model->setPortText("5111");
    model->commitPort();  // the same port again
    EXPECT_EQ(model->explorerKey(), first);

    model->regenerateToken();
    EXPECT_NE(model->explorerKey(), first);
    EXPECT_TRUE(model->connectSnippet().contains(model->token()));
    model->setPortText("6002");
    model->commitPort();
    EXPECT_EQ(model->explorerKey(), "http://127.0.0.1:6002/docs#" + model->token());
    EXPECT_GE(reloads.count(), 2);
}

TEST_F(APISettingsModelTest, SwitchesRestartTheServerAndRegenerateRetiresTheOldToken)
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    store->setInteger("apiServerPort", port);
    ScriptedTranscription transcription;
    ScriptedSpeech speech;
    ScriptedCatalog catalog;
    ScriptedPlayback player;
    APIServerCoordinator coordinator(APIServerCoordinator::Dependencies{
        store.get(), APIServiceSet{&transcription, &speech, &catalog, &player}, &APIBearerToken::shared(), {}, "1.0", {}});
    const auto model = makeModel(&coordinator);
    model->pageShown();
    ASSERT_TRUE(waitUntil([&] { return model->isRunning(); }));
    EXPECT_EQ(model->statusMessage(), QStringLiteral("Running on http://127.0.0.1:%1").arg(port));

    const QString old = model->token();
    EXPECT_EQ(rawhttp::exchange(port, rawhttp::get("/v1/info", old)).status, 200);
    model->regenerateToken();
    EXPECT_EQ(rawhttp::exchange(port, rawhttp::get("/v1/info", old)).status, 401);
    EXPECT_EQ(rawhttp::exchange(port, rawhttp::get("/v1/info", model->token())).status, 200);

    model->setEnabled(false);
    EXPECT_EQ(model->statusMessage(), "Stopped");
    EXPECT_FALSE(model->isRunning());
    EXPECT_EQ(store->storedBool("apiServerEnabled"), false);
    model->setEnabled(true);
    EXPECT_TRUE(waitUntil([&] { return model->isRunning(); }));
}

}  // namespace
