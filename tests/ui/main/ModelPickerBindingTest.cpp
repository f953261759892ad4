// The model and language badge over the central state: what it shows
// follows the state, and what the user picks in its popover reaches it.
#include "app/AppState.h"
#include "app/DefaultsStore.h"
#include "app/ScriptedModelManager.h"
#include "models/ui/ModelPickerViewModel.h"
#include "support/TestSupport.h"
#include "ui/main/ModelPickerBinding.h"

#include <QDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

using wendle::test::ScriptedModelManager;
using wendle::test::waitUntil;

class ModelPickerBinding : public ::testing::Test {
protected:
    void SetUp() override
    {
        store = std::make_unique<DefaultsStore>(QDir(wendle::test::scratchDir()).filePath("defaults.sqlite"));
        models.localModelsOnDisk = {"whisper-tiny.en", "whisper-base.en"};
        AppState::Options options;
        options.store = store.get();
        options.services.modelManager = &models;
        state = std::make_unique<AppState>(std::move(options));
        state->setDownloadedModelIds({"whisper-tiny.en", "whisper-base.en"});
        state->setLoadedModelId(QString("whisper-tiny.en"));
        bindModelPicker(picker, *state);
    }

    ScriptedModelManager models;
    std::unique_ptr<DefaultsStore> store;
    std::unique_ptr<AppState> state;
    ModelPickerViewModel picker;
};

TEST_F(ModelPickerBinding, TheBadgeFollowsTheLoadedModelTheLanguageAndTheDictation)
{
    EXPECT_EQ(picker.loadedModelId(), "whisper-tiny.en");
    EXPECT_EQ(picker.downloadedModelIds(), (QStringList{"whisper-base.en", "whisper-tiny.en"}));
    EXPECT_TRUE(picker.badgeText().startsWith(ModelCatalog::model("whisper-tiny.en")->name)) << picker.badgeText().toStdString();

    state->setLoadingModelId(QString("whisper-base.en"));
    EXPECT_EQ(picker.statusColor(), QColor("orange"));
    state->setLoadingModelId(std::nullopt);
    state->setLoadedModelId(std::nullopt);
    EXPECT_EQ(picker.statusColor(), QColor("red"));
    EXPECT_TRUE(picker.badgeText().startsWith("No model")) << picker.badgeText().toStdString();

    state->setDictationState(DictationState::Recording);
    EXPECT_TRUE(picker.dictating());
    state->setDictationState(DictationState::Idle);
    EXPECT_FALSE(picker.dictating());
}

TEST_F(ModelPickerBinding, APickedModelIsLoadedAndRecorded)
{
    picker.popoverOpened();
    picker.selectModel("whisper-base.en");
    ASSERT_TRUE(waitUntil([&] { return state->loadedModelId() == QString("whisper-base.en"); }));
    EXPECT_EQ(state->selectedModelId(), "whisper-base.en");
    EXPECT_FALSE(state->loadingModelId());
    EXPECT_EQ(picker.loadedModelId(), "whisper-base.en");
    EXPECT_EQ(models.loadCalls.last(), "whisper-base.en");

    // A failed load names the error and leaves no model loaded.
    models.loadFailures.insert("whisper-tiny.en", "corrupt file");
    picker.selectModel("whisper-tiny.en");
    ASSERT_TRUE(waitUntil([&] { return state->lastError().has_value(); }));
    EXPECT_EQ(*state->lastError(), "Failed to load model: corrupt file");
    EXPECT_FALSE(state->loadedModelId());
}

TEST_F(ModelPickerBinding, ACloudModelWithoutAKeyOpensTheSpeechSettings)
{
    picker.selectModel("deepgram-nova-3");
    EXPECT_TRUE(state->shouldNavigateToSettings());
    EXPECT_EQ(state->pendingSettingsFocus(), SettingsFocus::Speech);
    ASSERT_TRUE(state->lastError().has_value());
    EXPECT_TRUE(state->lastError()->contains("API key in Settings > Speech > Cloud Speech.")) << state->lastError()->toStdString();
}

