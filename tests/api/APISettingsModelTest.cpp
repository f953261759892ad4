/*
 * Tests the API settings page model over an in-memory keychain and a fresh defaults store per
 * test. The fixture builds the model with callbacks that record copied text and opened URLs
 * instead of touching the desktop, and waits until the token has arrived. Some tests give the
 * model a real coordinator on a free port and check its effects over raw HTTP, including JSON-RPC
 * calls to the MCP endpoint. The folder tests drive the model's MCP folder list and check both
 * what the page shows and what the tools then accept.
 */
#include "api/APIServerCoordinator.h"
#include "api/APITokenStore.h"
#include "api/MCPAllowedFolders.h"
#include "api/ui/APISettingsModel.h"

#include "RawHttp.h"
#include "ScriptedAPIServices.h"
#include "app/DefaultsStore.h"
#include "app/Keychain.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>

#include <gtest/gtest.h>

namespace {

using wendle::test::waitUntil;

// Owns the store, the scripted speech services and the recorded side effects; every test gets a
// new store file, so settings never leak between tests.
class APISettingsModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The memory backend keeps the token store inside the test process, so reading and writing
        // the token needs no desktop keyring session.
        Keychain::useBackend(Keychain::KeychainBackend::memory);
        store = std::make_unique<DefaultsStore>(QDir(wendle::test::scratchDir()).filePath("defaults.sqlite"));
    }

    // A null coordinator gives a page with no server behind it. The wait ensures token() is
    // already the stored token when a test builds snippets or explorer keys from it.
    std::unique_ptr<APISettingsModel> makeModel(APIServerCoordinator* coordinator = nullptr)
    {
        APIPageServices services;
        services.store = store.get();
        services.coordinator = coordinator;
        // Both callbacks go through the shared bearer token, the same object the server checks, so
        // regenerating on the page retires the old token at the server too.
        services.token = [] { return APIBearerToken::shared().known(); };
        services.regenerateToken = [] { return APIBearerToken::shared().regenerate(); };
        services.copy = [this](const QString& text) { copied << text; };
        services.openURL = [this](const QUrl& url) { opened << url; };
        auto model = std::make_unique<APISettingsModel>(services);
        // The token is read off this thread and shown once it arrives.
        EXPECT_TRUE(waitUntil([&] { return model->tokenKnown(); }));
        return model;
    }

    // The same shared token as the page, which lets the tests see a regenerated token rejected or
    // accepted over HTTP.
    APIServerCoordinator::Dependencies coordinatorDependencies()
    {
        return {store.get(), APIServiceSet{&transcription, &speech, &catalog, &player}, &APIBearerToken::shared(), {},
                "1.0", {}};
    }
    // A port nobody listens on, stored as the server's.
    quint16 useFreePort()
    {
        // Port 0 lets the system pick an unused port; the probe is closed right away so the
        // coordinator can bind it.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        const quint16 port = probe.serverPort();
        probe.close();
        store->setInteger("apiServerPort", port);
        return port;
    }

    std::unique_ptr<DefaultsStore> store;
    ScriptedTranscription transcription;
    ScriptedSpeech speech;
    ScriptedCatalog catalog;
    ScriptedPlayback player;
    QStringList copied;
    QList<QUrl> opened;
};

// A fresh page shows the defaults without writing them: the port only reaches the store once a
// valid port is committed.
TEST_F(APISettingsModelTest, FreshInstallationShowsTheDefaultsAndStoresAToken)
{
    const auto model = makeModel();
    EXPECT_TRUE(model->enabled());
    EXPECT_FALSE(model->bindLAN());
    EXPECT_EQ(model->portText(), "5111");
    EXPECT_EQ(model->baseURL(), "http://127.0.0.1:5111");
    EXPECT_EQ(model->token().size(), 43);
    EXPECT_TRUE(waitUntil([&] { return APITokenStore::read() == model->token(); }));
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
    // All invalid entries come before the valid ones, so while they run no port is stored yet and
    // each one reverts the text to the default "5111". "+8080" is accepted and shown normalised as
    // "8080".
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
        // Read before the commit so a rejected entry can be shown to leave the stored port
        // untouched.
        const auto before = store->number("apiServerPort");
        model->commitPort();
        // An invalid entry reverts to the stored port when there is one, else to the default; for
        // example, had 8080 been stored, "80" would revert the text to "8080".
        EXPECT_EQ(model->portText(), c.after == QString("5111") && before ? QString::number(qint64(*before)) : c.after)
            << c.typed;
        if (c.stored)
            EXPECT_EQ(store->number("apiServerPort"), double(*c.stored)) << c.typed;
        else
            EXPECT_EQ(store->number("apiServerPort"), before) << c.typed;
    }
    // 1024 is the last valid case, so it is the port that stays stored.
    EXPECT_EQ(model->baseURL(), "http://127.0.0.1:1024");
    EXPECT_EQ(APIServerConfig::load(*store), (APIServerConfig{true, 1024, false}));
}

