// The CLOUD SPEECH card over a real state, a scripted key store and a
// scripted model manager: the debounced key writes, the provider switch,
// following the active model and "Use Cloud Model".
#include "../../app/ScriptedModelManager.h"
#include "ScriptedKeyStore.h"
#include "SettingsFixture.h"
#include "ui/settings/CloudSpeechSettingsModel.h"

#include "base/WendleLog.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSemaphore>
#include <QSignalSpy>

#include <functional>

namespace {

using wendle::test::waitUntil;

class CloudSpeechSettings : public SettingsFixture {
protected:
    CloudSpeechSettings()
    {
        AppStateServices appServices;
        appServices.modelManager = &models;
        makeState(std::move(appServices));
        services.keys = &keys;
        services.voiceKeyChanged = [this](std::optional<TTSProviderID> voices) { voiceChanges << voices; };
    }

    wendle::test::ScriptedModelManager models;
    ScriptedKeyStore keys;
    SettingsServices services;
    QList<std::optional<TTSProviderID>> voiceChanges;
};

TEST_F(CloudSpeechSettings, ATypedKeyIsWrittenTrimmedHalfASecondAfterTheLastKeystroke)
{
    CloudSpeechSettingsModel card(*state, services);
    EXPECT_EQ(card.provider(), "openai");
    EXPECT_EQ(card.keyTitle(), "OpenAI API Key");
    QElapsedTimer clock;
    clock.start();
    card.editKey(" sk-a");
    card.editKey(" sk-abc \n");
    EXPECT_TRUE(keys.calls.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return !keys.calls.isEmpty(); }));
    EXPECT_GE(clock.elapsed(), CloudSpeechSettingsModel::keySaveDelayMs);
    EXPECT_EQ(keys.calls, QStringList{"save openai"});
    EXPECT_EQ(keys.keys.value(CanonicalProvider::openai), "sk-abc");
    EXPECT_TRUE(waitUntil([&] { return voiceChanges == QList<std::optional<TTSProviderID>>{std::nullopt}; }));

    // Clearing the field removes the key after the same wait.
    card.editKey("  ");
    ASSERT_TRUE(waitUntil([&] { return keys.calls.size() == 2; }));
    EXPECT_EQ(keys.calls.last(), "remove openai");
    EXPECT_FALSE(keys.keys.contains(CanonicalProvider::openai));
    EXPECT_FALSE(state->lastError().has_value());
}

TEST_F(CloudSpeechSettings, SwitchingWithinTheWaitStoresTheKeyUnderThePreviousProvider)
{
    keys.keys.insert(CanonicalProvider::groq, "gsk_stored");
    CloudSpeechSettingsModel card(*state, services);
    card.editKey("sk-typed");
    card.setProvider("groq");
    EXPECT_TRUE(waitUntil([&] { return keys.keys.value(CanonicalProvider::openai) == "sk-typed"; }));
    ASSERT_TRUE(keyRead(card));
    EXPECT_EQ(card.apiKey(), "gsk_stored");
    EXPECT_EQ(card.modelId(), "groq-whisper-large-v3-turbo");
    EXPECT_EQ(card.keyPlaceholder(), "gsk_...");
    EXPECT_FALSE(card.keySavePending());
    EXPECT_EQ(reopenedStore()->string("cloudSpeechSelectedProvider"), "groq");
    EXPECT_EQ(reopenedStore()->string("cloudSpeechSelectedModelId"), "groq-whisper-large-v3-turbo");

    // A Groq key also serves Groq's voices.
    card.editKey("gsk_new");
    ASSERT_TRUE(waitUntil([&] { return keys.keys.value(CanonicalProvider::groq) == "gsk_new"; }));
    EXPECT_TRUE(waitUntil([&] { return voiceChanges.last() == TTSProviderID::groq; }));
}

TEST_F(CloudSpeechSettings, LeavingWritesAPendingEditAtOnceAndNothingElse)
{
    keys.keys.insert(CanonicalProvider::openai, "sk-stored");
    {
        CloudSpeechSettingsModel card(*state, services);
        ASSERT_TRUE(keyRead(card));
        EXPECT_EQ(card.apiKey(), "sk-stored");
    }
    EXPECT_TRUE(keys.calls.isEmpty());
    {
        CloudSpeechSettingsModel card(*state, services);
        card.editKey("sk-fresh");
    }
    KeyField::waitForKeyringCalls();
    EXPECT_EQ(keys.keys.value(CanonicalProvider::openai), "sk-fresh");
}