// The notice that asks for a key holds while the key is missing and the user
// still wants that model: storing the key, or using another model, ends it.
// Another provider's key ends nothing.
TEST_F(ModelPickerBinding, TheAskForAKeyGoesOnceTheKeyIsStoredOrAnotherModelIsUsed)
{
    const auto storeKeys = [this](std::set<CloudTranscriptionProvider> keys) {
        state->setCloudProvidersWithKeys(std::move(keys));
    };
    const struct {
        const char* what;
        std::function<void()> change;
        bool noticeStays;
    } cases[] = {
        {"another provider's key", [&] { storeKeys({CloudTranscriptionProvider::openAI}); }, true},
        {"the model's own key", [&] { storeKeys({CloudTranscriptionProvider::deepgram}); }, false},
        {"another model is used", [this] { state->setLoadedModelId(QString("whisper-base.en")); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        storeKeys({});
        state->setLoadedModelId(QString("whisper-tiny.en"));
        picker.selectModel("deepgram-nova-3");
        const std::optional<QString> ask = state->lastError();
        ASSERT_TRUE(ask && ask->startsWith("Add a Deepgram API key")) << ask.value_or("none").toStdString();
        c.change();
        EXPECT_EQ(state->lastError(), c.noticeStays ? ask : std::nullopt);
        state->setLastError(std::nullopt);
    }
}

// The state a launch leaves when the chosen cloud model's key is missing:
// nothing loaded, the cloud model still selected. The picker lists it as the
// chosen one and says where its key goes, until the key is there.
TEST_F(ModelPickerBinding, AChosenCloudModelWithoutItsKeyIsListedAsChosenWithWhereTheKeyGoes)
{
    const QString gpt = QStringLiteral("openai-gpt-transcribe");
    state->setDownloadedModelIds({gpt, "deepgram-nova-3"});
    state->setLoadedModelId(std::nullopt);
    state->setSelectedModelId(gpt);

    ASSERT_EQ(picker.cards().size(), 1);
    const QVariantMap card = picker.cards().first().toMap();
    EXPECT_EQ(card.value("modelId").toString(), gpt);
    EXPECT_TRUE(card.value("keyMissing").toBool());
    EXPECT_FALSE(card.value("active").toBool());
    EXPECT_EQ(card.value("subtitle").toString(), QStringLiteral("Cloud \u00B7 API key required"));
    EXPECT_EQ(picker.keyNotice(), QStringLiteral("GPT Transcribe is the chosen model, but no OpenAI API key is stored. "
                                                 "Add it in Settings \u2192 Speech \u2192 Cloud Speech."));
    // A tap on it goes where the key is added.
    picker.selectModel(gpt);
    EXPECT_TRUE(state->shouldNavigateToSettings());

    // With the key stored it is an ordinary ready model.
    state->setCloudProvidersWithKeys({CloudTranscriptionProvider::openAI});
    ASSERT_EQ(picker.cards().size(), 1);
    EXPECT_FALSE(picker.cards().first().toMap().value("keyMissing").toBool());
    EXPECT_TRUE(picker.keyNotice().isEmpty());

    // An on-device model chosen: no notice, whatever keys there are.
    state->setCloudProvidersWithKeys({});
    state->setSelectedModelId("whisper-tiny.en");
    EXPECT_TRUE(picker.keyNotice().isEmpty());
}

// Downloads started elsewhere (the first launch, the settings) show in the
// picker with their progress, also while no model is ready yet.
TEST_F(ModelPickerBinding, RunningDownloadsAreListedWithTheirProgress)
{
    state->setLoadedModelId(std::nullopt);
    state->setDownloadedModelIds({});
    EXPECT_TRUE(picker.cards().isEmpty());
    EXPECT_TRUE(picker.downloads().isEmpty());

    state->modifyModelDownloadProgress([](QHash<QString, double>& p) {
        p.insert("parakeet-tdt-0.6b-v2", 0.44);
        p.insert("whisper-small.en", 0.4999);
    });
    const QVariantList downloads = picker.downloads();
    ASSERT_EQ(downloads.size(), 2);
    QStringList shown;
    for (const QVariant& row : downloads) {
        const QVariantMap fields = row.toMap();
        shown << fields.value("name").toString() + " " + fields.value("percent").toString();
    }
    // Catalogue order, as the settings list them.
    EXPECT_EQ(shown, (QStringList{ModelCatalog::model("parakeet-tdt-0.6b-v2")->name + " 44%",
                                  ModelCatalog::model("whisper-small.en")->name + " 49%"}));
    EXPECT_DOUBLE_EQ(downloads.first().toMap().value("progress").toDouble(), 0.44);

    state->modifyModelDownloadProgress([](QHash<QString, double>& p) { p.clear(); });
    EXPECT_TRUE(picker.downloads().isEmpty());
}

TEST_F(ModelPickerBinding, ALanguageWithAReadyModelIsStored)
{
    picker.popoverOpened();
    picker.chooseLanguage("en");
    EXPECT_EQ(state->selectedLanguage(), "en");
    // No ready model speaks Japanese: the language stays and the download is offered.
    QString offered;
    QObject::connect(&picker, &ModelPickerViewModel::downloadSheetRequested, [&](const QString& code) { offered = code; });
    picker.chooseLanguage("ja");
    EXPECT_EQ(state->selectedLanguage(), "en");
    EXPECT_EQ(offered, "ja");
}

}  // namespace
