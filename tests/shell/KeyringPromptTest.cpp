// API keys typed on a desktop whose keyring has no login collection and whose
// prompter is on the display: saving one makes the keyring ask for a
// password for a new keyring in a window of its own and wait for the user.
// The key works at once, the field says the keyring is asking and where to
// answer, and then what it answered, however late.

#include "../app/ScriptedModelManager.h"
#include "../ui/settings/SettingsFixture.h"
#include "app/Keychain.h"
#include "app/ProviderCredentialStore.h"
#include "base/WendleLog.h"
#include "support/KeyringPrompt.h"
#include "ui/settings/CloudSpeechSettingsModel.h"

#include <gtest/gtest.h>

namespace {

using wendle::test::KeyringPrompt;
using wendle::test::waitUntil;

const QString waiting = QStringLiteral(
    "Waiting for the keyring: it is asking for a password in a window of its own. Answer it there to keep this key; "
    "Wendle uses it meanwhile.");
const QString typed = QStringLiteral("sk-typed-while-the-keyring-asks");

struct Answer {
    const char* name;
    bool create;  // the keyring is created; else the prompt is cancelled
};

class KeyringPromptForKeys : public SettingsFixture, public ::testing::WithParamInterface<Answer> {
protected:
    void SetUp() override
    {
        ASSERT_EQ(Keychain::backend(), Keychain::KeychainBackend::secretService);
        ASSERT_FALSE(KeyringPrompt::showing());
        AppStateServices appServices;
        appServices.modelManager = &models;
        makeState(std::move(appServices));
        services.keys = &ProviderCredentialStore::backend();
    }

    static bool writeTimedOut()
    {
        return WendleLog::tail(1 << 20)
            .value_or(QString())
            .contains(QStringLiteral("Keychain: the Secret Service did not answer a write"));
    }

    wendle::test::ScriptedModelManager models;
    SettingsServices services;
};

// A key typed and "Use Cloud Model" pressed while the keyring's prompt waits:
// the field says so from the start, the key is every reader's at once, and the
// model is used without waiting for the keyring. The prompt stays open past
// the keychain's time-out; what the user then answers replaces the notice.
TEST_P(KeyringPromptForKeys, TheKeyWorksWhileThePromptWaitsAndItsAnswerIsShown)
{
    Keychain::setSecretServiceTimeout(3000);
    CloudSpeechSettingsModel card(*state, services);
    ASSERT_TRUE(waitUntil([&] { return !card.isReadingKey(); }));
    card.editKey(typed);
    card.useCloudModel();
    ASSERT_TRUE(KeyringPrompt::waitShown()) << "saving the key raised no prompt";
    EXPECT_TRUE(waitUntil([&] { return card.keyNotice() == waiting; })) << card.keyNotice().toStdString();
    EXPECT_EQ(ProviderCredentialStore::loadKey(CanonicalProvider::openai), typed);
    EXPECT_TRUE(waitUntil([&] { return card.active() && !card.loading(); }))
        << "Use Cloud Model waited on the keyring";
    EXPECT_TRUE(KeyringPrompt::showing());

    ASSERT_TRUE(waitUntil(&KeyringPromptForKeys::writeTimedOut, std::chrono::seconds(60)));
    EXPECT_EQ(card.keyNotice(), waiting) << "the field gave up while the prompt still waits";
    // The card shown again says the same.
    {
        CloudSpeechSettingsModel again(*state, services);
        ASSERT_TRUE(waitUntil([&] { return !again.isReadingKey(); }, std::chrono::seconds(60)));
        EXPECT_EQ(again.apiKey(), typed);
        EXPECT_TRUE(waitUntil([&] { return again.keyNotice() == waiting; })) << again.keyNotice().toStdString();
    }

    if (GetParam().create) {
        ASSERT_TRUE(KeyringPrompt::createKeyring(QStringLiteral("late")));
        EXPECT_TRUE(waitUntil([&] { return card.keyNotice().isEmpty(); }, std::chrono::seconds(60)))
            << card.keyNotice().toStdString();
        EXPECT_EQ(LiveUnifiedKeyStore().load(CanonicalProvider::openai), typed);
    } else {
        ASSERT_TRUE(KeyringPrompt::cancel());
        EXPECT_TRUE(waitUntil([&] { return card.keyNotice().startsWith("Not saved: "); }, std::chrono::seconds(60)))
            << card.keyNotice().toStdString();
        EXPECT_EQ(LiveUnifiedKeyStore().load(CanonicalProvider::openai), std::nullopt);
    }
    // Either way the key serves this session.
    EXPECT_EQ(ProviderCredentialStore::loadKey(CanonicalProvider::openai), typed);
}

INSTANTIATE_TEST_SUITE_P(Answers, KeyringPromptForKeys,
                         ::testing::Values(Answer{"KeyringCreated", true}, Answer{"Cancelled", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