TEST_F(CloudSpeechSettings, AKeyThatCouldNotBeReadIsNeverDeleted)
{
    keys.keys.insert(CanonicalProvider::openai, "sk-stored");
    keys.failReads = true;
    {
        CloudSpeechSettingsModel card(*state, services);
        ASSERT_TRUE(keyRead(card));
        EXPECT_TRUE(card.apiKey().isEmpty());
        card.setProvider("deepgram");
        card.setProvider("openai");
    }
    KeyField::waitForKeyringCalls();
    EXPECT_TRUE(keys.calls.isEmpty()) << keys.calls.join(", ").toStdString();
    EXPECT_EQ(keys.keys.value(CanonicalProvider::openai), "sk-stored");
}

// A keyring that did not answer may hold the key: the card says the keyring
// did not answer, never that there is no key to use.
TEST_F(CloudSpeechSettings, AKeyringThatDidNotAnswerIsNotAMissingKey)
{
    keys.keys.insert(CanonicalProvider::openai, "sk-stored");
    keys.failReads = true;
    CloudSpeechSettingsModel card(*state, services);
    ASSERT_TRUE(keyRead(card));
    EXPECT_TRUE(card.keyNotice().startsWith("The keyring did not answer")) << card.keyNotice().toStdString();
    card.useCloudModel();
    EXPECT_EQ(card.useNotice(), "The keyring did not answer, so the stored OpenAI key could not be read: unlock the "
                                "keyring, then press Use Cloud Model again.");
    EXPECT_FALSE(state->lastError().has_value());
    EXPECT_TRUE(models.loadCalls.isEmpty());

    // Read again once it answers: the stored key is there to use.
    keys.failReads = false;
    card.setProvider("groq");
    card.setProvider("openai");
    ASSERT_TRUE(keyRead(card));
    EXPECT_EQ(card.apiKey(), "sk-stored");
    EXPECT_TRUE(card.keyNotice().isEmpty());
    card.useCloudModel();
    EXPECT_TRUE(waitUntil([&] { return card.active(); }));
}

TEST_F(CloudSpeechSettings, FailedWritesAreReportedWithoutTheKey)
{
    keys.failWrites = true;
    CloudSpeechSettingsModel card(*state, services);
    card.setProvider("deepgram");
    card.editKey("dg_secret");
    ASSERT_TRUE(waitUntil([&] { return state->lastError().has_value(); }));
    EXPECT_EQ(*state->lastError(), "Failed to save Deepgram speech API key to the keyring.");
    state->setLastError(std::nullopt);
    card.editKey("");
    ASSERT_TRUE(waitUntil([&] { return state->lastError().has_value(); }));
    EXPECT_EQ(*state->lastError(), "Failed to delete Deepgram speech API key from the keyring.");
    EXPECT_EQ(voiceChanges.last(), TTSProviderID::deepgram);
}

TEST_F(CloudSpeechSettings, FollowsTheActiveCloudModelWhenShown)
{
    state->setSelectedModelId("deepgram-nova-3");
    CloudSpeechSettingsModel card(*state, services);
    EXPECT_EQ(card.provider(), "deepgram");
    EXPECT_EQ(card.modelId(), "deepgram-nova-3");

    // A local model in use leaves the card's own choice alone.
    state->setSelectedModelId("whisper-tiny.en");
    store->setString("cloudSpeechSelectedProvider", "mistral");
    CloudSpeechSettingsModel again(*state, services);
    EXPECT_EQ(again.provider(), "mistral");
    EXPECT_EQ(again.keyPlaceholder(), "Mistral API key");

    // A stored text that names no provider counts as OpenAI.
    store->setString("cloudSpeechSelectedProvider", "nobody");
    EXPECT_EQ(CloudSpeechSettingsModel(*state, services).provider(), "openai");
}

