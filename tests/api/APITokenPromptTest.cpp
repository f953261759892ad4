// The API token on a desktop whose keyring has no login collection and whose
// prompter is on the display: storing anything there makes the keyring ask
// for a password for a new keyring, in a window of its own, and wait for the
// user. A launch must raise no such prompt, the token must answer at once,
// and a store the user asks for says that it waits and then what the keyring
// finally answered, however late.
#include "api/APITokenStore.h"
#include "api/ui/APISettingsModel.h"

#include "app/DefaultsStore.h"
#include "app/Keychain.h"
#include "base/WendleLog.h"
#include "support/KeyringPrompt.h"
#include "support/TestSupport.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

using wendle::test::KeyringPrompt;
using wendle::test::waitUntil;

const QString waiting = QStringLiteral("Waiting for the keyring: it is asking for a password in a window of its own. "
                                       "Answer it there to keep this token; the token works meanwhile.");

class APITokenPrompt : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(Keychain::backend(), Keychain::KeychainBackend::secretService);
        ASSERT_FALSE(KeyringPrompt::showing());
        store = std::make_unique<DefaultsStore>(QDir(wendle::test::scratchDir()).filePath("defaults.sqlite"));
        services.store = store.get();
        services.token = [this] { return token.known(); };
        services.regenerateToken = [this] { return token.regenerate(); };
        services.tokenKeeping = [this] { return token.keeping(); };
        services.keepToken = [this] { token.keep(); };
    }

    // The page's notice once it stops changing to `expected`.
    ::testing::AssertionResult noticeBecomes(const APISettingsModel& page, const QString& expected,
                                             std::chrono::seconds limit = std::chrono::seconds(60))
    {
        if (waitUntil([&] { return page.tokenNotice() == expected; }, limit))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the page says: \"" << page.tokenNotice().toStdString() << "\"";
    }

    static bool writeTimedOut()
    {
        return WendleLog::tail(1 << 20)
            .value_or(QString())
            .contains(QStringLiteral("Keychain: the Secret Service did not answer a write"));
    }

    std::unique_ptr<DefaultsStore> store;
    APIBearerToken token;
    APIPageServices services;
};

// A keyring write here waits on its prompt for the whole time-out, set far
// beyond this test's wait: a token that depends on one is not known in time.
TEST_F(APITokenPrompt, ALaunchRaisesNoPromptAndTheTokenIsKnownAtOnce)
{
    Keychain::setSecretServiceTimeout(300000);
    QFuture<QString> known = token.known();
    ASSERT_TRUE(waitUntil([&] { return known.isFinished(); }, std::chrono::seconds(20)))
        << "the token waited on the keyring's prompt";
    EXPECT_EQ(known.result().size(), 43);
    EXPECT_FALSE(KeyringPrompt::showing()) << "the launch made the keyring prompt";
    QFuture<APITokenKeeping> keeping = token.keeping();
    ASSERT_TRUE(keeping.isFinished());
    EXPECT_EQ(keeping.result().state, APITokenKeeping::State::sessionOnly);

    APISettingsModel page(services);
    ASSERT_TRUE(waitUntil([&] { return page.tokenKnown(); }));
    EXPECT_EQ(page.token(), known.result());
    EXPECT_TRUE(page.tokenKeepOffered());
    EXPECT_TRUE(page.tokenNotice().startsWith("This token lasts until Wendle quits")) << page.tokenNotice().toStdString();
    EXPECT_EQ(APITokenStore::lookUp().token, std::nullopt);
    EXPECT_FALSE(KeyringPrompt::showing());
}

// Kept on request: the keyring prompts, the page says it waits for the answer
// and where to give it, past the keychain's time-out, while the token goes on
// working; the user answers late, and what the keyring then answers replaces
// the notice.
struct LateAnswer {
    const char* name;
    bool create;
    bool kept;
};

class APITokenLateAnswer : public APITokenPrompt, public ::testing::WithParamInterface<LateAnswer> {};

TEST_P(APITokenLateAnswer, ThePageSaysItWaitsAndThenWhatTheKeyringAnswered)
{
    Keychain::setSecretServiceTimeout(2000);
    APISettingsModel page(services);
    ASSERT_TRUE(waitUntil([&] { return page.tokenKnown(); }));
    const QString made = page.token();
    ASSERT_TRUE(page.tokenKeepOffered());

    page.keepToken();
    ASSERT_TRUE(KeyringPrompt::waitShown()) << "keeping the token raised no prompt";
    EXPECT_TRUE(noticeBecomes(page, waiting));
    EXPECT_FALSE(page.tokenKeepOffered());
    // Nobody answers for longer than the keychain waits for a write.
    ASSERT_TRUE(waitUntil(&APITokenPrompt::writeTimedOut, std::chrono::seconds(60)));
    EXPECT_EQ(page.tokenNotice(), waiting) << "the page gave up while the prompt still waits";
    EXPECT_FALSE(token.keeping().isFinished());
    QFuture<QString> known = token.known();
    ASSERT_TRUE(known.isFinished());
    EXPECT_EQ(known.result(), made);

    if (GetParam().create)
        ASSERT_TRUE(KeyringPrompt::createKeyring(QStringLiteral("late")));
    else
        ASSERT_TRUE(KeyringPrompt::cancel());

    if (GetParam().kept) {
        EXPECT_TRUE(noticeBecomes(page, QString()));
        EXPECT_FALSE(page.tokenKeepOffered());
        EXPECT_EQ(APITokenStore::lookUp().token, made);
        // Kept, a regenerated token is kept as well.
        page.regenerateToken();
        EXPECT_TRUE(waitUntil([&] { return APITokenStore::lookUp().token == page.token(); }));
        EXPECT_TRUE(noticeBecomes(page, QString()));
    } else {
        EXPECT_TRUE(waitUntil([&] { return page.tokenNotice().startsWith("Not saved: "); }, std::chrono::seconds(60)))
            << page.tokenNotice().toStdString();
        EXPECT_TRUE(page.tokenKeepOffered());
        EXPECT_EQ(APITokenStore::lookUp().token, std::nullopt);
    }
    EXPECT_EQ(token.current(), page.token());
}

INSTANTIATE_TEST_SUITE_P(Answers, APITokenLateAnswer,
                         ::testing::Values(LateAnswer{"KeyringCreated", true, true},
                                           LateAnswer{"Cancelled", false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
