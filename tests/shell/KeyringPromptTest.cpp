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
#include "ui/settings/KeyField.h"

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

// A settings page over the real keyring with its prompter on the display.
class KeyringPromptFixture : public SettingsFixture {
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

    static bool logSays(const QString& text)
    {
        return WendleLog::tail(1 << 20).value_or(QString()).contains(text);
    }

    static bool writeTimedOut() { return logSays(QStringLiteral("Keychain: the Secret Service did not answer a write")); }

    wendle::test::ScriptedModelManager models;
    SettingsServices services;
};

class KeyringPromptForKeys : public KeyringPromptFixture, public ::testing::WithParamInterface<Answer> {};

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

// What the user does while the first save still waits on the prompt, what
// the prompt is then answered, and what must be left: in the keyring, and
// for every reader until Wendle quits.
struct LaterWord {
    const char* name;
    const char* typed;  // typed over the first key; empty clears the field
    bool create;        // the keyring is created; else the prompt is cancelled
    const char* stored;  // in the keyring afterwards; empty for none
    const char* used;    // what readers get afterwards; empty for none
};

std::optional<QString> noneIfEmpty(const char* text)
{
    return *text ? std::optional<QString>(QString::fromUtf8(text)) : std::nullopt;
}

class LaterWordForKeys : public KeyringPromptFixture, public ::testing::WithParamInterface<LaterWord> {};

// A key typed while the keyring has no login collection waits on the prompt
// past the keychain's time-out; the user then clears the field or types a
// newer key, and only later answers the prompt. The first key's late answer
// must not bring it back: not in the keyring, not for this session's readers.
TEST_P(LaterWordForKeys, TheFirstSavesLateAnswerLeavesTheLastWordStanding)
{
    const LaterWord word = GetParam();
    Keychain::setSecretServiceTimeout(3000);
    CloudSpeechSettingsModel card(*state, services);
    ASSERT_TRUE(waitUntil([&] { return !card.isReadingKey(); }));
    card.editKey(typed);
    ASSERT_TRUE(KeyringPrompt::waitShown()) << "saving the key raised no prompt";
    ASSERT_TRUE(waitUntil(&LaterWordForKeys::writeTimedOut, std::chrono::seconds(60)));

    card.editKey(QString::fromUtf8(word.typed));
    EXPECT_TRUE(waitUntil([&] { return ProviderCredentialStore::loadKey(CanonicalProvider::openai)
                                       == noneIfEmpty(word.typed); }, std::chrono::seconds(60)))
        << "the later word did not reach the readers";
    // The card saved it (a pause after the last keystroke) before the prompt is answered.
    KeyField::waitForKeyringCalls();
    ASSERT_TRUE(KeyringPrompt::showing());

    if (word.create)
        ASSERT_TRUE(KeyringPrompt::createKeyring(QStringLiteral("late")));
    else
        ASSERT_TRUE(KeyringPrompt::cancel());
    ASSERT_TRUE(waitUntil([] { return logSays(QStringLiteral("Keychain: a write that waited on the keyring ended")); },
                          std::chrono::seconds(60)));
    // The keyring read first: it runs behind whatever the late answer did on
    // the keychain's thread.
    const auto settled = [&] {
        return LiveUnifiedKeyStore().load(CanonicalProvider::openai) == noneIfEmpty(word.stored)
               && ProviderCredentialStore::loadKey(CanonicalProvider::openai) == noneIfEmpty(word.used)
               && !ProviderCredentialStore::backend().saveWaiting(CanonicalProvider::openai);
    };
    EXPECT_TRUE(waitUntil(settled, std::chrono::seconds(60)))
        << "the keyring holds " << LiveUnifiedKeyStore().load(CanonicalProvider::openai).value_or("(none)").toStdString()
        << ", readers get "
        << ProviderCredentialStore::loadKey(CanonicalProvider::openai).value_or("(none)").toStdString();
    // A card shown now shows the last word too.
    CloudSpeechSettingsModel again(*state, services);
    ASSERT_TRUE(waitUntil([&] { return !again.isReadingKey(); }, std::chrono::seconds(60)));
    EXPECT_EQ(again.apiKey(), QString::fromUtf8(word.used));
}

INSTANTIATE_TEST_SUITE_P(
    Words, LaterWordForKeys,
    ::testing::Values(LaterWord{"ClearedThenCreated", "", true, "", ""},
                      LaterWord{"ClearedThenCancelled", "", false, "", ""},
                      LaterWord{"NewerKeyThenCreated", "sk-newer-key", true, "sk-newer-key", "sk-newer-key"},
                      LaterWord{"NewerKeyThenCancelled", "sk-newer-key", false, "", "sk-newer-key"}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Answers, KeyringPromptForKeys,
                         ::testing::Values(Answer{"KeyringCreated", true}, Answer{"Cancelled", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