// Each agent index gives its own instruction and config format, all naming the loopback MCP URL
// and the current token.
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
    // The LAN switch is saved at once, yet the snippets and the base URL still name 127.0.0.1.
    EXPECT_TRUE(store->storedBool("apiServerBindLAN").value_or(false));
    EXPECT_TRUE(model->connectSnippet().contains("http://127.0.0.1:5111/mcp"));
    EXPECT_EQ(model->baseURL(), "http://127.0.0.1:5111");

    model->copy(examples[0]);
    EXPECT_EQ(copied, QStringList{"Read README.md aloud"});
    model->openInBrowser();
    EXPECT_EQ(opened, QList<QUrl>{QUrl("http://127.0.0.1:5111/docs")});
}

// The explorer key combines address, token and appearance; only a change to one of these may emit
// explorerKeyChanged.
TEST_F(APISettingsModelTest, ExplorerReloadsOnlyForANewAddressTokenOrAppearance)
{
    const auto model = makeModel();
    QSignalSpy reloads(model.get(), &APISettingsModel::explorerKeyChanged);
    const QString first = model->explorerKey();
    EXPECT_EQ(first, "http://127.0.0.1:5111/docs#" + model->token() + "&dark");
    EXPECT_EQ(model->explorerURL().fragment(), "token=" + model->token() + "&appearance=dark");
    model->setAgentIndex(2);
    // Typing alone changes nothing; only a commit can move the address, and here the committed
    // port equals the stored one.
    model->setPortText("6001");
    model->setPortText("5111");
    model->commitPort();  // the same port again
    model->setDarkAppearance(true);  // the same appearance again
    EXPECT_EQ(model->explorerKey(), first);
    EXPECT_EQ(reloads.count(), 0);

    model->regenerateToken();
    EXPECT_NE(model->explorerKey(), first);
    EXPECT_TRUE(model->connectSnippet().contains(model->token()));
    model->setPortText("6002");
    model->commitPort();
    EXPECT_EQ(model->explorerKey(), "http://127.0.0.1:6002/docs#" + model->token() + "&dark");
    // At least two reloads: one for the new token and one for the committed port.
    EXPECT_GE(reloads.count(), 2);

    const qsizetype before = reloads.count();
    model->setDarkAppearance(false);
    EXPECT_EQ(reloads.count(), before + 1);
    EXPECT_EQ(model->explorerKey(), "http://127.0.0.1:6002/docs#" + model->token() + "&light");
    EXPECT_EQ(model->explorerURL().fragment(), "token=" + model->token() + "&appearance=light");
}

// Runs a real coordinator, so the switches are checked both in the status text and in what the
// server answers.
TEST_F(APISettingsModelTest, SwitchesRestartTheServerAndRegenerateRetiresTheOldToken)
{
    const quint16 port = useFreePort();
    APIServerCoordinator coordinator(coordinatorDependencies());
    const auto model = makeModel(&coordinator);
    // Showing the page is what starts the server here; the model has not applied the config before
    // this call.
    model->pageShown();
    ASSERT_TRUE(waitUntil([&] { return model->isRunning(); }));
    EXPECT_EQ(model->statusMessage(), QStringLiteral("Running on http://127.0.0.1:%1").arg(port));

    const QString old = model->token();
    EXPECT_EQ(rawhttp::exchange(port, rawhttp::get("/v1/info", old)).status, 200);
    model->regenerateToken();
    EXPECT_EQ(rawhttp::exchange(port, rawhttp::get("/v1/info", old)).status, 401);
    EXPECT_EQ(rawhttp::exchange(port, rawhttp::get("/v1/info", model->token())).status, 200);

    model->setEnabled(false);
    // Stopping is reported at once, while starting again is only awaited.
    EXPECT_EQ(model->statusMessage(), "Stopped");
    EXPECT_FALSE(model->isRunning());
    EXPECT_EQ(store->storedBool("apiServerEnabled"), false);
    model->setEnabled(true);
    EXPECT_TRUE(waitUntil([&] { return model->isRunning(); }));
}

