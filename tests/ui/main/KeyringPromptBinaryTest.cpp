// The real wendle binary on a fresh account whose keyring has no login
// collection, with the keyring's prompter on the display: anything stored
// makes the keyring ask for a password for a new keyring in a window of its
// own. A launch raises no such prompt and the local API answers at once; the
// API page says the token lasts for the session and keeps it when asked, says
// it waits while the prompt is open, and then says what the keyring answered,
// however late the user answers.
#include "BinaryApp.h"
#include "UserStates.h"

#include "app/DefaultsStore.h"
#include "support/rawhttp/RawHttpClient.h"
#include "support/KeyringPrompt.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QTcpServer>

#include <gtest/gtest.h>

namespace {

using wendle::test::KeyringPrompt;
using wendle::test::waitUntil;

const QString kSessionOnly = QStringLiteral("This token lasts until Wendle quits");
const QString kWaiting = QStringLiteral("Waiting for the keyring: it is asking for a password");
// Longer than the keychain waits on a write before it counts as unanswered.
constexpr std::chrono::seconds kBeyondKeychainTimeOut{40};

class KeyringPromptBinary : public ::testing::Test, protected BinaryApp {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(KeyringPrompt::showing());
        userstates::writeFreshStore(QStringLiteral(WENDLE_VERSION));
        userstates::addLocalModel();
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
        probe.close();
        DefaultsStore(QDir(userstates::dataFolder()).filePath("defaults.sqlite3")).setInteger("apiServerPort", port);
    }
    void TearDown() override { stop(); }

    // A /v1 request's status; 0 when the server did not answer in time.
    int statusWith(const QString& token) const
    {
        return rawhttp::exchangeHere(port, {rawhttp::get(QStringLiteral("/v1/info"), token)},
                                     std::chrono::milliseconds(0), std::chrono::seconds(20))
            .status;
    }

    bool labelShows(const QString& start) const
    {
        for (const AtspiTree::Node& node : all("label", {}))
            if (node.name.startsWith(start))
                return true;
        return false;
    }

    // Launched and on the API page, which says the token lasts for the session.
    void launchToTheAPIPage()
    {
        ASSERT_TRUE(launch("push button", "Settings")) << output().toStdString();
        ASSERT_TRUE(waitUntil([&] { return rawhttp::exchangeHere(port, {rawhttp::get("/health")},
                                                                 std::chrono::milliseconds(0), std::chrono::seconds(5))
                                               .status
                                           == 200; },
                              std::chrono::seconds(60)));
        // Checking a request needs the token: it is known without a prompt.
        EXPECT_EQ(statusWith(QStringLiteral("guess")), 401);
        EXPECT_FALSE(KeyringPrompt::showing()) << "the launch made the keyring prompt";
        ASSERT_TRUE(clickUntil("push button", "API", [&] { return find("push button", "Regenerate").has_value(); }))
            << dump().toStdString();
        ASSERT_TRUE(waitUntil([&] { return labelShows(kSessionOnly); }, std::chrono::seconds(30)))
            << dump().toStdString();
        EXPECT_FALSE(KeyringPrompt::showing());
    }

    // "Keep in Keyring" pressed: the keyring prompts, and the page says so
    // for as long as nobody answers, past the keychain's time-out, while the
    // API goes on answering.
    void keepAndLeaveThePromptOpen()
    {
        // The button goes once pressed; the prompter takes a moment to start.
        ASSERT_TRUE(clickUntil("push button", "Keep in Keyring", [&] {
            return KeyringPrompt::showing() || !find("push button", "Keep in Keyring");
        })) << dump().toStdString();
        ASSERT_TRUE(KeyringPrompt::waitShown()) << "keeping the token raised no prompt";
        ASSERT_TRUE(waitUntil([&] { return labelShows(kWaiting); }, std::chrono::seconds(30))) << dump().toStdString();
        EXPECT_EQ(statusWith(QStringLiteral("guess")), 401);
        EXPECT_FALSE(waitUntil([&] { return !labelShows(kWaiting) || !KeyringPrompt::showing(); },
                               kBeyondKeychainTimeOut))
            << "the page stopped saying it waits while the prompt is still open:\n"
            << dump().toStdString();
        EXPECT_EQ(statusWith(QStringLiteral("guess")), 401);
    }

    quint16 port = 0;
};

TEST_F(KeyringPromptBinary, NobodyAnswersThePrompt)
{
    launchToTheAPIPage();
    keepAndLeaveThePromptOpen();
    EXPECT_TRUE(find("push button", "Regenerate").has_value());
}

TEST_F(KeyringPromptBinary, TheKeyringIsCreatedLateAndKeepsTheToken)
{
    launchToTheAPIPage();
    keepAndLeaveThePromptOpen();
    ASSERT_TRUE(KeyringPrompt::createKeyring(QStringLiteral("late")));
    EXPECT_TRUE(waitUntil([&] { return !labelShows(kWaiting) && !labelShows(kSessionOnly)
                                       && !labelShows(QStringLiteral("Not saved")); },
                          std::chrono::seconds(60)))
        << dump().toStdString();
    EXPECT_FALSE(find("push button", "Keep in Keyring").has_value());
    // The keychain keeps the token's bytes Base64-encoded in the item's secret.
    const QString stored = QString::fromLatin1(QByteArray::fromBase64(
        run("secret-tool", {"lookup", "server", "com.wendle.apiserver", "user", "bearer"}).trimmed().toLatin1()));
    ASSERT_EQ(stored.size(), 43) << stored.toStdString();
    EXPECT_EQ(statusWith(stored), 200);
}

TEST_F(KeyringPromptBinary, ThePromptIsCancelledLate)
{
    launchToTheAPIPage();
    keepAndLeaveThePromptOpen();
    ASSERT_TRUE(KeyringPrompt::cancel());
    EXPECT_TRUE(waitUntil([&] { return labelShows(QStringLiteral("Not saved: ")) && !labelShows(kWaiting); },
                          std::chrono::seconds(60)))
        << dump().toStdString();
    EXPECT_TRUE(find("push button", "Keep in Keyring").has_value());
    EXPECT_EQ(run("secret-tool", {"lookup", "server", "com.wendle.apiserver", "user", "bearer"}), QString());
}

}  // namespace
