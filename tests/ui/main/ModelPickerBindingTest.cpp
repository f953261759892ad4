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