// Takes the "path" entry of each row the page lists, in order.
QStringList shownPaths(const MCPFoldersModel& folders)
{
    QStringList paths;
    for (const QVariant& row : folders.folders())
        paths << row.toMap().value("path").toString();
    return paths;
}

// System folders are rejected with a message naming the cleaned path, so "/etc/" is shown as
// "/etc".
TEST_F(APISettingsModelTest, SystemFoldersAreRefusedAndWhatHoldsHomeIsReadOnly)
{
    auto model = makeModel();
    MCPFoldersModel& folders = *model->mcpFolders();
    for (const QString& system : {QStringLiteral("/"), QStringLiteral("/usr"), QStringLiteral("/etc/")}) {
        folders.addFolder(QUrl::fromLocalFile(system));
        EXPECT_EQ(folders.refusal(), "\u201C" + QDir::cleanPath(system)
                                         + "\u201D is a system folder: agents may not use it. Choose a folder of your own.");
    }
    // Still only the two default folders: no refused folder was added.
    EXPECT_EQ(shownPaths(folders).size(), 2);

    // Listed as such, the folder holding home is read-only as home is.
    const QString parent = QFileInfo(QDir::homePath()).absolutePath();
    // The parent of home is accepted, but only as a read-only folder.
    folders.addFolder(QUrl::fromLocalFile(parent));
    ASSERT_EQ(shownPaths(folders).size(), 3);
    EXPECT_EQ(folders.folders().at(2).toMap().value("note"), QString("Holds your home folder \u00B7 read only"));
    // toolFolders derives the writable set from the listed paths; the parent of home is kept out
    // of it just as home is.
    EXPECT_FALSE(MCPAllowedFolders::toolFolders(folders.paths()).writable.contains(parent));
}

// The default list is shown without being stored; once the user changes it, the stored list, even
// an empty one, replaces the defaults.
TEST_F(APISettingsModelTest, MCPFoldersStartAsHomeAndTheOutputFolderAndKeepEveryChange)
{
    const QString output = QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)).filePath("Wendle");
    auto model = makeModel();
    MCPFoldersModel& folders = *model->mcpFolders();
    EXPECT_EQ(shownPaths(folders), (QStringList{QDir::homePath(), output}));
    EXPECT_EQ(folders.folders().at(0).toMap().value("note"), QString("Home folder \u00B7 read only"));
    EXPECT_EQ(folders.folders().at(1).toMap().value("note"), QString("Output folder"));
    EXPECT_FALSE(store->contains("apiAllowedFolders")) << "nothing stored until the user changes the list";

    const QString projects = QDir(wendle::test::scratchDir()).filePath("projects");
    ASSERT_TRUE(QDir().mkpath(projects));
    QSignalSpy changed(&folders, &MCPFoldersModel::foldersChanged);
    folders.addFolder(QUrl::fromLocalFile(projects));
    EXPECT_EQ(shownPaths(folders), (QStringList{QDir::homePath(), output, projects}));
    // One change signal per accepted addition.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(folders.refusal().isEmpty());

    // Refused: what is no folder here, and a folder already listed however spelt.
    const QString file = QDir(projects).filePath("notes.txt");
    QFile(file).open(QIODevice::WriteOnly);
    const QString link = QDir(wendle::test::scratchDir()).filePath("projects-link");
    // A link to a folder already listed must be recognised as that folder, so duplicates are
    // detected after resolving links.
    ASSERT_TRUE(QFile::link(projects, link));
    struct Case {
        const char* name;
        QUrl folder;
        QString refusal;
    };
    const Case cases[] = {
        {"missing", QUrl::fromLocalFile(projects + "/gone"), "\u201C" + projects + "/gone\u201D is not a folder on this computer."},
        {"a file", QUrl::fromLocalFile(file), "\u201C" + file + "\u201D is not a folder on this computer."},
        {"not local", QUrl("https://example.com/share"), "\u201Chttps://example.com/share\u201D is not a folder on this computer."},
        {"listed", QUrl::fromLocalFile(projects + "/"), "\u201C" + projects + "\u201D is already in the list."},
        {"listed through a link", QUrl::fromLocalFile(link), "\u201C" + link + "\u201D is already in the list."},
        {"home again", QUrl::fromLocalFile(QDir::homePath()), "\u201C" + QDir::homePath() + "\u201D is already in the list."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        folders.addFolder(c.folder);
        EXPECT_EQ(folders.refusal(), c.refusal);
        EXPECT_EQ(shownPaths(folders).size(), 3);
    }
    // Refusals emit no change signal, so the count is still the one from the accepted addition.
    EXPECT_EQ(changed.count(), 1);

    // Removing keeps the order; the page made anew shows the stored list.
    folders.removeFolder(output);
    EXPECT_TRUE(folders.refusal().isEmpty());
    EXPECT_EQ(shownPaths(folders), (QStringList{QDir::homePath(), projects}));
    // A new model reads the stored list, showing the removal was saved.
    model = makeModel();
    EXPECT_EQ(shownPaths(*model->mcpFolders()), (QStringList{QDir::homePath(), projects}));
    model->mcpFolders()->removeFolder(QDir::homePath());
    model->mcpFolders()->removeFolder(projects);
    model = makeModel();
    EXPECT_TRUE(shownPaths(*model->mcpFolders()).isEmpty()) << "an emptied list stays empty, not the defaults";
}

