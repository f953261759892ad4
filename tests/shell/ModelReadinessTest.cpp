// Launch readiness of a speech model through every road: a model already
// loaded, a run under way, a cloud selection, an on-device selection with its
// fallbacks, and the first launch that downloads the default model.
#include "app/ModelStateFixture.h"
#include "models/FoundModelFile.h"
#include "shell/ModelReadiness.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>

namespace {

using wendle::test::Gate;
using wendle::test::ScriptedModelManager;
using wendle::test::waitUntil;

// The exact missing-key text. It appears in the failed state, in the cloud log line, and inside
// the fallback's lastError.
const QString missingKey = QStringLiteral("Deepgram API key is missing. Add it in Settings > Speech.");

class Readiness : public ModelStateFixture {
protected:
    void SetUp() override
    {
        ModelStateFixture::SetUp();
        startWithModels();
        // Every change of modelSetupState is appended in order. Tests compare the whole sequence,
        // and an empty list proves a run never touched the state.
        QObject::connect(state.get(), &AppState::modelSetupStateChanged, state.get(),
                         [this] { states.push_back(state->modelSetupState()); });
    }

    // A fresh launch for the next row of a table.
    void relaunch()
    {
        // The old AppState goes first, taking its connection with it. SetUp then builds a new one
        // and connects the recorder again.
        state.reset();
        models = ScriptedModelManager();
        states.clear();
        SetUp();
    }

    // Blocks until the coroutine finishes, so a run that waited on a closed gate would hang the
    // test.
    void run() { QCoro::waitFor(ModelReadiness::ensureModelReady(state.get())); }
    void select(const QString& id) { state->setSelectedModelId(id); }
    void onDisk(const QStringList& ids)
    {
        for (const QString& id : ids)
            models.localModelsOnDisk.insert(id);
    }
    // Keeps only the readiness lines, in order. The first line of each run is a snapshot of the
    // selected model, hasAnyLocalModel, the loaded model and the setup state.
    QStringList readinessLog() const
    {
        QStringList lines;
        for (const QString& line : logLines()) {
            if (line.startsWith(QStringLiteral("ensureModelReady: ")))
                lines.append(line);
        }
        return lines;
    }

