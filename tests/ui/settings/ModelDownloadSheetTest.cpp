// The language model download sheet over the real model manager and Whisper
// engine, fetching a generated model of the tiny.en layout from a fake hub on
// 127.0.0.1.
#include "FakeHttpServer.h"
#include "ModelRows.h"
#include "SettingsFixture.h"
#include "transcribe/support/WhisperSetup.h"
#include "ui/settings/ModelDownloadSheet.h"

#include <QDir>
#include <QSignalSpy>
#include <QVariantMap>

using wendle::test::FakeHttpServer;
using wendle::test::FakeResponse;
using wendle::test::waitUntil;

namespace {

// Converted once from the shared Latin-1 path so hub.route and requestsTo can take it as a
// QString.
const QString kTinyHubPath = QString::fromLatin1(wendle::test::kTinyHubPath);

// The leading :: picks the global rowOf over the rows list; without it, this overload would call
// itself.
QVariantMap rowOf(const ModelDownloadSheet& sheet, const QString& id) { return ::rowOf(sheet.rows(), id); }

// A fake hub serves a generated model to a real Whisper manager that writes under the scratch
// directory and records finished downloads in stored.
class DownloadSheetOverTheHub : public SettingsFixture {
protected:
    DownloadSheetOverTheHub()
    {
        modelBytes = wendle::test::generatedTinyModel();
        EXPECT_FALSE(modelBytes.isEmpty());
        manager = wendle::test::makeWhisperManager(hub.baseUrl().toString(),
                                                   QDir(wendle::test::scratchDir()).filePath("Models/Whisper"), stored);
        AppStateServices services;
        services.modelManager = manager.get();
        makeState(std::move(services));
        // The tests start in German so they can tell apart a finished download, which switches to
        // English, from a cancel or error, which leaves German.
        state->setSelectedLanguage("de");
    }

    // A selected language loads its model on its own: let that end first.
    ~DownloadSheetOverTheHub() override
    {
        EXPECT_TRUE(waitUntil([&] { return !state->loadingModelId(); }, std::chrono::seconds(60)));
        // Dropped here, before the derived members hub and manager are destroyed, so the state
        // never outlives the manager it points to.
        state.reset();
    }

    FakeResponse wholeModel() const
    {
        FakeResponse model;
        model.contentType = "application/octet-stream";
        model.body = modelBytes;
        return model;
    }

    // The model in many small pieces, far slower than any test waits for.
    FakeResponse slowModel() const
    {
        // The step is a six-hundredth of the body plus one, so it is never zero for a tiny body.
        // Example: a body of 1,000,000 bytes gives a step of 1,667 and 600 chunks, about 30 s at
        // 50 ms each.
        QList<QByteArray> chunks;
        for (qsizetype at = 0; at < modelBytes.size(); at += modelBytes.size() / 600 + 1)
            chunks.append(modelBytes.mid(at, modelBytes.size() / 600 + 1));
        FakeResponse slow = FakeResponse::streamed(200, chunks);
        slow.contentType = "application/octet-stream";
        slow.chunkIntervalMs = 50;
        return slow;
    }

    bool recorded(const QString& id) const
    {
        // A model counts as recorded once the manager has put its id under downloadedModelPaths in
        // stored.
        return stored.value("downloadedModelPaths").toMap().contains(id);
    }

