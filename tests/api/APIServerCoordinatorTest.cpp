#include "api/APIServerCoordinator.h"
#include "api/APITokenStore.h"
#include "api/ui/APISettingsModel.h"

#include "RawHttp.h"
#include "ScriptedAPIServices.h"
#include "app/DefaultsStore.h"
#include "base/Paths.h"
#include "base/WendleLog.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTcpServer>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>

namespace {

using wendle::test::waitUntil;

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// The real coordinator, server and token store (gnome-keyring in the test's
// own D-Bus session) over scripted speech services.
class APIServerCoordinatorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QDir scratch(wendle::test::scratchDir());
        store = std::make_unique<DefaultsStore>(scratch.filePath("defaults.sqlite"));
        scratch.mkpath("resources/Scalar");
        QFile script(scratch.filePath("resources/Scalar/scalar.standalone.js"));
        script.open(QIODevice::WriteOnly);
        script.write("/* explorer */");
        script.close();
        APIServerCoordinator::Dependencies deps;
        deps.store = store.get();
        deps.services = APIServiceSet{&transcription, &speech, &catalog, &player};
        deps.token = &APIBearerToken::shared();
        deps.resourceFolder = scratch.filePath("resources");
        deps.appVersion = "3.1.4";
        coordinator = std::make_unique<APIServerCoordinator>(std::move(deps));
        port = freePort();
        store->setInteger("apiServerPort", port);
    }

    bool runsWith(const QString& status)
    {
        return waitUntil([&] { return coordinator->statusMessage() == status; }, std::chrono::seconds(15));
    }
    int statusOf(const QString& path, const QString& bearer = {})
    {
        return rawhttp::exchange(port, rawhttp::get(path, bearer)).status;
    }

    ScriptedTranscription transcription;
    ScriptedSpeech speech;
    ScriptedCatalog catalog;
    ScriptedPlayback player;
    std::unique_ptr<DefaultsStore> store;
    std::unique_ptr<APIServerCoordinator> coordinator;
    quint16 port = 0;
};

TEST(APIServerConfigTest, UnreadableSettingsFallBackToTheDefaults)
{
    DefaultsStore store(QDir(wendle::test::scratchDir()).filePath("config.sqlite"));
    EXPECT_EQ(APIServerConfig::load(store), (APIServerConfig{true, 5111, false}));
    for (const qint64 port : {80LL, 1023LL, 65536LL, 70000LL, -1LL}) {
        store.setInteger("apiServerPort", port);
        EXPECT_EQ(APIServerConfig::load(store).port, 5111) << port;
    }
    store.setString("apiServerPort", "6000");
    EXPECT_EQ(APIServerConfig::load(store).port, 5111);
    store.setInteger("apiServerPort", 1024);
    EXPECT_EQ(APIServerConfig::load(store).port, 1024);
    store.setString("apiServerEnabled", "false");
    EXPECT_TRUE(APIServerConfig::load(store).enabled);
    APIServerConfig{false, 65535, true}.save(store);
    EXPECT_EQ(APIServerConfig::load(store), (APIServerConfig{false, 65535, true}));
}

TEST_F(APIServerCoordinatorTest, StartsThenReportsRunningAndIgnoresAnUnchangedApply)
{
    EXPECT_EQ(coordinator->statusMessage(), "Stopped");
    const QString running = QStringLiteral("Running on http://127.0.0.1:%1").arg(port);
    coordinator->applyConfig();
    // The listener opens on its own thread and may be ready already.
    EXPECT_TRUE(coordinator->statusMessage() == "Starting\u2026" || coordinator->statusMessage() == running)
        << coordinator->statusMessage().toStdString();
    ASSERT_TRUE(runsWith(running));
    EXPECT_TRUE(coordinator->isRunning());
    EXPECT_EQ(statusOf("/health"), 200);

    QSignalSpy changes(coordinator.get(), &APIServerCoordinator::statusMessageChanged);
    coordinator->applyConfig();
    coordinator->applyConfig();
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(statusOf("/health"), 200);
}

