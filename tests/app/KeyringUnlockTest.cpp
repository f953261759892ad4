// Reads of a keyring left locked at login: a real gnome-keyring whose
// password keyring is locked, with its prompter on the test's display. A
// read answers at once without reading; the keyring's unlock prompt shows
// once unasked, and after a cancel only when the user asks for it.
#include "app/Keychain.h"
#include "app/KeyringUnlock.h"
#include "app/ProviderCredentialStore.h"
#include "support/KeyringPrompt.h"
#include "support/LockedKeyring.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using wendle::test::KeyringPrompt;
using wendle::test::KeyringPromptWatch;
using wendle::test::waitUntil;
namespace LockedKeyring = wendle::test::LockedKeyring;

struct Item {
    const char* what;
    QString service;
    QString account;
};

const std::vector<Item> items{
    {"stored provider key", QStringLiteral("com.wendle.providers"), QStringLiteral("groq-api-key")},
    {"item never stored", QStringLiteral("com.wendle.providers"), QStringLiteral("cartesia-api-key")},
};

Keychain::Status read(const Item& item, std::optional<QByteArray>* data)
{
    return Keychain::copyMatching({{Keychain::Attribute::itemClass, Keychain::Value::genericPassword},
                                   {Keychain::Attribute::service, item.service},
                                   {Keychain::Attribute::account, item.account},
                                   {Keychain::Attribute::returnData, true}},
                                  data);
}

// Every item, read a few times over, is left unread: the keyring keeps it locked.
void expectAllUnread()
{
    for (int round = 0; round < 3; ++round) {
        for (const Item& item : items) {
            SCOPED_TRACE(item.what);
            std::optional<QByteArray> data;
            EXPECT_EQ(read(item, &data), Keychain::StatusCode::interactionNotAllowed);
            EXPECT_FALSE(data.has_value());
        }
    }
}

TEST(LockedKeyringReads, AnswerAtOnceAndOnlyTheUserBringsThePromptBackAfterACancel)
{
    ASSERT_EQ(Keychain::backend(), Keychain::KeychainBackend::secretService);
    ASSERT_TRUE(LiveUnifiedKeyStore().save(QStringLiteral("gk-locked"), CanonicalProvider::groq));
    ASSERT_TRUE(LockedKeyring::lock());
    KeyringUnlock& unlock = KeyringUnlock::shared();
    int unlocked = 0;
    QObject::connect(&unlock, &KeyringUnlock::unlocked, [&] { ++unlocked; });
    KeyringPromptWatch prompts;

    expectAllUnread();
    ASSERT_TRUE(KeyringPrompt::waitShown()) << "no read asked the keyring to unlock";
    EXPECT_TRUE(waitUntil([&] { return unlock.state() == KeyringUnlock::State::prompting; }));
    // Reads while the prompt waits raise no other.
    expectAllUnread();
    ASSERT_TRUE(KeyringPrompt::cancel());
    EXPECT_TRUE(waitUntil([&] { return unlock.state() == KeyringUnlock::State::cancelled; }));

    expectAllUnread();
    EXPECT_FALSE(KeyringPrompt::waitShown(5s)) << "a read brought the cancelled prompt back";
    EXPECT_EQ(prompts.count(), 1);
    EXPECT_TRUE(LockedKeyring::locked());
    EXPECT_EQ(unlocked, 0);

    unlock.request();
    ASSERT_TRUE(KeyringPrompt::waitShown()) << "the user's request showed no prompt";
    ASSERT_TRUE(KeyringPrompt::unlock(QStringLiteral("test")));
    EXPECT_TRUE(waitUntil([&] { return unlocked == 1; })) << "the unlock was not told";
    EXPECT_EQ(unlock.state(), KeyringUnlock::State::answering);
    EXPECT_TRUE(waitUntil([&] { return prompts.count() == 2; })) << prompts.count() << " prompts";

    std::optional<QByteArray> data;
    EXPECT_EQ(read(items[0], &data), Keychain::StatusCode::success);
    EXPECT_EQ(data, QByteArray("gk-locked"));
    EXPECT_EQ(read(items[1], &data), Keychain::StatusCode::itemNotFound);
}

}  // namespace
