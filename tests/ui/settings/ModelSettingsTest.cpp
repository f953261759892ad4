// The MODELS card and the download sheet's own rules over a scripted model
// manager.
#include "ModelRows.h"
#include "SettingsFixture.h"
#include "app/ScriptedModelManager.h"
#include "cloud/CancellationToken.h"
#include "models/records/ModelCatalog.h"
#include "ui/settings/ModelDownloadSheet.h"
#include "ui/settings/ModelSettingsModel.h"

#include <QSignalSpy>
#include <QVariantMap>

using wendle::test::Gate;
using wendle::test::ScriptedModelManager;
using wendle::test::waitUntil;

namespace {

// A second on-device model: the row that stays loaded while a load of kTiny fails, the row whose
// failure must stay empty while kTiny's is shown, and the download the sheet must not start while
// kTiny's runs.
const QString kSmall = QStringLiteral("whisper-small.en");
const QString kDeepgram = QStringLiteral("deepgram-nova-3");

// Collects the "text" of each map in the row's "tags" list, in order, so a comparison also checks
// the tags' order; a row without tags, or the empty map of an unknown id, gives an empty list.
QStringList tagTexts(const QVariantMap& row)
{
    QStringList texts;
    for (const QVariant& tag : row.value("tags").toList())
        texts.append(tag.toMap().value("text").toString());
    return texts;
}

// Gives the state the scripted manager as its model manager, then builds the card over that state.
// The card needs the state, so it is made only after makeState; it is declared after manager, so
// it is destroyed before the manager it reaches through the state.
class ModelSettings : public SettingsFixture {
protected:
    ModelSettings()
    {
        AppStateServices services;
        services.modelManager = &manager;
        makeState(std::move(services));
        card = std::make_unique<ModelSettingsModel>(*state);
    }

    // Reads card->rows() afresh on each call, so each check sees the card as the state now stands.
    // An unknown id gives an empty map, whose values equal no expected text.
    QVariantMap row(const QString& id) const { return rowOf(card->rows(), id); }
    // Edits the state's progress map in place, so other models' entries stay as they are. A
    // present entry is what makes a row "downloading".
    void setProgress(const QString& id, double fraction)
    {
        state->modifyModelDownloadProgress([&](QHash<QString, double>& p) { p.insert(id, fraction); });
    }