TEST_F(APIServerCoordinatorTest, LANSwitchDisableAndPortInUseWithRetry)
{
    coordinator->applyConfig();
    ASSERT_TRUE(runsWith(QStringLiteral("Running on http://127.0.0.1:%1").arg(port)));

    store->setBool("apiServerBindLAN", true);
    coordinator->applyConfig();
    ASSERT_TRUE(runsWith(QStringLiteral("Running on port %1 (loopback + LAN)").arg(port)));
    EXPECT_EQ(rawhttp::exchange(port, rawhttp::get("/health", {}, "192.168.7.7")).status, 200);

    store->setBool("apiServerEnabled", false);
    coordinator->applyConfig();
    EXPECT_EQ(coordinator->statusMessage(), "Stopped");
    EXPECT_FALSE(coordinator->isRunning());
    EXPECT_TRUE(waitUntil([&] { return !rawhttp::exchange(port, rawhttp::get("/health")).connected; }));

    // Another program holds the port: the page says so, and offers no
    // address, snippet or explorer that would reach that program. Applying
    // the same settings again once it is free starts the server.
    QTcpServer squatter;
    ASSERT_TRUE(squatter.listen(QHostAddress::LocalHost, port));
    store->setBool("apiServerEnabled", true);
    store->setBool("apiServerBindLAN", false);
    APIPageServices pageServices;
    pageServices.store = store.get();
    pageServices.coordinator = coordinator.get();
    pageServices.token = [] { return QtFuture::makeReadyFuture(QStringLiteral("tok_page")); };
    QList<QUrl> opened;
    pageServices.openURL = [&opened](const QUrl& url) { opened << url; };
    APISettingsModel page(pageServices);
    coordinator->applyConfig();
    ASSERT_TRUE(runsWith(QStringLiteral("Not running: port %1 is in use by another program.").arg(port)))
        << coordinator->statusMessage().toStdString();
    EXPECT_FALSE(coordinator->isRunning());
    EXPECT_TRUE(page.portInUse());
    EXPECT_EQ(page.statusMessage(), coordinator->statusMessage());
    EXPECT_TRUE(page.tokenKnown());
    EXPECT_TRUE(page.explorerURL().isEmpty());
    EXPECT_TRUE(page.connectSnippet().isEmpty());
    // In place of the snippet, why there is none and where to choose another port.
    EXPECT_EQ(page.agentInstruction(),
              QStringLiteral("Another program holds port %1, so no snippet is shown: it would connect your agent to "
                             "that program. Choose another port in the Port field above and press Return.")
                  .arg(port));
    page.openInBrowser();
    EXPECT_TRUE(opened.isEmpty());
    squatter.close();
    coordinator->applyConfig();
    EXPECT_TRUE(runsWith(QStringLiteral("Running on http://127.0.0.1:%1").arg(port)))
        << coordinator->statusMessage().toStdString();
    EXPECT_FALSE(page.portInUse());
    EXPECT_EQ(page.explorerURL().toString(), QStringLiteral("http://127.0.0.1:%1/docs#token=tok_page&appearance=dark").arg(port));
    EXPECT_TRUE(page.connectSnippet().contains(QStringLiteral("127.0.0.1:%1").arg(port)));
    EXPECT_EQ(page.agentInstruction(), "Run this once in your terminal:");
    page.openInBrowser();
    EXPECT_EQ(opened.size(), 1);
}

