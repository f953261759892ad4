// Model availability, cloud keys and the automatic switch to a downloaded
// model for the selected language, against a scripted model manager.
#include "ModelStateFixture.h"

#include "app/Keychain.h"
#include "app/ProviderCredentialStore.h"

namespace {

using wendle::test::Gate;
using wendle::test::ScriptedModelManager;
using wendle::test::waitUntil;

// Fixture that keeps the scripted manager `models` and the app state `state` in step, so each test
// can describe what is on disk and loaded in one call.
class ModelSwitching : public ModelStateFixture {
protected:
    // Runs the base setup first, then selects the in-memory keychain backend that the cloud-key
    // test below saves to.
    void SetUp() override
    {
        ModelStateFixture::SetUp();
        Keychain::useBackend(Keychain::KeychainBackend::memory);
    }

    // The state and the manager agree that `id` is loaded.
    void markLoaded(const QString& id)
    {
        models.loaded = id;
        state->setLoadedModelId(id);
    }
    // Adds to the manager's on-disk set but replaces the state's downloaded set with exactly
    // `ids`. For example, after onDisk({"whisper-small.en", "whisper-large-v3"}) and then
    // onDisk({"whisper-small.en"}), the manager still has both files while the state knows only
    // whisper-small.en.
    void onDisk(const QStringList& ids)
    {
        for (const QString& id : ids)
            models.localModelsOnDisk.insert(id);
        state->setDownloadedModelIds(QSet<QString>(ids.begin(), ids.end()));
    }
    // Changes the language the way the settings do and waits for the switch
    // it starts to finish loading.
    void chooseLanguage(const QString& code)
    {
        state->setSelectedLanguage(code);
        waitForSwitchToSettle();
    }
    // Waits, turns the event loop once, then waits again. The first wait lets an earlier load
    // finish. The event turn runs the queued switch. The second wait covers the load that the
    // switch may have started. When nothing needs to load, both waits return at once.
    void waitForSwitchToSettle()
    {
        // The switch is a queued main-thread task; one turn starts it and
        // the scripted load finishes within it unless gated.
        ASSERT_TRUE(waitUntil([&] { return !state->loadingModelId().has_value(); }));
        QCoreApplication::processEvents();
        ASSERT_TRUE(waitUntil([&] { return !state->loadingModelId().has_value(); }));
    }
};

// Each case starts from a fresh state with setup marked ready. The chosen model must be the only
// one loaded, must become both the loaded and the selected id, and must run vocabulary setup once.
// The setup state must return to idle. On the tier tie, the test name implies that
// whisper-large-v3-turbo-compact comes before whisper-large-v3-turbo in the catalogue.
TEST_F(ModelSwitching, ChoosesTheBestTierAndTheEarlierModelOnATie)
{
    struct Case {
        const char* name;
        QStringList downloaded;
        const char* language;
        const char* chosen;
    };
    const Case cases[] = {
        {"good vs high", {"whisper-base.en", "whisper-medium.en"}, "en", "whisper-medium.en"},
        {"same tier: catalogue order", {"whisper-large-v3-turbo", "whisper-large-v3-turbo-compact"}, "fr",
         "whisper-large-v3-turbo-compact"},
        {"only one supports the language", {"whisper-medium.en", "parakeet-tdt-0.6b-v3"}, "de",
         "parakeet-tdt-0.6b-v3"},
        {"auto with nothing loaded takes the best", {"whisper-tiny.en", "parakeet-tdt-0.6b-v2"}, "auto",
         "parakeet-tdt-0.6b-v2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startWithModels();
        state->setModelSetupState(ModelSetupState::ready());
        onDisk(c.downloaded);
        chooseLanguage(QString::fromUtf8(c.language));
        EXPECT_EQ(models.loadCalls, QStringList{c.chosen});
        EXPECT_EQ(state->loadedModelId(), QString::fromUtf8(c.chosen));
        EXPECT_EQ(state->selectedModelId(), QString::fromUtf8(c.chosen));
        EXPECT_EQ(state->modelSetupState(), ModelSetupState::idle());
        EXPECT_EQ(models.vocabularySetups, 1);
        EXPECT_TRUE(logged(QStringLiteral("Auto-switching model to %1 for language %2").arg(c.chosen, c.language)));
        // Resets the scripted manager so that loadCalls, vocabularySetups and the on-disk set
        // count only the next case.
        models = ScriptedModelManager();
    }
}

// With nothing downloaded, a language change neither loads nor logs anything containing
// "Auto-switch". Later, with whisper-large-v3 loaded, none of fr, auto or en triggers a load,
// since the loaded model already covers each of them.
TEST_F(ModelSwitching, StaysPutWhenNothingIsToDo)
{
    startWithModels();
    // Nothing downloaded: no load and no log line.
    chooseLanguage(QStringLiteral("fr"));
    EXPECT_TRUE(models.loadCalls.isEmpty());
    EXPECT_FALSE(logLines().join('\n').contains(QStringLiteral("Auto-switch")));

    onDisk({"whisper-small.en", "whisper-large-v3"});
    markLoaded(QStringLiteral("whisper-large-v3"));
    for (const char* language : {"fr", "auto", "en"}) {
        chooseLanguage(QString::fromUtf8(language));
        EXPECT_TRUE(models.loadCalls.isEmpty()) << language;
    }

    // No downloaded model fits.
    markLoaded(QStringLiteral("whisper-small.en"));
    onDisk({"whisper-small.en"});
    chooseLanguage(QStringLiteral("ja"));
    EXPECT_TRUE(models.loadCalls.isEmpty());
    EXPECT_TRUE(logged(QStringLiteral("No downloaded model supports ja — user needs to download one")));
}

// A switch asked for while recording is deferred, not dropped. Returning to Idle starts it with no
// further language change.
TEST_F(ModelSwitching, WaitsForTheDictationToEnd)
{
    startWithModels();
    onDisk({"whisper-small.en", "whisper-large-v3"});
    markLoaded(QStringLiteral("whisper-small.en"));
    state->setDictationState(DictationState::Recording);
    chooseLanguage(QStringLiteral("de"));
    EXPECT_TRUE(models.loadCalls.isEmpty());
    EXPECT_TRUE(logged(QStringLiteral("Auto-switch deferred — dictation in progress")));

    state->setDictationState(DictationState::Idle);
    ASSERT_TRUE(waitUntil([&] { return state->loadedModelId() == QStringLiteral("whisper-large-v3"); }));
    EXPECT_EQ(models.loadCalls, QStringList{"whisper-large-v3"});
}

// The gate holds the parakeet load open so that a second switch can start while the first is still
// in flight.
TEST_F(ModelSwitching, ANewerSwitchWinsOverOneStillLoading)
{
    startWithModels();
    onDisk({"whisper-large-v3-turbo", "parakeet-tdt-0.6b-v3"});
    auto gate = std::make_shared<Gate>();
    models.loadGates.insert(QStringLiteral("parakeet-tdt-0.6b-v3"), gate);

    state->setSelectedLanguage(QStringLiteral("de"));
    ASSERT_TRUE(waitUntil([&] { return state->loadingModelId() == QStringLiteral("parakeet-tdt-0.6b-v3"); }));

    // The newer switch loads the Whisper model without waiting and clears loadingModelId, so
    // chooseLanguage settles even though the gate is still shut.
    chooseLanguage(QStringLiteral("ja"));  // only the Whisper model knows Japanese
    EXPECT_EQ(state->loadedModelId(), QStringLiteral("whisper-large-v3-turbo"));

    gate->release();
    // The manager now reports parakeet as loaded while the state keeps the turbo model; the checks
    // below read only the state.
    ASSERT_TRUE(waitUntil([&] { return models.loaded == QStringLiteral("parakeet-tdt-0.6b-v3"); }));
    QCoreApplication::processEvents();
    // The older switch finished its load but changes nothing it no longer owns.
    EXPECT_EQ(state->loadedModelId(), QStringLiteral("whisper-large-v3-turbo"));
    EXPECT_EQ(state->selectedModelId(), QStringLiteral("whisper-large-v3-turbo"));
    EXPECT_FALSE(state->loadingModelId().has_value());
}

// The error text pairs the model's display name with the manager's failure message. The selection
// stays on the earlier id, and neither a loaded nor a loading id is left behind.
TEST_F(ModelSwitching, FailedLoadIsLoggedAndShownAsTheLastError)
{
    startWithModels();
    onDisk({"whisper-large-v3"});
    models.loadFailures.insert(QStringLiteral("whisper-large-v3"), QStringLiteral("The model file is damaged"));
    state->setSelectedModelId(QStringLiteral("whisper-small.en"));
    chooseLanguage(QStringLiteral("fr"));
    EXPECT_EQ(state->lastError(), QStringLiteral("Failed to load Whisper Large v3: The model file is damaged"));
    EXPECT_TRUE(logged(QStringLiteral("Auto-switch failed: The model file is damaged")));
    EXPECT_EQ(state->selectedModelId(), QStringLiteral("whisper-small.en"));
    EXPECT_FALSE(state->loadedModelId().has_value());
    EXPECT_FALSE(state->loadingModelId().has_value());
}

// whisper-small.en on disk counts for "en" and for "auto" but not for "de".
// loadedModelSupportsLanguage stays false while nothing is loaded. A loaded cloud model adds its
// own languages to the downloaded check. An unknown loaded id supports nothing, not even "auto".
TEST_F(ModelSwitching, CloudModelCountsOnlyWhileLoaded)
{
    startWithModels();
    onDisk({"whisper-small.en"});
    EXPECT_TRUE(state->hasDownloadedModelSupportingLanguage(QStringLiteral("en")));
    EXPECT_TRUE(state->hasDownloadedModelSupportingLanguage(QStringLiteral("auto")));
    EXPECT_FALSE(state->hasDownloadedModelSupportingLanguage(QStringLiteral("de")));
    EXPECT_FALSE(state->loadedModelSupportsLanguage(QStringLiteral("en")));

    state->setLoadedModelId(QStringLiteral("cohere-transcribe"));  // a cloud model of 14 languages
    EXPECT_TRUE(state->hasDownloadedModelSupportingLanguage(QStringLiteral("de")));
    EXPECT_TRUE(state->loadedModelSupportsLanguage(QStringLiteral("de")));
    EXPECT_FALSE(state->hasDownloadedModelSupportingLanguage(QStringLiteral("ru")));
    EXPECT_FALSE(state->loadedModelSupportsLanguage(QStringLiteral("ru")));

    state->setLoadedModelId(QStringLiteral("no-such-model"));
    EXPECT_FALSE(state->loadedModelSupportsLanguage(QStringLiteral("auto")));
}

// A key counts once trimmed text remains. "  sk-live\n" counts but " \n\t" does not. An Anthropic
// key is never in the set, because only the transcription providers are mapped.
TEST_F(ModelSwitching, CloudKeysCountOnlyWhenNotBlank)
{
    startWithModels();
    LiveUnifiedKeyStore keys;
    ASSERT_TRUE(keys.save(QStringLiteral("  sk-live\n"), CanonicalProvider::openai));
    ASSERT_TRUE(keys.save(QStringLiteral(" \n\t"), CanonicalProvider::deepgram));
    ASSERT_TRUE(keys.save(QStringLiteral("sm"), CanonicalProvider::speechmatics));
    ASSERT_TRUE(keys.save(QStringLiteral("ant"), CanonicalProvider::anthropic));  // not a speech provider

    // The reads run off the calling thread; the answer follows.
    state->refreshCloudProviderKeys();
    const std::set<CloudTranscriptionProvider> both{CloudTranscriptionProvider::openAI,
                                                     CloudTranscriptionProvider::speechmatics};
    EXPECT_TRUE(wendle::test::waitUntil([&] { return state->cloudProvidersWithKeys() == both; }));

    // Once read, the set follows the store's own changes without reading again.
    ASSERT_TRUE(keys.remove(CanonicalProvider::openai));
    const std::set<CloudTranscriptionProvider> one{CloudTranscriptionProvider::speechmatics};
    EXPECT_TRUE(wendle::test::waitUntil([&] { return state->cloudProvidersWithKeys() == one; }));
    ASSERT_TRUE(keys.save(QStringLiteral("sk-again"), CanonicalProvider::openai));
    EXPECT_TRUE(wendle::test::waitUntil([&] { return state->cloudProvidersWithKeys() == both; }));
}

}  // namespace