// Tool calls go through the real server and must be refused outside the listed folders, and writes
// must be refused in read-only ones.
TEST_F(APISettingsModelTest, TheMCPToolsUseOnlyTheFoldersOnThePageAndSayWhereThatIs)
{
    const quint16 port = useFreePort();
    APIServerCoordinator coordinator(coordinatorDependencies());
    const auto model = makeModel(&coordinator);
    model->pageShown();
    ASSERT_TRUE(waitUntil([&] { return model->isRunning(); }));
    // Sends one JSON-RPC message as a raw POST with the bearer token and an exact Content-Length.
    // It returns only the "result" object, so a refusing tool still answers HTTP 200 and reports
    // it through isError.
    const auto mcp = [&](const QJsonObject& message) {
        const QByteArray json = QJsonDocument(message).toJson(QJsonDocument::Compact);
        const rawhttp::Reply reply = rawhttp::exchange(
            port, "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + model->token().toUtf8()
                      + "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(json.size())
                      + "\r\n\r\n" + json);
        EXPECT_EQ(reply.status, 200);
        return QJsonDocument::fromJson(reply.body).object().value("result").toObject();
    };
    // Whether the tool refused.
    const auto refuses = [&](const QString& name, const QJsonObject& arguments) {
        return mcp({{"jsonrpc", "2.0"}, {"id", 2}, {"method", "tools/call"},
                    {"params", QJsonObject{{"name", name}, {"arguments", arguments}}}})
            .value("isError")
            .toBool();
    };

    const QJsonArray tools = mcp({{"jsonrpc", "2.0"}, {"id", 1}, {"method", "tools/list"}}).value("tools").toArray();
    // The tests rely on this order: transcribe first, then the tool whose description is checked
    // next.
    ASSERT_EQ(tools.size(), 5);
    const QString transcribe = tools[0].toObject().value("description").toString();
    EXPECT_TRUE(transcribe.contains("only inside the folders the user allows on Wendle's API page")) << transcribe.toStdString();
    EXPECT_TRUE(transcribe.contains("Audio longer than 60 minutes is refused.")) << transcribe.toStdString();
    EXPECT_TRUE(tools[1].toObject().value("description").toString().contains("folders the user allows"));

    const QString recordings = QDir(wendle::test::scratchDir()).filePath("recordings");
    ASSERT_TRUE(QDir().mkpath(recordings));
    const QString outside = QDir(recordings).filePath("call.wav");
    const QString inHome = QDir::home().filePath("memo.wav");
    // The same test recording is placed outside the list and directly in home.
    for (const QString& copy : {outside, inHome})
        ASSERT_TRUE(QFile::copy(wendle::test::testdataPath("audio/jfk.wav"), copy));
    EXPECT_TRUE(refuses("transcribe", {{"path", outside}})) << "not listed yet";
    EXPECT_FALSE(refuses("transcribe", {{"path", inHome}}));
    // Home is listed but read only, so writing speech there is refused.
    EXPECT_TRUE(refuses("speak", {{"text", "hi"}, {"output", "file"}, {"path", QDir::home().filePath("hi.wav")}}))
        << "home is read only";

    model->mcpFolders()->addFolder(QUrl::fromLocalFile(recordings));
    EXPECT_FALSE(refuses("transcribe", {{"path", outside}}));
    // The added folder is writable, so speech may be saved in it.
    EXPECT_FALSE(refuses("speak", {{"text", "hi"}, {"output", "file"}, {"path", QDir(recordings).filePath("hi.wav")}}));
    model->mcpFolders()->removeFolder(QDir::homePath());
    // Once home is removed from the list, files in it can no longer be read.
    EXPECT_TRUE(refuses("transcribe", {{"path", inHome}}));
}

}  // namespace