TEST_F(APIServerCoordinatorTest, TokenLivesInTheKeyringAndRegenerateRetiresTheOldOne)
{
    coordinator->applyConfig();
    ASSERT_TRUE(runsWith(QStringLiteral("Running on http://127.0.0.1:%1").arg(port)));
    EXPECT_EQ(APITokenStore::read(), std::nullopt);

    // The first token is made when a token is first needed, and stored
    // after the request is answered.
    EXPECT_EQ(statusOf("/v1/info", "guess"), 401);
    std::optional<QString> first;
    ASSERT_TRUE(waitUntil([&] { return (first = APITokenStore::read()).has_value(); }));
    EXPECT_EQ(first->size(), 43);
    EXPECT_TRUE(QRegularExpression("^[A-Za-z0-9_-]{43}$").match(*first).hasMatch()) << first->toStdString();
    EXPECT_EQ(statusOf("/v1/info", *first), 200);

    // The new token is checked at once and stored after.
    const QString second = APIBearerToken::shared().regenerate();
    EXPECT_NE(second, *first);
    EXPECT_EQ(statusOf("/v1/info", *first), 401);
    EXPECT_EQ(statusOf("/v1/info", second), 200);
    EXPECT_TRUE(waitUntil([&] { return APITokenStore::read() == second; }));

    // The docs page (never with the token) and the explorer script; the
    // token is never logged.
    const rawhttp::Reply docs = rawhttp::exchange(port, rawhttp::get("/docs"));
    EXPECT_EQ(docs.status, 200);
    EXPECT_FALSE(docs.body.contains(second.toUtf8()));
    EXPECT_EQ(rawhttp::exchange(port, rawhttp::get("/docs/scalar.js")).body, "/* explorer */");
    const QString log = WendleLog::tail(1 << 20).value_or(QString());
    EXPECT_FALSE(log.contains(*first));
    EXPECT_FALSE(log.contains(second));

    // An empty stored token counts as none: a new one is made (by a
    // process that has not read the token yet).
    APITokenStore::write(QString());
    APIBearerToken restarted;
    const QString third = restarted.current();
    EXPECT_EQ(third.size(), 43);
    EXPECT_TRUE(waitUntil([&] { return APITokenStore::read() == third; }));
}

// The first request of a fresh installation asks for the token from a
// worker while the API page, opening on the application's thread, asks too.
// The keychain is reached on the application's thread only; neither side
// may wait for the other forever, and both must end up with the one token
// that is stored.
TEST_F(APIServerCoordinatorTest, AWorkerAndThePageAskingTogetherGetOneTokenWithoutAFreeze)
{
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        APITokenStore::remove();
        APIBearerToken fresh;
        QFuture<QString> worker = QtConcurrent::run([&fresh] { return fresh.current(); });
        if (round % 2 == 1)
            QThread::msleep(20);  // the worker's request already queued
        const QString page = fresh.current();
        ASSERT_TRUE(waitUntil([&] { return worker.isFinished(); }, std::chrono::seconds(40)))
            << "the worker never got its token";
        EXPECT_EQ(page.size(), 43);
        EXPECT_EQ(worker.result(), page);
        EXPECT_TRUE(waitUntil([&] { return APITokenStore::read() == page; }));
        // Known from now on, without the keychain.
        EXPECT_EQ(fresh.cached(), page);
        const QString renewed = fresh.regenerate();
        EXPECT_NE(renewed, page);
        EXPECT_EQ(QtConcurrent::run([&fresh] { return fresh.current(); }).result(), renewed);
        // Stored before the next round removes it.
        EXPECT_TRUE(waitUntil([&] { return APITokenStore::read() == renewed; }));
    }
}

}  // namespace

namespace {

// Speech saved for agents in an earlier run is removed when the API is set
// up again, and what this run saved is removed when the app quits.
TEST(APIServerCoordinatorSweepTest, SpeechSavedForAgentsDoesNotOutliveTheApp)
{
    const QDir runtime(Paths::privateRuntimeDirectory());
    const auto plant = [&](const QString& name) {
        QFile file(runtime.filePath(name));
        file.open(QIODevice::WriteOnly);
        file.write("audio");
    };
    plant("wendle-speech-from-last-run.wav");
    plant("unrelated.txt");
    ScriptedTranscription transcription;
    ScriptedSpeech speech;
    ScriptedCatalog catalog;
    ScriptedPlayback player;
    DefaultsStore store(QDir(wendle::test::scratchDir()).filePath("sweep.sqlite"));
    APIServerCoordinator::Dependencies deps;
    deps.store = &store;
    deps.services = APIServiceSet{&transcription, &speech, &catalog, &player};
    deps.token = &APIBearerToken::shared();
    APIServerCoordinator coordinator(std::move(deps));
    EXPECT_EQ(runtime.entryList(QDir::Files), QStringList{"unrelated.txt"});

    plant("wendle-speech-this-run.m4a");
    // What quitting announces, without ending the test.
    QMetaObject::invokeMethod(qApp, "aboutToQuit", Qt::DirectConnection);
    EXPECT_TRUE(waitUntil([&] { return runtime.entryList(QDir::Files) == QStringList{"unrelated.txt"}; }));
}

}  // namespace