    QList<ModelSetupState> states;
};

TEST_F(Readiness, ModelAlreadyLoadedIsOnlyCopied)
{
    // A loaded model wins over the selection, small.en here. Its id is copied into loadedModelId,
    // and neither an idle nor a failed state is touched, with no load started.
    for (const ModelSetupState& before : {ModelSetupState::idle(), ModelSetupState::failed("earlier")}) {
        state->setModelSetupState(before);
        states.clear();
        select(QStringLiteral("whisper-small.en"));
        models.loaded = QStringLiteral("whisper-base.en");
        run();
        EXPECT_EQ(state->loadedModelId(), QStringLiteral("whisper-base.en"));
        EXPECT_EQ(state->modelSetupState(), before);
        EXPECT_TRUE(states.isEmpty());
        EXPECT_TRUE(models.loadCalls.isEmpty());
    }
    // The snapshot shows that nothing is on disk and that the first pass began idle.
    EXPECT_EQ(readinessLog().first(), QStringLiteral("ensureModelReady: selectedModel=whisper-small.en "
                                                     "hasAnyLocalModel=false loaded=whisper-base.en setupState=idle"));
}

TEST_F(Readiness, RunUnderWayIsLeftAlone)
{
    onDisk({"whisper-small.en"});
    // While a download at 0.4 or a load is under way, a run only logs its snapshot. It changes no
    // state and starts no load or download.
    for (const ModelSetupState& busy : {ModelSetupState::downloading(0.4), ModelSetupState::loading()}) {
        state->setModelSetupState(busy);
        states.clear();
        run();
        EXPECT_EQ(state->modelSetupState(), busy);
        EXPECT_TRUE(states.isEmpty());
        EXPECT_TRUE(models.loadCalls.isEmpty());
        EXPECT_TRUE(models.downloadCalls.isEmpty());
    }
    // The snapshot prints downloading with its progress and loading with none.
    EXPECT_EQ(readinessLog(), (QStringList{
        "ensureModelReady: selectedModel=whisper-small.en hasAnyLocalModel=true loaded=nil "
        "setupState=downloading(progress: 0.4)",
        "ensureModelReady: selectedModel=whisper-small.en hasAnyLocalModel=true loaded=nil setupState=loading"}));
}

TEST_F(Readiness, SecondRunWhileTheFirstLoadsStopsAtOnce)
{
    onDisk({"whisper-small.en"});
    select(QStringLiteral("whisper-small.en"));
    auto gate = std::make_shared<Gate>();
    models.loadGates.insert(QStringLiteral("whisper-small.en"), gate);

    // The first run stops at the gate while loading.
    auto first = ModelReadiness::ensureModelReady(state.get());
    EXPECT_EQ(state->modelSetupState(), ModelSetupState::loading());
    // If the retry waited on the load it would hang here. It returns, and the single load call
    // shows it started nothing.
    run();  // the retry
    EXPECT_EQ(models.loadCalls, QStringList{"whisper-small.en"});

    gate->release();
    QCoro::waitFor(first);
    EXPECT_EQ(state->modelSetupState(), ModelSetupState::ready());
}

TEST_F(Readiness, CloudSelection)
{
    struct Case {
        const char* name;
        QStringList localOnDisk;
        bool loadFails;
        ModelSetupState finalState;
        std::optional<QString> loaded;
        QString selected;
        std::optional<QString> lastError;
        QString lastLog;
    };
    // Columns: the models on disk, whether the cloud key is missing, then the expected final
    // state, loaded model, selection, lastError and last readiness log line. The third row has
    // base.en and medium.en on disk, and medium.en wins as it comes first in the catalogue. The
    // switch to medium.en is explained in lastError. The second row finds no local model, so the
    // failure keeps its key message and the selection stays on deepgram-nova-3.
    const Case cases[] = {
        {"loads", {}, false, ModelSetupState::ready(), QStringLiteral("deepgram-nova-3"), "deepgram-nova-3",
         std::nullopt, "ensureModelReady: cloud model deepgram-nova-3 ready"},
        {"no key, nothing on disk", {}, true, ModelSetupState::failedForMissingKey(missingKey), std::nullopt,
         "deepgram-nova-3",
         std::nullopt,
         "ensureModelReady: cloud model FAILED — " + missingKey + " Trying local fallback."},
        {"no key, falls back", {"whisper-base.en", "whisper-medium.en"}, true, ModelSetupState::ready(),
         QStringLiteral("whisper-medium.en"), "whisper-medium.en",
         "Cloud speech model couldn't load (" + missingKey + "). Switched to Whisper Medium (English).",
         "ensureModelReady: cloud failed, fallback whisper-medium.en ready"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        relaunch();
        onDisk(c.localOnDisk);
        select(QStringLiteral("deepgram-nova-3"));
        if (c.loadFails)
            models.missingKeys.insert(QStringLiteral("deepgram-nova-3"), QStringLiteral("Deepgram"));
        run();
        // Every row passes through loading first, whether it ends ready or failed.
        EXPECT_EQ(states.first(), ModelSetupState::loading());
        EXPECT_EQ(state->modelSetupState(), c.finalState);
        EXPECT_EQ(state->loadedModelId(), c.loaded);
        EXPECT_EQ(state->selectedModelId(), c.selected);
        EXPECT_EQ(state->lastError(), c.lastError);
        EXPECT_EQ(readinessLog().last(), c.lastLog);
    }
}

TEST_F(Readiness, OnDeviceSelectionLoadsAndHandsOverTheDictionary)
{
    onDisk({"whisper-small.en", "whisper-base.en"});
    select(QStringLiteral("whisper-base.en"));
    run();
    // Exactly two state changes, loading then ready, with no download step.
    EXPECT_EQ(states, (QList<ModelSetupState>{ModelSetupState::loading(), ModelSetupState::ready()}));
    EXPECT_EQ(state->loadedModelId(), QStringLiteral("whisper-base.en"));
    EXPECT_EQ(state->selectedModelId(), QStringLiteral("whisper-base.en"));
    // The dictionary is handed to the loaded model once.
    EXPECT_EQ(models.vocabularySetups, 1);
    EXPECT_FALSE(state->lastError().has_value());
    // mid(1) skips the snapshot line.
    EXPECT_EQ(readinessLog().mid(1), (QStringList{"ensureModelReady: loading whisper-base.en",
                                                  "ensureModelReady: whisper-base.en ready"}));
}

TEST_F(Readiness, OnDeviceFailureFallsBackInCatalogueOrder)
{
    // Catalogue order: medium.en, small.en, base.en.
    onDisk({"whisper-base.en", "whisper-small.en", "whisper-medium.en"});
    select(QStringLiteral("whisper-small.en"));
    models.loadFailures.insert(QStringLiteral("whisper-small.en"), QStringLiteral("bad file"));
    models.loadFailures.insert(QStringLiteral("whisper-medium.en"), QStringLiteral("bad file"));
    run();
    // The selection fails first. Fallbacks then go in catalogue order, skipping the failed
    // selection: medium.en fails and base.en loads.
    EXPECT_EQ(models.loadCalls, (QStringList{"whisper-small.en", "whisper-medium.en", "whisper-base.en"}));
    EXPECT_EQ(state->modelSetupState(), ModelSetupState::ready());
    // The working fallback becomes the selection, and unlike the cloud fallback no lastError is
    // left.
    EXPECT_EQ(state->selectedModelId(), QStringLiteral("whisper-base.en"));
    EXPECT_FALSE(state->lastError().has_value());
    EXPECT_EQ(readinessLog().mid(1), (QStringList{"ensureModelReady: loading whisper-small.en",
                                                  "ensureModelReady: whisper-small.en failed, trying fallback",
                                                  "ensureModelReady: fallback whisper-medium.en also failed",
                                                  "ensureModelReady: fallback whisper-base.en ready"}));
}

TEST_F(Readiness, EveryOnDeviceModelFailing)
{
    onDisk({"whisper-base.en", "whisper-tiny.en"});
    select(QStringLiteral("whisper-base.en"));
    models.loadFailures.insert(QStringLiteral("whisper-base.en"), QStringLiteral("x"));
    models.loadFailures.insert(QStringLiteral("whisper-tiny.en"), QStringLiteral("y"));
    run();
    // When every candidate fails, the state carries this fixed message, not any file's own error.
    EXPECT_EQ(state->modelSetupState(),
              ModelSetupState::failed(QStringLiteral("Could not load any model. Please retry or re-download.")));
    EXPECT_TRUE(logged(QStringLiteral("ensureModelReady: fallback whisper-tiny.en also failed")));
    // The selection is left on the model the user chose.
    EXPECT_EQ(state->selectedModelId(), QStringLiteral("whisper-base.en"));
}

TEST_F(Readiness, SelectionMissingFromTheCatalogue)
{
    // With a model on disk: the first other one becomes ready and selected.
    onDisk({"whisper-tiny.en"});
    // The id is unknown to the catalogue, while tiny.en is on disk.
    select(QStringLiteral("whisper-gone"));
    run();
    EXPECT_EQ(state->selectedModelId(), QStringLiteral("whisper-tiny.en"));
    EXPECT_EQ(state->modelSetupState(), ModelSetupState::ready());
    EXPECT_FALSE(state->lastError().has_value());

    // With nothing on disk: the first-launch download.
    relaunch();
    select(QStringLiteral("whisper-gone"));
    run();
    // With nothing on disk, the first-launch road downloads whisper-small.en and selects it.
    EXPECT_EQ(models.downloadCalls, QStringList{"whisper-small.en"});
    EXPECT_EQ(state->selectedModelId(), QStringLiteral("whisper-small.en"));
    EXPECT_EQ(state->modelSetupState(), ModelSetupState::ready());
}

TEST_F(Readiness, FirstLaunchDownloadsReportsProgressAndLoadsTheDefault)
{
    // The scripted download reports its progress and then waits at this gate.
    models.downloadGate = std::make_shared<Gate>();
    QSet<QString> downloadedWhenLoading;
    // Records the downloaded ids at the moment loading begins. This shows the model is counted as
    // downloaded before it is loaded.
    QObject::connect(state.get(), &AppState::modelSetupStateChanged, state.get(), [&] {
        if (state->modelSetupState() == ModelSetupState::loading())
            downloadedWhenLoading = state->downloadedModelIds();
    });

    auto launch = ModelReadiness::ensureModelReady(state.get());
    // Four states are reached before the gate opens: downloading at 0, 0.25, 0.5 and 1.0.
    ASSERT_TRUE(waitUntil([&] { return states.size() == 4; }));
    // The shared progress map carries the download too, for the first-run
    // flow's model step and the settings' model list.
    EXPECT_EQ(state->modelDownloadProgress().value(QStringLiteral("whisper-small.en"), -1), 1.0);
    models.downloadGate->release();
    QCoro::waitFor(launch);
    // The entry is removed once the run ends.
    EXPECT_FALSE(state->modelDownloadProgress().contains(QStringLiteral("whisper-small.en")));

    EXPECT_EQ(states, (QList<ModelSetupState>{ModelSetupState::downloading(0), ModelSetupState::downloading(0.25),
                                              ModelSetupState::downloading(0.5), ModelSetupState::downloading(1.0),
                                              ModelSetupState::loading(), ModelSetupState::ready()}));
    EXPECT_TRUE(downloadedWhenLoading.contains(QStringLiteral("whisper-small.en")));
    EXPECT_EQ(state->selectedModelId(), QStringLiteral("whisper-small.en"));
    EXPECT_EQ(state->loadedModelId(), QStringLiteral("whisper-small.en"));
    EXPECT_EQ(readinessLog().mid(1), (QStringList{"ensureModelReady: first launch, downloading whisper-small.en",
                                                  "ensureModelReady: download complete, loading whisper-small.en",
                                                  "ensureModelReady: whisper-small.en ready"}));
}

TEST_F(Readiness, LateProgressReportNeverReopensTheDownload)
{
    run();
    ASSERT_EQ(state->modelSetupState(), ModelSetupState::ready());
    // The scripted manager keeps the progress callback it was given, so a report can be sent after
    // the run.
    ASSERT_TRUE(models.lastProgress);
    // A report that arrives after the run finished, from another thread.
    std::unique_ptr<QThread> late(QThread::create([&] { models.lastProgress(0.7); }));
    late->start();
    ASSERT_TRUE(waitUntil([&] { return late->isFinished(); }));
    // Delivers any queued work from the late report before checking that the state stayed ready.
    QCoreApplication::processEvents();
    EXPECT_EQ(state->modelSetupState(), ModelSetupState::ready());
}

TEST_F(Readiness, FirstLaunchFailures)
{
    struct Case {
        const char* name;
        bool downloadFails;
        QString error;
        bool downloadedAfter;
    };
    // A failed download leaves failedWithNoModelDownloaded naming the default model, and the model
    // stays undownloaded. A failed load gives a plain failed state, and the model is counted as
    // downloaded.
    const Case cases[] = {
        {"download", true, QStringLiteral("Failed to download model"), false},
        {"load", false, QStringLiteral("The model file is damaged"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        relaunch();
        if (c.downloadFails)
            models.downloadFailures.insert(QStringLiteral("whisper-small.en"), c.error);
        else
            models.loadFailures.insert(QStringLiteral("whisper-small.en"), c.error);
        run();
        // A download that failed leaves no model on this computer; a load that failed had one.
        EXPECT_EQ(state->modelSetupState(),
                  c.downloadFails ? ModelSetupState::failedWithNoModelDownloaded(c.error, ModelReadiness::defaultModelId)
                                  : ModelSetupState::failed(c.error));
        EXPECT_FALSE(state->modelDownloadProgress().contains(QStringLiteral("whisper-small.en")));
        EXPECT_EQ(state->downloadedModelIds().contains(QStringLiteral("whisper-small.en")), c.downloadedAfter);
        EXPECT_EQ(readinessLog().last(), QStringLiteral("ensureModelReady: FAILED — ") + c.error);
        // A failed download never reaches a load, and a failed load is not retried with another
        // model.
        EXPECT_EQ(models.loadCalls.size(), c.downloadFails ? 0 : 1);  // no fallback on this road
    }
}

// The first download refused a file found where the model goes and asked the
// user to remove it: Home's failure card holds while the file is there and
// goes once the user removed it or moved it away, as it then no longer holds.
TEST_F(Readiness, ARefusedFilesFailureGoesOnceTheFileIsGone)
{
    enum class Action { remove, moveAway };
    const struct {
        const char* what;
        Action action;
    } cases[] = {
        {"removed", Action::remove},
        {"moved away", Action::moveAway},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        relaunch();
        // Each row gets its own folder, models-0 or models-1, so the rows do not share a file.
        const QString folder = QDir(wendle::test::scratchDir()).filePath(QString("models-%1").arg(int(c.action)));
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString path = QDir(folder).filePath("ggml-small.en.bin");
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(1000, 'x'));
        file.close();
        // The size matches the 1000 bytes just written. The assertion below confirms
        // checkFoundModelFile still refuses the file, and its description is what the card must
        // show.
        ModelFileExpectation expected{"Whisper Small (English)", 1000, QString(40, 'a')};
        const FoundModelCheck check = checkFoundModelFile(path, expected);
        ASSERT_FALSE(check.matches) << check.description.toStdString();
        // The scripted download throws the refusal carrying that description and the file's path.
        models.downloadErrorsThrown.insert(ModelReadiness::defaultModelId,
                                           std::make_exception_ptr(FoundModelFileRefused(check.description, path)));
        run();
        ASSERT_EQ(state->modelSetupState().kind(), ModelSetupState::Kind::failed);
        EXPECT_EQ(state->modelSetupState().message(), check.description);
        EXPECT_TRUE(state->modelSetupState().message().contains(path)) << "the card names the file to remove";

        if (c.action == Action::remove)
            ASSERT_TRUE(QFile::remove(path));
        else
            ASSERT_TRUE(QFile::rename(path, QDir(wendle::test::scratchDir()).filePath("elsewhere.bin")));
        // No further run() happens here. The state returns to idle while waitUntil spins events,
        // once the file is removed or renamed away.
        EXPECT_TRUE(waitUntil([&] { return state->modelSetupState() == ModelSetupState::idle(); }))
            << state->modelSetupState().message().toStdString();
    }
}

}  // namespace