    ScriptedModelManager manager;
    std::unique_ptr<ModelSettingsModel> card;
};

// The card has one row per catalogue model, cloud models included. The "API key required" tag
// depends on the state's providers with keys and goes once Deepgram has one.
TEST_F(ModelSettings, ListsEveryCatalogueModelWithItsTagsAndDetail)
{
    EXPECT_EQ(card->rows().size(), ModelCatalog::allModels().size());
    struct Case {
        QString id;
        QStringList tags;
    };
    // Tags are compared as ordered lists, so each case fixes the order in which the row shows them
    // as well as which ones.
    const Case cases[] = {
        {kTiny, {"Basic"}},
        {"parakeet-tdt-0.6b-v2", {"Best", "Recommended for English"}},
        {"parakeet-tdt-0.6b-v3", {"Excellent", "Multilingual"}},
        {kDeepgram, {"Excellent", "Cloud", "Multilingual", "API key required"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tagTexts(row(c.id)), c.tags) << c.id.toStdString();
    EXPECT_EQ(row(kTiny).value("detail"), QStringLiteral("75 MB \u2014 Fastest model, good for quick notes"));
    EXPECT_TRUE(row(kDeepgram).value("detail").toString().startsWith(QStringLiteral("Cloud \u2014 ")));

    state->setCloudProvidersWithKeys({CloudTranscriptionProvider::deepgram});
    EXPECT_FALSE(tagTexts(row(kDeepgram)).contains("API key required"));
}

// Marks are added one after another and never cleared, so each step shows which state outranks the
// ones still set: absent, then downloaded, then progress, then loading, then active.
TEST_F(ModelSettings, EachRowShowsTheFirstStateThatHolds)
{
    EXPECT_EQ(row(kTiny).value("state"), "absent");
    EXPECT_EQ(row(kTiny).value("button"), "Download");
    state->setDownloadedModelIds({kTiny, kDeepgram});
    EXPECT_EQ(row(kTiny).value("button"), "Load");
    EXPECT_EQ(row(kDeepgram).value("button"), "Configure");
    state->setCloudProvidersWithKeys({CloudTranscriptionProvider::deepgram});
    EXPECT_EQ(row(kDeepgram).value("button"), "Use");

    // The percent is rounded down: 0.999 shows "99%", not "100%", and only exactly 1.0 gives
    // "100%". Every downloading row has no button.
    const std::pair<double, const char*> percents[] = {{0.5, "50%"}, {0.999, "99%"}, {1.0, "100%"}};
    for (const auto& [fraction, text] : percents) {
        setProgress(kTiny, fraction);
        EXPECT_EQ(row(kTiny).value("state"), "downloading");
        EXPECT_EQ(row(kTiny).value("percent"), text);
        EXPECT_EQ(row(kTiny).value("button"), "");
    }
    // The progress entry still holds 1.0 here, so "loading" outranks "downloading".
    state->setLoadingModelId(kTiny);
    EXPECT_EQ(row(kTiny).value("state"), "loading");
    // loadingModelId is still kTiny, so "active" outranks "loading".
    state->setLoadedModelId(kTiny);
    EXPECT_EQ(row(kTiny).value("state"), "active");
    EXPECT_EQ(row(kTiny).value("button"), "");
}

TEST_F(ModelSettings, AProgressReportRedrawsOnlyItsOwnRow)
{
    const QList<QObject*> items = card->rowItems();
    ASSERT_EQ(items.size(), ModelCatalog::allModels().size());
    // QSignalSpy cannot be copied or moved, so each one is held by pointer in the vector.
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    for (QObject* item : items)
        spies.push_back(std::make_unique<QSignalSpy>(item, SIGNAL(fieldsChanged())));
    setProgress(kTiny, 0.3);
    for (qsizetype i = 0; i < items.size(); ++i) {
        const QVariantMap fields = items[i]->property("fields").toMap();
        // One progress change must make kTiny's own item emit exactly once and every other item
        // not at all. Each item's fields must still equal what rows() builds for the same id.
        EXPECT_EQ(spies[std::size_t(i)]->count(), fields.value("id") == kTiny ? 1 : 0) << fields.value("id").toString().toStdString();
        EXPECT_EQ(fields, rowOf(card->rows(), fields.value("id").toString()));
    }
}

// A loaded id that is not in the catalogue counts as no active model. The status joins "Active"
// and the size, or "Cloud" for a cloud model.
TEST_F(ModelSettings, TheBannerNamesTheLoadedModelWithItsSizeOrCloud)
{
    EXPECT_FALSE(card->hasActiveModel());
    state->setLoadedModelId(QStringLiteral("not-in-the-catalogue"));
    EXPECT_FALSE(card->hasActiveModel());
    state->setLoadedModelId(kTiny);
    EXPECT_EQ(card->activeName(), "Whisper Tiny (English)");
    EXPECT_EQ(card->activeStatus(), QStringLiteral("Active  \u00B7  75 MB"));
    state->setLoadedModelId(kDeepgram);
    EXPECT_EQ(card->activeStatus(), QStringLiteral("Active  \u00B7  Cloud"));
}

// The launch could not load the chosen cloud model for want of its key:
// nothing is loaded and the model is still selected. The banner names it as
// chosen and says where the key goes, until the key is there.
TEST_F(ModelSettings, TheBannerNamesAChosenCloudModelWithoutItsKeyAndWhereTheKeyGoes)
{
    // Nothing is loaded and no OpenAI key is stored, so the banner comes from the selection alone.
    state->setSelectedModelId(QStringLiteral("openai-gpt-transcribe"));
    EXPECT_FALSE(card->hasActiveModel());
    EXPECT_TRUE(card->keyMissing());
    EXPECT_EQ(card->activeName(), "GPT Transcribe");
    EXPECT_EQ(card->activeStatus(), QStringLiteral("Chosen  \u00B7  Cloud"));
    EXPECT_EQ(card->keyNotice(), "GPT Transcribe is the chosen model, but no OpenAI API key is stored. Add it in the "
                                 "Cloud Speech card above.");

    // The spy shows that storing a key makes the card emit changed, so the banner is redrawn
    // without any other trigger.
    QSignalSpy redrawn(card.get(), &ModelSettingsModel::changed);
    state->setCloudProvidersWithKeys({CloudTranscriptionProvider::openAI});
    EXPECT_FALSE(redrawn.isEmpty());
    EXPECT_FALSE(card->keyMissing());
    EXPECT_TRUE(card->keyNotice().isEmpty());
    // Once the key is stored, a chosen cloud model that is not loaded gets no banner at all.
    EXPECT_TRUE(card->activeName().isEmpty());

    // A loaded cloud model whose key has gone since is still the one in use.
    state->setLoadedModelId(kDeepgram);
    // Only the OpenAI key is stored, so the loaded Deepgram model misses its key while it is still
    // shown as active.
    EXPECT_TRUE(card->keyMissing());
    EXPECT_EQ(card->activeStatus(), QStringLiteral("Active  \u00B7  Cloud"));
    EXPECT_TRUE(card->keyNotice().contains("no Deepgram API key")) << card->keyNotice().toStdString();

    // An on-device model chosen has no key to miss.
    state->setLoadedModelId(std::nullopt);
    // kTiny is chosen and nothing is loaded: an on-device model never misses a key, and the banner
    // is empty.
    state->setSelectedModelId(kTiny);
    EXPECT_FALSE(card->keyMissing());
    EXPECT_TRUE(card->activeName().isEmpty());
}

TEST_F(ModelSettings, DownloadReportsProgressThenLoadsAndSelectsTheModel)
{
    // While the gate is shut the transfer reaches full progress but does not finish, so the row
    // can be seen at "downloading" in between.
    manager.downloadGate = std::make_shared<Gate>();
    card->activate(kTiny);
    ASSERT_TRUE(waitUntil([&] { return state->modelDownloadProgress().value(kTiny) == 1.0; }));
    EXPECT_EQ(row(kTiny).value("state"), "downloading");
    manager.downloadGate->release();

    // After the release the model is loaded and selected. Every transient mark is then cleared:
    // the loading id and the progress entry.
    ASSERT_TRUE(waitUntil([&] { return state->loadedModelId() == kTiny; }));
    EXPECT_EQ(state->selectedModelId(), kTiny);
    EXPECT_FALSE(state->loadingModelId());
    EXPECT_FALSE(state->modelDownloadProgress().contains(kTiny));
    EXPECT_TRUE(state->downloadedModelIds().contains(kTiny));
    // Exactly one vocabulary setup runs per successful load.
    EXPECT_EQ(manager.vocabularySetups, 1);
    EXPECT_FALSE(state->lastError());
    EXPECT_EQ(row(kTiny).value("state"), "active");
}

// A failed download shows as "Failed: " and the reason, with the row back at "absent". A failed
// load shows as "Failed to load model: " and the reason, and keeps the previous model.
TEST_F(ModelSettings, AFailedDownloadOrLoadLeavesNoMarksAndSaysWhy)
{
    manager.downloadFailures.insert(kTiny, "disk full");
    card->activate(kTiny);
    ASSERT_TRUE(waitUntil([&] { return state->lastError().has_value(); }));
    EXPECT_EQ(*state->lastError(), "Failed: disk full");
    EXPECT_FALSE(state->modelDownloadProgress().contains(kTiny));
    EXPECT_EQ(row(kTiny).value("state"), "absent");

    // kSmall is loaded and selected first, so the test can show that a failed load leaves both as
    // they were.
    state->setLoadedModelId(kSmall);
    state->setSelectedModelId(kSmall);
    // kTiny is on disk and recorded as downloaded, so activate loads it instead of downloading it.
    manager.localModelsOnDisk.insert(kTiny);
    state->setDownloadedModelIds({kTiny});
    manager.loadFailures.insert(kTiny, "bad file");
    card->activate(kTiny);
    ASSERT_TRUE(waitUntil([&] { return state->lastError() == "Failed to load model: bad file"; }));
    EXPECT_FALSE(state->loadingModelId());
    EXPECT_EQ(state->loadedModelId(), kSmall);
    EXPECT_EQ(state->selectedModelId(), kSmall);
    EXPECT_EQ(row(kTiny).value("state"), "present");
}

// The row that was pressed says why its model is not in use, in the card the
// user is looking at; pressing it again starts over without the old reason.
TEST_F(ModelSettings, TheRowWhoseDownloadOrLoadFailedSaysWhyUntilItIsPressedAgain)
{
    // The row's "failure" carries the manager's reason word for word, however long, and the row
    // offers Download again.
    const QString refused = QStringLiteral(
        "A file is already at /home/u/.local/share/Wendle/Models/Whisper/openai_whisper-tiny.en/ggml-tiny.en.bin "
        "(587 KB), but Whisper Tiny (English) is about 75 MB: it is not that model.");
    manager.downloadFailures.insert(kTiny, refused);
    card->activate(kTiny);
    ASSERT_TRUE(waitUntil([&] { return !row(kTiny).value("failure").toString().isEmpty(); }))
        << "the failed download was shown nowhere on the card";
    EXPECT_EQ(row(kTiny).value("failure").toString(), refused);
    EXPECT_EQ(row(kTiny).value("button").toString(), "Download");
    // Only the row that was pressed carries a failure.
    EXPECT_EQ(row(kSmall).value("failure").toString(), "");

    // The gate keeps the second attempt running, so the test can see that pressing the row clears
    // the old reason at once, before the new one arrives.
    manager.downloadFailures.insert(kTiny, QStringLiteral("Host huggingface.co not found"));
    manager.downloadGate = std::make_shared<Gate>();
    card->activate(kTiny);
    EXPECT_EQ(row(kTiny).value("failure").toString(), "");
    manager.downloadGate->release();
    ASSERT_TRUE(waitUntil([&] { return !row(kTiny).value("failure").toString().isEmpty(); }));
    EXPECT_EQ(row(kTiny).value("failure").toString(), "Host huggingface.co not found");

    manager.localModelsOnDisk.insert(kSmall);
    state->setDownloadedModelIds({kSmall});
    manager.loadFailures.insert(kSmall, "bad file");
    card->activate(kSmall);
    ASSERT_TRUE(waitUntil([&] { return !row(kSmall).value("failure").toString().isEmpty(); }));
    // The row shows the bare reason, without the "Failed to load model: " prefix that the state's
    // lastError gets, and offers Load again.
    EXPECT_EQ(row(kSmall).value("failure").toString(), "bad file");
    EXPECT_EQ(row(kSmall).value("button").toString(), "Load");
}

// Without a key, activate asks for no confirmation and loads nothing. It sends the user to the
// Speech settings and leaves lastError empty, and the row explains what is missing until the key
// is stored.
TEST_F(ModelSettings, ACloudModelWithoutAKeySendsTheUserToItsKey)
{
    state->setDownloadedModelIds({kDeepgram});
    card->activate(kDeepgram);
    EXPECT_FALSE(card->confirmingCloudModel());
    EXPECT_EQ(state->pendingSettingsFocus(), SettingsFocus::Speech);
    EXPECT_TRUE(state->shouldNavigateToSettings());
    EXPECT_EQ(state->lastError(), std::nullopt)
        << "nothing was chosen and nothing failed: Home has no notice to keep about it";
    EXPECT_TRUE(manager.loadCalls.isEmpty());
    // The user is already there most of the time: the row says what is
    // missing, until the key is there.
    const QString missing = "No Deepgram API key yet: choose Deepgram in the Cloud Speech card above and enter its key.";
    EXPECT_EQ(row(kDeepgram).value("failure").toString(), missing);
    EXPECT_EQ(row(kDeepgram).value("button").toString(), "Configure");
    state->setCloudProvidersWithKeys({CloudTranscriptionProvider::deepgram});
    EXPECT_EQ(row(kDeepgram).value("failure").toString(), "");
    EXPECT_EQ(row(kDeepgram).value("button").toString(), "Use");
}

// With a key, activate only opens the confirmation. Cancel closes it without a load, and a second
// activate followed by confirm loads the model exactly once and selects it.
TEST_F(ModelSettings, ACloudModelWithAKeyLoadsOnlyAfterTheConfirmation)
{
    state->setDownloadedModelIds({kDeepgram});
    state->setCloudProvidersWithKeys({CloudTranscriptionProvider::deepgram});
    card->activate(kDeepgram);
    ASSERT_TRUE(card->confirmingCloudModel());
    EXPECT_EQ(card->confirmationTitle(), "Use Nova-3?");
    EXPECT_EQ(card->confirmationMessage(), "Recorded audio will be sent to Deepgram for transcription.");
    card->cancelCloudModel();
    EXPECT_FALSE(card->confirmingCloudModel());
    EXPECT_TRUE(manager.loadCalls.isEmpty());

    card->activate(kDeepgram);
    card->confirmCloudModel();
    ASSERT_TRUE(waitUntil([&] { return state->loadedModelId() == kDeepgram; }));
    EXPECT_EQ(manager.loadCalls, QStringList{kDeepgram});
    EXPECT_EQ(state->selectedModelId(), kDeepgram);
}

// --- the download sheet's own rules ----------------------------------------

class DownloadSheet : public ModelSettings {
protected:
    // The result of LanguageCatalog::language is dereferenced, so code must name a language the
    // catalogue has.
    std::unique_ptr<ModelDownloadSheet> sheetFor(const QString& code)
    {
        return std::make_unique<ModelDownloadSheet>(*state, *LanguageCatalog::language(code));
    }
};

// The sheet lists only on-device models, cloud ones such as Deepgram are absent, in the order of
// ModelCatalog::models for the language, and recommends only the first. Its detail uses a middle
// dot where the card uses a dash.
TEST_F(DownloadSheet, ListsTheLanguagesOnDeviceModelsBestFirstAndRecommendsTheFirst)
{
    const auto sheet = sheetFor("en");
    EXPECT_EQ(sheet->title(), "Download a model for English");
    EXPECT_EQ(sheet->subtitle(), "Choose a model to enable English transcription.");
    const QVariantList rows = sheet->rows();
    const QList<ModelInfo> expected = ModelCatalog::models("en");
    ASSERT_EQ(rows.size(), expected.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].toMap().value("id"), expected[i].id);
        EXPECT_EQ(rows[i].toMap().value("recommended").toBool(), i == 0);
    }
    EXPECT_EQ(rowOf(rows, kTiny).value("detail"), QStringLiteral("75 MB \u00B7 Fastest model, good for quick notes"));
    EXPECT_TRUE(rowOf(rows, kDeepgram).isEmpty());
}

// A model already downloaded offers "use": it selects the sheet's language and asks once to close,
// with no download call.
TEST_F(DownloadSheet, UseSelectsTheLanguageAndClosesWithoutADownload)
{
    state->setDownloadedModelIds({kTiny});
    const auto sheet = sheetFor("en");
    QSignalSpy closed(sheet.get(), &ModelDownloadSheet::closeRequested);
    EXPECT_EQ(rowOf(sheet->rows(), kTiny).value("action"), "use");
    sheet->useModel(kTiny);
    EXPECT_EQ(state->selectedLanguage(), "en");
    EXPECT_EQ(closed.count(), 1);
    EXPECT_TRUE(manager.downloadCalls.isEmpty());
}

// While one download runs, a second download call is ignored, and the other rows keep offering
// "download". The running row shows a spinner until the first progress report, which lastProgress
// sends here by hand, and then the reported fraction.
TEST_F(DownloadSheet, RunsOneDownloadAtATimeWithASpinnerUntilTheFirstReport)
{
    manager.downloadReports = {};
    manager.downloadGate = std::make_shared<Gate>();
    const auto sheet = sheetFor("en");
    sheet->download(kTiny);
    sheet->download(kSmall);
    EXPECT_EQ(manager.downloadCalls, QStringList{kTiny});
    EXPECT_EQ(rowOf(sheet->rows(), kTiny).value("action"), "spinner");
    EXPECT_EQ(rowOf(sheet->rows(), kSmall).value("action"), "download");
    manager.lastProgress(0.4);
    EXPECT_EQ(rowOf(sheet->rows(), kTiny).value("action"), "progress");
    EXPECT_DOUBLE_EQ(rowOf(sheet->rows(), kTiny).value("progress").toDouble(), 0.4);
    manager.downloadGate->release();
    // A finished download selects the sheet's language and records the model as downloaded.
    ASSERT_TRUE(waitUntil([&] { return state->selectedLanguage() == "en" && state->downloadedModelIds().contains(kTiny); }));
}

TEST_F(DownloadSheet, CancelStopsTheTransferDropsItsProgressAndIgnoresWhatFollows)
{
    manager.downloadGate = std::make_shared<Gate>();
    // The selected language starts as "fr", so a success handled after Cancel would show as a
    // switch to "en".
    state->setSelectedLanguage("fr");
    const auto sheet = sheetFor("en");
    QSignalSpy closed(sheet.get(), &ModelDownloadSheet::closeRequested);
    sheet->download(kTiny);
    ASSERT_TRUE(state->modelDownloadProgress().contains(kTiny));
    // Cancel asks once to close, cancels the token the manager was given, and drops the row's
    // progress entry at once.
    sheet->cancel();
    EXPECT_EQ(closed.count(), 1);
    ASSERT_TRUE(manager.lastCancel);
    EXPECT_TRUE(manager.lastCancel->isCancelled());
    EXPECT_FALSE(state->modelDownloadProgress().contains(kTiny));

    // A late report and a success after Cancel change nothing.
    manager.lastProgress(0.9);
    manager.downloadGate->release();
    // This waits until the scripted transfer has finished on the manager's side despite the
    // cancellation.
    ASSERT_TRUE(waitUntil([&] { return manager.localModelsOnDisk.contains(kTiny); }));
    // The predicate never holds, so this simply runs events for 50 ms, letting any queued late
    // report or success reach the sheet before the checks.
    waitUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_FALSE(state->modelDownloadProgress().contains(kTiny));
    EXPECT_EQ(state->selectedLanguage(), "fr");
    EXPECT_FALSE(state->lastError());
    EXPECT_EQ(closed.count(), 1);
}

// The sheet's downloadError holds the bare reason, while the state's lastError names the model.
// The progress entry is dropped and the row offers "download" again.
TEST_F(DownloadSheet, AFailureAlsoDropsTheProgressAndAnyRowStartsOver)
{
    manager.downloadFailures.insert(kTiny, "This model is already downloading");
    const auto sheet = sheetFor("en");
    sheet->download(kTiny);
    ASSERT_TRUE(waitUntil([&] { return !sheet->downloadError().isEmpty(); }));
    EXPECT_EQ(sheet->downloadError(), "This model is already downloading");
    EXPECT_EQ(state->lastError(), "Failed to download Whisper Tiny (English): This model is already downloading");
    EXPECT_FALSE(state->modelDownloadProgress().contains(kTiny));
    EXPECT_EQ(rowOf(sheet->rows(), kTiny).value("action"), "download");

    manager.downloadGate = std::make_shared<Gate>();
    sheet->download(kSmall);
    // Starting any row's download clears the previous error at once, before the new transfer ends.
    EXPECT_TRUE(sheet->downloadError().isEmpty());
    manager.downloadGate->release();
    ASSERT_TRUE(waitUntil([&] { return state->selectedLanguage() == "en"; }));
}

}  // namespace
