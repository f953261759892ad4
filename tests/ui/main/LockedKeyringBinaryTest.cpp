// The real wendle binary at a login that left the keyring locked: the API
// token is kept in a password keyring that nothing unlocked, and the
// keyring's prompter is on the display. Requests that carry a token are
// answered at once with a reply a client can act on; the keyring's unlock
// prompt shows at most once unasked, and after a cancel only when the user
// asks for it on the API page, which says the keyring is locked.
#include "BinaryApp.h"
#include "UserStates.h"

#include "api/APITokenStore.h"
#include "app/DefaultsStore.h"
#include "support/KeyringPrompt.h"
#include "support/LockedKeyring.h"
#include "support/TestSupport.h"
#include "support/rawhttp/RawHttpClient.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using wendle::test::KeyringPrompt;
using wendle::test::KeyringPromptWatch;
using wendle::test::waitUntil;
namespace LockedKeyring = wendle::test::LockedKeyring;

const QString kStoredToken = QStringLiteral("token-kept-in-the-locked-keyring");
const QString kLockedNotice = QStringLiteral("The keyring is locked");

QJsonObject errorOf(const rawhttp::Reply& reply)
{
    return QJsonDocument::fromJson(reply.body).object().value(QStringLiteral("error")).toObject();
}

class LockedKeyringBinary : public ::testing::Test, protected BinaryApp {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(KeyringPrompt::showing());
        userstates::writeFreshStore(QStringLiteral(WENDLE_VERSION));
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
        probe.close();
        DefaultsStore(QDir(userstates::dataFolder()).filePath("defaults.sqlite3")).setInteger("apiServerPort", port);
        // Kept in the keyring at an earlier launch, which then locked.
        ASSERT_TRUE(APITokenStore::write(kStoredToken));
        ASSERT_TRUE(LockedKeyring::lock());
    }
    void TearDown() override { stop(); }

    // A request's reply, and how long it took in ms (recorded, never judged).
    rawhttp::Reply send(const char* what, const QByteArray& request)
    {
        QElapsedTimer clock;
        clock.start();
        // Well past the 15 s the server gives a request to arrive whole.
        rawhttp::Reply reply = rawhttp::exchangeHere(port, {request}, 0ms, 60s);
        RecordProperty(std::string(what) + " (ms)", std::to_string(clock.elapsed()));
        return reply;
    }

    int statusWith(const QString& token) { return send("status check", rawhttp::get("/v1/info", token)).status; }

    bool launchWithTheAPI()
    {
        if (!launch("push button", "Home"))
            return false;
        return waitUntil([&] { return rawhttp::exchangeHere(port, {rawhttp::get("/health")}, 0ms, 5s).status == 200; },
                         60s);
    }

    bool labelStarts(const QString& start) const
    {
        for (const AtspiTree::Node& node : all("label", {}))
            if (node.name.startsWith(start))
                return true;
        return false;
    }

    // What the token row shows: the token, or why there is none.
    QString tokenRow() const
    {
        const auto row = find("label", "Token");
        return row ? row->description : QString();
    }

    quint16 port = 0;
};

// Requests while nobody answers the unlock prompt: one that carries a token,
// the right one or not, is answered 503 with Retry-After and the reason,
// never held until the request deadline; one without a token is refused as
// ever. Once the user unlocks the keyring, the stored token works.
TEST_F(LockedKeyringBinary, RequestsAreAnsweredAtOnceWhileTheKeyringIsLockedAndTheTokenWorksOnceUnlocked)
{
    ASSERT_TRUE(launchWithTheAPI()) << output().toStdString();

    struct Case {
        const char* what;
        QByteArray request;
        int status;
        const char* code;
    };
    const std::vector<Case> cases{
        {"stored token", rawhttp::get("/v1/models", kStoredToken), 503, "keyring_locked"},
        {"another token", rawhttp::get("/v1/info", QStringLiteral("not-the-token")), 503, "keyring_locked"},
        {"MCP with the token", rawhttp::post("/mcp", kStoredToken, "application/json",
                                             R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})"),
         503, "keyring_locked"},
        {"no token", rawhttp::get("/v1/models"), 401, "unauthorized"},
    };
    // Twice over: a later request finds the keyring as locked as the first did.
    for (int round = 0; round < 2; ++round) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", round " + std::to_string(round));
            const rawhttp::Reply reply = send(c.what, c.request);
            EXPECT_EQ(reply.status, c.status) << reply.body.toStdString();
            EXPECT_EQ(errorOf(reply).value("code").toString(), QLatin1String(c.code)) << reply.body.toStdString();
            if (c.status == 503) {
                bool whole = false;
                EXPECT_GT(reply.headers.value("retry-after").toInt(&whole), 0) << "Retry-After is missing";
                EXPECT_TRUE(whole);
                EXPECT_TRUE(errorOf(reply).value("message").toString().contains("locked")) << reply.body.toStdString();
            }
        }
    }

    // The user answers the launch's unlock prompt.
    ASSERT_TRUE(KeyringPrompt::waitShown()) << "nothing asked the keyring to unlock";
    ASSERT_TRUE(KeyringPrompt::unlock(QStringLiteral("test")));
    EXPECT_TRUE(waitUntil([&] { return statusWith(kStoredToken) == 200; }, 60s));
    EXPECT_EQ(statusWith(QStringLiteral("not-the-token")), 401);
}