// The chosen cloud model without its key is shown as chosen, with where the
// key goes, and not offered for use again; with the key there, it is.
TEST_F(CloudSpeechSettings, AChosenCloudModelWithoutItsKeyIsShownAsChosenNotOfferedAgain)
{
    state->setSelectedModelId("groq-whisper-large-v3");
    CloudSpeechSettingsModel card(*state, services);
    EXPECT_EQ(card.modelId(), "groq-whisper-large-v3");
    EXPECT_TRUE(card.chosenWithoutKey());
    EXPECT_FALSE(card.active());
    EXPECT_EQ(card.chosenNotice(), "Whisper Large v3 is the chosen model, but no Groq API key is stored. Enter it in "
                                   "the Groq API Key field above.");

    // The provider's other model is not the chosen one: it is offered.
    card.setModelId("groq-whisper-large-v3-turbo");
    EXPECT_FALSE(card.chosenWithoutKey());
    EXPECT_TRUE(card.chosenNotice().isEmpty());
    card.setModelId("groq-whisper-large-v3");

    QSignalSpy redrawn(&card, &CloudSpeechSettingsModel::modelChanged);
    state->setCloudProvidersWithKeys({CloudTranscriptionProvider::groq});
    EXPECT_FALSE(redrawn.isEmpty());
    EXPECT_FALSE(card.chosenWithoutKey());
    EXPECT_TRUE(card.chosenNotice().isEmpty());
}

TEST_F(CloudSpeechSettings, UseCloudModelStoresTheKeyThenLoadsAndMakesItActive)
{
    CloudSpeechSettingsModel card(*state, services);
    ASSERT_TRUE(keyRead(card));
    card.useCloudModel();
    ASSERT_TRUE(state->lastError().has_value());
    EXPECT_EQ(*state->lastError(), "Add a OpenAI API key before using this cloud speech model.");
    EXPECT_TRUE(models.loadCalls.isEmpty());

    state->setLastError(std::nullopt);
    card.editKey("sk-use");
    card.useCloudModel();
    ASSERT_TRUE(waitUntil([&] { return card.active(); }));
    // Stored before the model manager was asked to load.
    EXPECT_EQ(keys.keys.value(CanonicalProvider::openai), "sk-use");
    EXPECT_EQ(models.loadCalls, QStringList{"openai-gpt-transcribe"});
    EXPECT_EQ(state->selectedModelId(), "openai-gpt-transcribe");
    EXPECT_FALSE(state->loadingModelId().has_value());
    EXPECT_FALSE(card.loading());
    EXPECT_FALSE(state->lastError().has_value());
}

TEST_F(CloudSpeechSettings, AFailedLoadLeavesTheModelInUse)
{
    state->setSelectedModelId("whisper-tiny.en");
    models.loadFailures.insert("groq-whisper-large-v3", "The provider refused the key.");
    CloudSpeechSettingsModel card(*state, services);
    card.setProvider("groq");
    card.setModelId("groq-whisper-large-v3");
    card.editKey("gsk_x");
    card.useCloudModel();
    ASSERT_TRUE(waitUntil([&] { return state->lastError().has_value(); }));
    EXPECT_TRUE(state->lastError()->startsWith("Failed to use cloud speech model: "));
    EXPECT_EQ(state->selectedModelId(), "whisper-tiny.en");
    EXPECT_FALSE(card.active());
    EXPECT_TRUE(waitUntil([&] { return !card.loading(); }));
    EXPECT_FALSE(state->loadingModelId().has_value());
}

// "Use Cloud Model" that cannot make the model active says why on the card:
// the stored key still on its way from a slow keyring, the key that is
// missing, or the load's failure. The line goes when the user acts on it
// (types, picks another provider or model) and on a press that works.
TEST_F(CloudSpeechSettings, AUseThatDoesNotHappenSaysWhyOnTheCard)
{
    models.loadFailures.insert("groq-whisper-large-v3", "The provider refused the key.");
    QSemaphore keyringAnswers;
    keys.beforeRead = [&keyringAnswers] { keyringAnswers.acquire(); };
    CloudSpeechSettingsModel card(*state, services);
    EXPECT_EQ(card.useNotice(), "");
    card.useCloudModel();
    EXPECT_EQ(card.useNotice(), "Wendle is still reading the stored OpenAI key from the keyring: press Use Cloud Model "
                                "again in a moment.");
    keyringAnswers.release(1000);
    ASSERT_TRUE(keyRead(card));
    card.setProvider("groq");
    EXPECT_EQ(card.useNotice(), "");

    const QString noKey = "No Groq API key yet: enter it in the Groq API Key field above, then press Use Cloud "
                          "Model again.";
    const struct {
        const char* name;
        std::function<void()> act;
    } clearing[] = {
        {"typing", [&] { card.editKey("g"); card.editKey(""); }},
        {"another model", [&] { card.setModelId("groq-whisper-large-v3"); }},
        {"another provider", [&] { card.setProvider("openai"); card.setProvider("groq"); }},
    };
    for (const auto& c : clearing) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(keyRead(card));
        card.useCloudModel();
        EXPECT_EQ(card.useNotice(), noKey);
        c.act();
        EXPECT_EQ(card.useNotice(), "");
    }
    EXPECT_TRUE(models.loadCalls.isEmpty());

    ASSERT_TRUE(keyRead(card));
    card.setModelId("groq-whisper-large-v3");
    card.editKey("gsk_x");
    card.useCloudModel();
    ASSERT_TRUE(waitUntil([&] { return !card.useNotice().isEmpty(); })) << card.useNotice().toStdString();
    EXPECT_EQ(card.useNotice(), "Couldn't use this model: The provider refused the key.");
    EXPECT_FALSE(card.active());

    models.loadFailures.clear();
    card.useCloudModel();
    EXPECT_EQ(card.useNotice(), "");
    ASSERT_TRUE(waitUntil([&] { return card.active(); }));
    EXPECT_EQ(card.useNotice(), "");
}

}  // namespace

