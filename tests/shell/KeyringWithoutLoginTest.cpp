// A Secret Service with no default collection: a real gnome-keyring in the
// test's private D-Bus session on an account where nothing made a login
// keyring, and no display for the prompt that would create one. Nothing
// typed or made may look saved while the keyring keeps none of it.

#include "../ui/settings/SettingsFixture.h"
#include "api/APITokenStore.h"
#include "api/ui/APISettingsModel.h"
#include "app/Keychain.h"
#include "app/ProviderCredentialStore.h"
#include "app/ProviderKeyPresence.h"
#include "ui/settings/CloudSpeechSettingsModel.h"
#include "ui/settings/SummarizationSettingsModel.h"

#include <gtest/gtest.h>

namespace {

using wendle::test::waitUntil;

const QString noDefaultCollection = QStringLiteral(
    "the keyring has no default collection to keep it in (create a login keyring, for example in Passwords and Keys)");

class KeyringWithoutLogin : public SettingsFixture {
protected:
    void SetUp() override
    {
        ASSERT_EQ(Keychain::backend(), Keychain::KeychainBackend::secretService);
        makeState();
        services.keys = &ProviderCredentialStore::backend();
    }

    // A key typed into `Card`'s field: the field says it was not saved, why,
    // and for how long it holds; every reader of the key gets it meanwhile;
    // the card shown again says the same; the keyring holds nothing.
    template <typename Card>
    void typedKeyIsHeldAndSaidToBeUnsaved(CanonicalProvider provider, const QString& key)
    {
        {
            Card card(*state, services);
            ASSERT_TRUE(waitUntil([&] { return !card.isReadingKey(); }));
            card.editKey(key);
            // It may say first that the keyring asks for a password: here
            // its prompt fails at once, with no display to show on.
            ASSERT_TRUE(waitUntil([&] { return card.property("keyNotice").toString().startsWith("Not saved: "); },
                                  std::chrono::seconds(60)))
                << "the field never said the key was not saved";
            EXPECT_EQ(card.property("keyNotice").toString(),
                      QStringLiteral("Not saved: %1. Wendle uses this key only until it quits.").arg(noDefaultCollection));
        }
        EXPECT_EQ(ProviderCredentialStore::loadKey(provider), key);
        EXPECT_TRUE(waitUntil([&] { return ProviderKeyPresence::shared().has(provider) == true; }));

        Card again(*state, services);
        ASSERT_TRUE(waitUntil([&] { return !again.isReadingKey(); }));
        EXPECT_EQ(again.apiKey(), key);
        EXPECT_TRUE(waitUntil([&] { return !again.property("keyNotice").toString().isEmpty(); }));

        // What the next launch finds.
        EXPECT_EQ(LiveUnifiedKeyStore().load(provider), std::nullopt);
    }

    SettingsServices services;
};

TEST_F(KeyringWithoutLogin, AKeyTypedForSummariesIsUsedUntilQuitAndTheFieldSaysItWasNotSaved)
{
    typedKeyIsHeldAndSaidToBeUnsaved<SummarizationSettingsModel>(CanonicalProvider::openai, QStringLiteral("sk-summary"));
}

TEST_F(KeyringWithoutLogin, AKeyTypedForCloudSpeechIsUsedUntilQuitAndTheFieldSaysItWasNotSaved)
{
    typedKeyIsHeldAndSaidToBeUnsaved<CloudSpeechSettingsModel>(CanonicalProvider::openai, QStringLiteral("sk-speech"));
}

// The API token is made at every launch and kept by none: storing it would
// make the keyring ask for a new keyring, so a launch stores nothing and the
// page says the token lasts for the session, offering to keep it. Kept on
// request, the keyring has nowhere to keep it, and the page says so, also for
// a token regenerated after that.
TEST_F(KeyringWithoutLogin, TheAPIPageSaysTheTokenChangesAtTheNextLaunch)
{
    const QString sessionOnly = QStringLiteral(
        "This token lasts until Wendle quits: the next launch makes a new one, and agents set up with it will need "
        "that. Keep it in the keyring to use it across launches (the keyring may ask for a password).");
    const QString notSaved = QStringLiteral("Not saved: %1. This token works only until Wendle quits; the token will "
                                            "change at the next launch, and agents set up with it will need the new "
                                            "one.")
                                 .arg(noDefaultCollection);
    QStringList launches;
    for (int launch = 0; launch < 2; ++launch) {
        APIBearerToken token;
        APIPageServices page;
        page.store = store.get();
        page.token = [&token] { return token.known(); };
        page.regenerateToken = [&token] { return token.regenerate(); };
        page.tokenKeeping = [&token] { return token.keeping(); };
        page.keepToken = [&token] { token.keep(); };
        APISettingsModel model(page);
        ASSERT_TRUE(waitUntil([&] { return model.tokenKnown(); }, std::chrono::seconds(60)));
        launches << model.token();
        ASSERT_TRUE(waitUntil([&] { return !model.property("tokenNotice").toString().isEmpty(); }));
        EXPECT_EQ(model.property("tokenNotice").toString(), sessionOnly);
        EXPECT_TRUE(model.tokenKeepOffered());

        model.keepToken();
        EXPECT_TRUE(waitUntil([&] { return model.property("tokenNotice").toString() == notSaved; },
                              std::chrono::seconds(60)))
            << model.property("tokenNotice").toString().toStdString();
        EXPECT_TRUE(model.tokenKeepOffered());

        // A regenerated token is not kept either, and the page still says so.
        const QString before = model.token();
        model.regenerateToken();
        EXPECT_NE(model.token(), before);
        QFuture<APITokenKeeping> storing = token.keeping();
        ASSERT_TRUE(waitUntil([&] { return storing.isFinished(); }, std::chrono::seconds(60)));
        EXPECT_EQ(storing.result().failure, noDefaultCollection);
        EXPECT_TRUE(waitUntil([&] { return model.property("tokenNotice").toString() == notSaved; }));
        EXPECT_EQ(token.current(), model.token());
    }
    EXPECT_NE(launches.first(), launches.last());
    EXPECT_EQ(APITokenStore::read(), std::nullopt);
}

}  // namespace