// The launch's prompt is cancelled: requests and visits to the API page for
// a while raise no other (one that came would be cancelled too, as the user
// did), and the page says the keyring is locked with a button to unlock it;
// pressing that prompts, and the password unlocks it.
TEST_F(LockedKeyringBinary, ACancelledUnlockPromptStaysAwayUntilTheUserAsks)
{
    KeyringPromptWatch prompts;
    ASSERT_TRUE(launchWithTheAPI()) << output().toStdString();
    // A request that needs the token makes the app read the keyring.
    statusWith(kStoredToken);
    ASSERT_TRUE(KeyringPrompt::waitShown()) << "nothing asked the keyring to unlock";
    ASSERT_TRUE(KeyringPrompt::cancel());

    // Some 25 s of requests with the token, from a client of their own, and
    // visits to the API page.
    std::atomic<bool> visiting{true};
    std::vector<int> statuses;
    std::thread client([&] {
        while (visiting.load()) {
            statuses.push_back(rawhttp::exchangeHere(port, {rawhttp::get("/v1/models", kStoredToken)}, 0ms, 60s).status);
            std::this_thread::sleep_for(1s);
        }
    });
    QElapsedTimer clock;
    clock.start();
    for (int visit = 0; clock.elapsed() < 25000; ++visit) {
        // A user who declined the prompt declines it again, should it come back.
        if (KeyringPrompt::showing())
            KeyringPrompt::cancel();
        if (visit % 2 == 0)
            clickUntil("push button", "API", [&] { return find("push button", "Regenerate").has_value(); });
        else
            clickUntil("push button", "Home", [] { return true; });
        std::this_thread::sleep_for(1s);
    }
    visiting = false;
    client.join();
    RecordProperty("requests with the token over 25 s", int(statuses.size()));
    EXPECT_FALSE(statuses.empty());
    for (const int status : statuses)
        EXPECT_EQ(status, 503);
    EXPECT_EQ(prompts.count(), 1) << "the unlock prompt came back unasked";
    RecordProperty("unlock prompts over 25 s after a cancel", prompts.count());

    ASSERT_TRUE(clickUntil("push button", "API", [&] { return find("push button", "Regenerate").has_value(); }))
        << dump().toStdString();
    EXPECT_TRUE(waitUntil([&] { return labelStarts(kLockedNotice); }, 30s)) << dump().toStdString();
    EXPECT_EQ(tokenRow(), "Keyring locked");
    EXPECT_FALSE(KeyringPrompt::showing());
    EXPECT_EQ(prompts.count(), 1);

    ASSERT_TRUE(clickUntil("push button", "Unlock keyring", [] { return KeyringPrompt::showing(); }))
        << dump().toStdString();
    EXPECT_TRUE(waitUntil([&] { return prompts.count() == 2; })) << prompts.count() << " prompts";
    ASSERT_TRUE(KeyringPrompt::unlock(QStringLiteral("test")));
    EXPECT_TRUE(waitUntil([&] { return tokenRow() == kStoredToken; }, 60s)) << dump().toStdString();
    EXPECT_FALSE(labelStarts(kLockedNotice));
    EXPECT_EQ(statusWith(kStoredToken), 200);
    EXPECT_EQ(APITokenStore::read(), kStoredToken) << "the stored token was replaced";
}

}  // namespace