namespace {

// The live key store on a real Secret Service: what the card writes is read
// back by a store of its own, and is written neither to the settings file
// nor to the log.
TEST_F(CloudSpeechSettings, AKeyReachesTheKeyringAndNoFile)
{
    SettingsServices live = services;
    live.keys = &ProviderCredentialStore::backend();
    const QString secret = QStringLiteral("sk-keyring-%1").arg(QUuid::createUuid().toString(QUuid::Id128));
    {
        CloudSpeechSettingsModel card(*state, live);
        card.editKey(secret);
        ASSERT_TRUE(waitUntil([&] { return !card.keySavePending(); }, std::chrono::seconds(10)));
    }
    KeyField::waitForKeyringCalls();
    LiveUnifiedKeyStore reader;
    EXPECT_EQ(reader.load(CanonicalProvider::openai), secret);
    EXPECT_TRUE(waitUntil([&] { return state->cloudProvidersWithKeys().count(CloudTranscriptionProvider::openAI) == 1u; }));

    store.reset();
    state.reset();
    for (const QString& suffix : {QString(), QStringLiteral("-wal")}) {
        QFile file(storePath() + suffix);
        if (file.open(QIODevice::ReadOnly)) {
            EXPECT_FALSE(file.readAll().contains(secret.toUtf8())) << suffix.toStdString();
        }
    }
    QFile log(WendleLog::path());
    if (log.open(QIODevice::ReadOnly)) {
        EXPECT_FALSE(log.readAll().contains(secret.toUtf8()));
    }
    EXPECT_TRUE(reader.remove(CanonicalProvider::openai));
}

// The same timings over the real Secret Service: a switch within the wait
// stores the field's text, off the window thread, under the provider it was
// typed for, and a cleared field removes the key only after the wait.
TEST_F(CloudSpeechSettings, OverTheKeyringASwitchStoresAtOnceAndAClearingWaits)
{
    SettingsServices live = services;
    live.keys = &ProviderCredentialStore::backend();
    LiveUnifiedKeyStore reader;
    CloudSpeechSettingsModel card(*state, live);
    card.editKey("sk-switched");
    card.setProvider("groq");
    EXPECT_FALSE(card.keySavePending());
    KeyField::waitForKeyringCalls();
    EXPECT_EQ(reader.load(CanonicalProvider::openai), "sk-switched");
    EXPECT_EQ(reader.load(CanonicalProvider::groq), std::nullopt);
    ASSERT_TRUE(keyRead(card));
    EXPECT_TRUE(card.apiKey().isEmpty());

    card.setProvider("openai");
    ASSERT_TRUE(keyRead(card));
    EXPECT_EQ(card.apiKey(), "sk-switched");
    QElapsedTimer sinceClearing;
    sinceClearing.start();
    card.editKey("");
    ASSERT_TRUE(waitUntil([&] { return !reader.load(CanonicalProvider::openai).has_value(); }, std::chrono::seconds(10)));
    EXPECT_GE(sinceClearing.elapsed(), CloudSpeechSettingsModel::keySaveDelayMs);
    EXPECT_FALSE(state->lastError().has_value());
}

}  // namespace