    FakeHttpServer hub;
    QByteArray modelBytes;
    QVariantMap stored;
    std::unique_ptr<ModelManaging> manager;
};

TEST_F(DownloadSheetOverTheHub, ADownloadShowsItsProgressThenSelectsTheLanguageAndCloses)
{
    hub.route("GET", kTinyHubPath, {wholeModel()});
    ModelDownloadSheet sheet(*state, *LanguageCatalog::language("en"));
    QSignalSpy closed(&sheet, &ModelDownloadSheet::closeRequested);
    QStringList actionsSeen;
    bool progressSeen = false;
    // Notes the row's action at every progress change; the first one must already be "progress".
    QObject::connect(state.get(), &AppState::modelDownloadProgressChanged, &sheet, [&] {
        progressSeen = progressSeen || state->modelDownloadProgress().contains(kTiny);
        actionsSeen.append(rowOf(sheet, kTiny).value("action").toString());
    });

    sheet.download(kTiny);
    ASSERT_TRUE(waitUntil([&] { return closed.count() == 1; }, std::chrono::seconds(60)));

    EXPECT_TRUE(progressSeen);
    EXPECT_EQ(actionsSeen.first(), "progress");
    EXPECT_EQ(state->selectedLanguage(), "en");
    EXPECT_TRUE(state->downloadedModelIds().contains(kTiny));
    EXPECT_FALSE(state->modelDownloadProgress().contains(kTiny));
    EXPECT_TRUE(recorded(kTiny));
    EXPECT_TRUE(sheet.downloadError().isEmpty());
    EXPECT_FALSE(state->lastError());
}

TEST_F(DownloadSheetOverTheHub, CancelMidwayClosesAtOnceRecordsNothingAndALaterDownloadWorks)
{
    // The first request gets the slow body and the retry gets the whole model.
    hub.route("GET", kTinyHubPath, {slowModel(), wholeModel()});
    {
        ModelDownloadSheet sheet(*state, *LanguageCatalog::language("en"));
        QSignalSpy closed(&sheet, &ModelDownloadSheet::closeRequested);
        sheet.download(kTiny);
        // Waits until progress is shown and the hub has seen the request, so the cancel lands on a
        // transfer that is really running.
        ASSERT_TRUE(waitUntil([&] {
            return state->modelDownloadProgress().contains(kTiny) && !hub.requestsTo("GET", kTinyHubPath).isEmpty();
        }, std::chrono::seconds(30)));
        // Cancelling closes the sheet and drops the progress entry at once, without waiting for
        // the transfer to stop.
        sheet.cancel();
        EXPECT_EQ(closed.count(), 1);
        EXPECT_FALSE(state->modelDownloadProgress().contains(kTiny));
    }

    // The transfer stops long before the slow body (30 s at least) would have ended.
    ASSERT_TRUE(waitUntil([&] { return manager->activeDownloads().isEmpty(); }, std::chrono::seconds(15)));
    EXPECT_FALSE(state->modelDownloadProgress().contains(kTiny));
    EXPECT_FALSE(state->downloadedModelIds().contains(kTiny));
    EXPECT_FALSE(recorded(kTiny));
    EXPECT_FALSE(manager->isModelDownloaded(kTiny));
    // A cancel is not recorded as a download error.
    EXPECT_TRUE(manager->downloadErrors().isEmpty());
    EXPECT_EQ(state->selectedLanguage(), "de");
    EXPECT_FALSE(state->lastError());

    ModelDownloadSheet again(*state, *LanguageCatalog::language("en"));
    QSignalSpy closed(&again, &ModelDownloadSheet::closeRequested);
    again.download(kTiny);
    ASSERT_TRUE(waitUntil([&] { return closed.count() == 1; }, std::chrono::seconds(60)));
    EXPECT_TRUE(again.downloadError().isEmpty());
    EXPECT_TRUE(recorded(kTiny));
    EXPECT_TRUE(state->downloadedModelIds().contains(kTiny));
    EXPECT_EQ(state->selectedLanguage(), "en");
}

TEST_F(DownloadSheetOverTheHub, AServerErrorShowsItsTextInTheSheetAndInLastError)
{
    hub.route("GET", kTinyHubPath, {FakeResponse::text(500, "overloaded")});
    ModelDownloadSheet sheet(*state, *LanguageCatalog::language("en"));
    QSignalSpy closed(&sheet, &ModelDownloadSheet::closeRequested);

    sheet.download(kTiny);
    ASSERT_TRUE(waitUntil([&] { return !sheet.downloadError().isEmpty(); }, std::chrono::seconds(30)));

    // The sheet's error text carries the HTTP status.
    EXPECT_TRUE(sheet.downloadError().contains("500")) << sheet.downloadError().toStdString();
    ASSERT_TRUE(state->lastError());
    // lastError repeats the sheet's text after the model's display name.
    EXPECT_EQ(*state->lastError(), "Failed to download Whisper Tiny (English): " + sheet.downloadError());
    // The row offers the download again.
    EXPECT_EQ(rowOf(sheet, kTiny).value("action"), "download");
    EXPECT_FALSE(state->modelDownloadProgress().contains(kTiny));
    EXPECT_FALSE(recorded(kTiny));
    EXPECT_EQ(state->selectedLanguage(), "de");
    // The sheet stays open on an error so its text can be read.
    EXPECT_EQ(closed.count(), 0);
}

}  // namespace
