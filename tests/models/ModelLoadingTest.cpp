/*
 * Tests the model manager's load and download paths against the scripted engine, toolkit, cloud
 * and settings backends that the fixture supplies. A test queues one engine outcome for each
 * request it expects. It then runs a load or download and checks the error text, the loaded id,
 * the folder map stored under "downloadedModelPaths", the progress reports and the analytics
 * events. Holding the backend latch keeps a request waiting inside the engine, so a test can
 * cancel, overlap or feed byte counts while that request runs. The later suites build a manager by
 * hand to check the Linux toolkit refusal, persistence in a DefaultsStore file, and two loads
 * running at once.
 */
#include "app/DefaultsStore.h"
#include "cloud/CancellationToken.h"
#include "models/DownloadedModelPaths.h"
#include "models/LiveModelManager.h"
#include "models/UnavailableSpeechToolkit.h"
#include "models/support/ManagerFixture.h"

#include <QFile>

#include <thread>

using namespace wendle::test;

namespace {

// Gives these tests a suite name while sharing ManagerFixture's manager, backends, settings and
// analytics.
class ModelLoading : public ManagerFixture {};

TEST_F(ModelLoading, UnknownIdIsRefusedAndTheLoadedModelStays)
{
    // With no argument, loadWhisper leaves whisper-small.en loaded, as the later checks expect.
    loadWhisper();
    // An id outside the catalogue is refused with a fixed text, and the model already held is
    // neither replaced nor released.
    const auto outcome = finish(manager().loadModel("whisper-huge"));
    EXPECT_EQ(outcome.error, "Unknown model");
    EXPECT_EQ(manager().loadedModelId(), "whisper-small.en");
    EXPECT_TRUE(manager().holdsWhisperModel());
}

TEST_F(ModelLoading, WhisperLoadRecordsTheEngineFolderAndSendsTheEvent)
{
    // Settings hold no record for this id yet, so the single request carries no folder and the
    // engine has to fetch.
    auto model = loadWhisper("whisper-tiny.en");
    ASSERT_EQ(whisper->requests.size(), 1);
    // The catalogue id is translated to the engine's variant name before the request is made, as
    // the ModelVariants cases below also check.
    EXPECT_EQ(whisper->requests[0].variant, "openai_whisper-tiny.en");
    EXPECT_FALSE(whisper->requests[0].modelFolder);  // nothing recorded yet: fetch
    // On success, the folder that the engine reports for the loaded model is written into the
    // record under the catalogue id.
    EXPECT_EQ(manager().downloadedModelPaths().value("whisper-tiny.en"), model->modelFolder().value());
    // Exactly one model_loaded event is sent, and its only property is the model id.
    EXPECT_EQ(analytics.named("model_loaded"), (QList<QVariantMap>{{{"model", "whisper-tiny.en"}}}));

    // A second load uses the recorded folder and leaves the record alone.
    whisper->outcomes.push_back({std::make_shared<ScriptedWhisperModel>(), std::nullopt});
    // The first outcome was used up by the first request, so the second load needs the outcome
    // queued just above.
    ASSERT_TRUE(finish(manager().loadModel("whisper-tiny.en")).error.isEmpty());
    EXPECT_EQ(whisper->requests[1].modelFolder, model->modelFolder());
    EXPECT_EQ(manager().downloadedModelPaths().value("whisper-tiny.en"), model->modelFolder().value());
}

// A failed load returns the engine's message unchanged, keeps the working model loaded and held,
// and sends no second model_loaded event.
TEST_F(ModelLoading, AFailedLoadKeepsTheModelThatWorked)
{
    loadWhisper("whisper-small.en");
    whisper->outcomes.push_back({nullptr, WhisperFailure(WhisperFailure::Kind::network, "connection refused")});
    const auto outcome = finish(manager().loadModel("whisper-base.en"));
    EXPECT_EQ(outcome.error, "connection refused");
    EXPECT_EQ(manager().loadedModelId(), "whisper-small.en");
    EXPECT_TRUE(manager().holdsWhisperModel());
    EXPECT_EQ(analytics.named("model_loaded").size(), 1);
}

// A badModel failure on a recorded folder leads to a second request with no folder and refetch
// set, and the new folder replaces the old record.
TEST_F(ModelLoading, ACorruptRecordedModelIsFetchedAgain)
{
    // Unlike the bare joined paths in other tests, this folder comes from modelFolder, so the
    // first request is made on the recorded folder.
    const QString folder = modelFolder("broken");
    settings.values.insert("downloadedModelPaths", QVariantMap{{"whisper-base.en", folder}});
    auto fresh = std::make_shared<ScriptedWhisperModel>(ScriptedWhisperModel::Script{}, modelFolder("fresh"));
    // The order matters: the failure answers the request on the recorded folder, and the fresh
    // model answers the refetch.
    whisper->outcomes.push_back({nullptr, WhisperFailure(WhisperFailure::Kind::badModel, "truncated tensor data")});
    whisper->outcomes.push_back({fresh, std::nullopt});

    QList<double> reports;
    const auto outcome = finish(manager().loadModel("whisper-base.en", [&](double p) { reports.append(p); }));
    ASSERT_TRUE(outcome.error.isEmpty()) << outcome.error.toStdString();
    ASSERT_EQ(whisper->requests.size(), 2);
    EXPECT_EQ(whisper->requests[0].modelFolder, folder);
    EXPECT_FALSE(whisper->requests[1].modelFolder);
    EXPECT_TRUE(whisper->requests[1].refetch);
    EXPECT_EQ(manager().downloadedModelPaths().value("whisper-base.en"), fresh->modelFolder().value());
    // The load that had to fetch reported its progress, ending with 1.0 once.
    ASSERT_FALSE(reports.isEmpty());
    EXPECT_EQ(reports.last(), 1.0);
    // Completion is reported only once across both attempts, not once for each request.
    EXPECT_EQ(reports.count(1.0), 1);
}

// Only a badModel failure leads to a refetch; here an invalidArgument failure is returned as it
// is, after a single request.
TEST_F(ModelLoading, OtherFailuresOfARecordedModelAreNotRetried)
{
    settings.values.insert("downloadedModelPaths", QVariantMap{{"whisper-base.en", modelFolder("ok")}});
    whisper->outcomes.push_back({nullptr, WhisperFailure(WhisperFailure::Kind::invalidArgument, "bad variant")});
    EXPECT_EQ(finish(manager().loadModel("whisper-base.en")).error, "bad variant");
    EXPECT_EQ(whisper->requests.size(), 1);
}

// A recorded path that does not exist reads as not downloaded, so the load fetches without a
// folder and then records the new one.
TEST_F(ModelLoading, ADeletedRecordedFolderIsFetchedAgainAndRecorded)
{
    settings.values.insert("downloadedModelPaths",
                           QVariantMap{{"whisper-base.en", QDir(folders.path()).filePath("gone")}});
    EXPECT_FALSE(manager().isModelDownloaded("whisper-base.en"));
    auto model = std::make_shared<ScriptedWhisperModel>(ScriptedWhisperModel::Script{}, modelFolder("new"));
    whisper->outcomes.push_back({model, std::nullopt});
    ASSERT_TRUE(finish(manager().loadModel("whisper-base.en")).error.isEmpty());
    EXPECT_FALSE(whisper->requests[0].modelFolder);
    EXPECT_EQ(manager().downloadedModelPaths().value("whisper-base.en"), model->modelFolder().value());
    EXPECT_TRUE(manager().isModelDownloaded("whisper-base.en"));
}

TEST_F(ModelLoading, CloudModelsNeedAUsableKeyAndSwitchWithoutUnloading)
{
    // Starts from a held local model so the test can check that a cloud load which fails leaves it
    // in place.
    loadWhisper();
    // No key: the provider's missing-key error, and the local model stays.
    auto outcome = finish(manager().loadModel("deepgram-nova-3"));
    // The missing-key text names the provider and points to the settings page.
    EXPECT_EQ(outcome.error, "Deepgram API key is missing. Add it in Settings > Speech.");
    EXPECT_EQ(manager().loadedModelId(), "whisper-small.en");
    EXPECT_TRUE(manager().holdsWhisperModel());

    // With a key the local engine is released.
    loadCloud("deepgram-nova-3", CloudTranscriptionProvider::deepgram);
    EXPECT_EQ(manager().loadedModelId(), "deepgram-nova-3");
    EXPECT_FALSE(manager().holdsWhisperModel());
    // The local record survives the switch to cloud, so the folder can be used again by a later
    // local load.
    EXPECT_TRUE(manager().downloadedModelPaths().contains("whisper-small.en"));

    // A cloud model can follow another cloud model directly, with no local step in between.
    loadCloud("groq-whisper-large-v3", CloudTranscriptionProvider::groq);
    EXPECT_EQ(manager().loadedModelId(), "groq-whisper-large-v3");
    EXPECT_EQ(whisper->requests.size(), 1);  // nothing fetched for cloud models
}

TEST_F(ModelLoading, MissingKeyOfTheLoadedCloudModelIsReportedByProviderName)
{
    // When the check produces no value, the outcome maps to a sentinel text, so a check that never
    // ended cannot pass as "no problem".
    const auto keyProblem = [this] {
        const auto outcome = finish(manager().loadedCloudModelKeyProblem());
        return outcome.value.value_or(std::optional<QString>(QStringLiteral("(the check never ended)")));
    };
    // With nothing loaded, no key problem is reported.
    EXPECT_EQ(keyProblem(), std::optional<QString>());
    loadCloud("qwen3-asr-flash", CloudTranscriptionProvider::qwen);
    EXPECT_EQ(keyProblem(), std::optional<QString>());
    // Clearing the keys after the load makes the same loaded model report its provider's
    // missing-key text.
    cloud->keys.clear();
    EXPECT_EQ(keyProblem(), "Alibaba Qwen API key is missing. Add it in Settings > Speech.");
    loadWhisper();
    // A loaded local model reports no key problem even though no keys are present.
    EXPECT_EQ(keyProblem(), std::optional<QString>());
}

TEST_F(ModelLoading, UnloadDropsTheEngineButNotTheRecord)
{
    loadWhisper();
    // Unloading clears the loaded id and the held engine but keeps the folder record, so the model
    // still counts as downloaded.
    manager().unloadModel();
    EXPECT_FALSE(manager().loadedModelId());
    EXPECT_FALSE(manager().holdsWhisperModel());
    EXPECT_TRUE(manager().isModelDownloaded("whisper-small.en"));
}

TEST_F(ModelLoading, DownloadQueriesFollowTheRecordAndTheToolkit)
{
    const QString folder = modelFolder("small");
    // The record mixes a real folder, a missing path, and toolkit markers. A marker counts only
    // when the toolkit lists that version as cached and the id belongs to the toolkit.
    settings.values.insert("downloadedModelPaths",
                           QVariantMap{{"whisper-small.en", folder},
                                       {"whisper-tiny.en", QDir(folders.path()).filePath("deleted")},
                                       {"parakeet-tdt-0.6b-v2", DownloadedModelPaths::toolkitMarker("parakeet-tdt-0.6b-v2")},
                                       {"parakeet-tdt-0.6b-v3", DownloadedModelPaths::toolkitMarker("parakeet-tdt-0.6b-v3")},
                                       {"whisper-base.en", DownloadedModelPaths::toolkitMarker("whisper-base.en")}});
    // Only v2 is cached, so the v3 marker reads as not downloaded. A marker stored under a local
    // engine id reads as not downloaded too.
    toolkit->cached = {ParakeetVersion::tdt06bV2};
    struct Case {
        const char* id;
        bool downloaded;
    } cases[] = {
        {"whisper-small.en", true},      {"whisper-tiny.en", false},       {"parakeet-tdt-0.6b-v2", true},
        {"parakeet-tdt-0.6b-v3", false}, {"whisper-base.en", false},       {"openai-gpt-transcribe", true},
        {"whisper-medium.en", false},    {"not-in-catalogue", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(manager().isModelDownloaded(c.id), c.downloaded) << c.id;

    const QStringList all = manager().downloadedModels();
    // The added 2 matches the two local ids above that read as downloaded; the list starts with a
    // cloud entry.
    EXPECT_EQ(all.size(), 12 + 2);
    EXPECT_EQ(all.first(), "openai-gpt-transcribe");
    // The local-only list leaves out every cloud id and the local entries that failed their
    // checks.
    EXPECT_EQ(manager().downloadedLocalModels(), (QStringList{"parakeet-tdt-0.6b-v2", "whisper-small.en"}));
}

TEST_F(ModelLoading, ARecordWithANonStringValueReadsAsEmptyAndIsReplacedOnWrite)
{
    // One value that is not a string makes the whole record read as empty, including the valid
    // folder entry next to it.
    settings.values.insert("downloadedModelPaths", QVariantMap{{"whisper-small.en", modelFolder("a")}, {"x", 5}});
    EXPECT_TRUE(manager().downloadedModelPaths().isEmpty());
    EXPECT_FALSE(manager().isModelDownloaded("whisper-small.en"));
    auto model = std::make_shared<ScriptedWhisperModel>(ScriptedWhisperModel::Script{}, modelFolder("b"));
    whisper->outcomes.push_back({model, std::nullopt});
    ASSERT_TRUE(finish(manager().downloadModel("whisper-tiny.en", {})).error.isEmpty());
    // The write stores a new map holding only the downloaded entry, so both the old folder and the
    // bad value are gone.
    EXPECT_EQ(settings.values.value("downloadedModelPaths").toMap(), (QVariantMap{{"whisper-tiny.en", modelFolder("b")}}));
}

TEST_F(ModelLoading, WhisperDownloadRecordsTheFolderWithoutLoading)
{
    auto model = std::make_shared<ScriptedWhisperModel>(ScriptedWhisperModel::Script{}, modelFolder("tiny"));
    whisper->outcomes.push_back({model, std::nullopt});
    // Holding the latch keeps the request in the backend, so the byte-count callback can be driven
    // before the download ends.
    whisper->latch.held = true;
    QList<double> reports;
    auto download = start(manager().downloadModel("whisper-tiny.en", [&](double p) { reports.append(p); }));
    ASSERT_EQ(whisper->requests.size(), 1);
    // The manager must attach a byte-count callback to the request for progress to flow.
    ASSERT_TRUE(whisper->requests[0].bytesReceived);
    // The engine's byte counts, from its worker, become the progress and the
    // model's received bytes on this thread; a size the server did not tell
    // is measured against the catalogue's, and never reads as done.
    struct Report {
        qint64 received;
        qint64 total;
        double fraction;
    };
    // Each case gives a callback's received and total counts and the fraction the progress must
    // show next. The unknown total of -1 is kept as -1 in downloadedBytes.
    for (const Report& r : {Report{0, 77'000'000, 0.0}, Report{38'500'000, 77'000'000, 0.5},
                            Report{70'000'000, -1, 0.9}}) {
        // The callback runs on its own thread and is joined. waitUntil then polls until the report
        // has reached this thread.
        std::thread worker([&] { whisper->requests[0].bytesReceived(r.received, r.total); });
        worker.join();
        ASSERT_TRUE(waitUntil([&] { return !reports.isEmpty() && reports.last() == r.fraction; })) << r.received;
        // A downloadedBytes entry exists while the download is still running.
        ASSERT_TRUE(manager().downloadedBytes("whisper-tiny.en"));
        EXPECT_EQ(manager().downloadedBytes("whisper-tiny.en")->received, r.received);
        EXPECT_EQ(manager().downloadedBytes("whisper-tiny.en")->total, r.total);
    }
    // Releasing the latch lets the held request return its queued model.
    whisper->latch.release();
    ASSERT_TRUE(waitUntil([&] { return download->finished; }));
    ASSERT_TRUE(download->error.isEmpty()) << download->error.toStdString();
    // A download only records the folder; it neither loads the model nor holds an engine.
    EXPECT_FALSE(manager().loadedModelId());
    EXPECT_FALSE(manager().holdsWhisperModel());
    EXPECT_EQ(manager().downloadedModelPaths().value("whisper-tiny.en"), model->modelFolder().value());
    // The final 1.0 is added once, when the download finishes, after the three reported fractions.
    EXPECT_EQ(reports, (QList<double>{0.0, 0.5, 0.9, 1.0}));
    // The byte-count entry is removed once the download has ended.
    EXPECT_FALSE(manager().downloadedBytes("whisper-tiny.en"));
    EXPECT_EQ(analytics.named("model_downloaded"), (QList<QVariantMap>{{{"model", "whisper-tiny.en"}}}));
    EXPECT_TRUE(manager().activeDownloads().isEmpty());
}

TEST_F(ModelLoading, AFailedDownloadKeepsItsTextAndCategoryAndRecordsNothing)
{
    whisper->outcomes.push_back({nullptr, WhisperFailure(WhisperFailure::Kind::network, "host unreachable")});
    QList<double> reports;
    const auto outcome = finish(manager().downloadModel("whisper-tiny.en", [&](double p) { reports.append(p); }));
    EXPECT_EQ(outcome.error, "host unreachable");
    // A failed download never reports completion.
    EXPECT_FALSE(reports.contains(1.0));
    EXPECT_TRUE(manager().downloadedModelPaths().isEmpty());
    // The failure's text is kept in downloadErrors under the model id, and the id is no longer
    // listed as active.
    EXPECT_EQ(manager().downloadErrors().value("whisper-tiny.en"), "host unreachable");
    EXPECT_TRUE(manager().activeDownloads().isEmpty());
    EXPECT_EQ(analytics.named("model_download_failed"),
              (QList<QVariantMap>{{{"model", "whisper-tiny.en"}, {"error_category", "network_error"}}}));

    // The next download of the id clears the old error.
    whisper->outcomes.push_back({std::make_shared<ScriptedWhisperModel>(), std::nullopt});
    // A successful download of the same id removes the stored error.
    ASSERT_TRUE(finish(manager().downloadModel("whisper-tiny.en", {})).error.isEmpty());
    EXPECT_FALSE(manager().downloadErrors().contains("whisper-tiny.en"));
}

TEST_F(ModelLoading, OverlappingDownloadsOfOneIdAreRefused)
{
    // The first download waits in the backend until the test lets it finish.
    auto gateModel = std::make_shared<ScriptedWhisperModel>();
    whisper->outcomes.push_back({gateModel, std::nullopt});
    whisper->latch.held = true;
    // start returns while the first download is still held in the backend, so its id stays in
    // activeDownloads.
    auto first = start(manager().downloadModel("whisper-tiny.en", {}));
    ASSERT_FALSE(first->finished);
    EXPECT_EQ(manager().activeDownloads(), QSet<QString>{"whisper-tiny.en"});
    // A second download of an id that is already active is refused at once, and the first one is
    // not disturbed.
    const auto second = finish(manager().downloadModel("whisper-tiny.en", {}));
    EXPECT_EQ(second.error, "This model is already downloading");
    EXPECT_FALSE(first->finished);
    whisper->latch.release();
    ASSERT_TRUE(waitUntil([&] { return first->finished; }));
    EXPECT_TRUE(first->error.isEmpty());
    // Once the first has finished, the id is no longer active, so a new download of it is accepted
    // with a newly queued outcome.
    whisper->outcomes.push_back({gateModel, std::nullopt});
    EXPECT_TRUE(finish(manager().downloadModel("whisper-tiny.en", {})).error.isEmpty());
}

TEST_F(ModelLoading, ACancelledDownloadRecordsNeitherTheModelNorAnError)
{
    // Whether the engine stops at the flag or finishes anyway, nothing is kept.
    const std::optional<WhisperFailure> endings[] = {
        WhisperFailure(WhisperFailure::Kind::cancelled, "The download was cancelled"), std::nullopt};
    for (const std::optional<WhisperFailure>& ending : endings) {
        // The cancelled ending queues no model, while the other ending queues a model with a
        // folder. Either way the cancel flag decides the result.
        whisper->outcomes.push_back({ending ? nullptr : std::make_shared<ScriptedWhisperModel>(
                                                            ScriptedWhisperModel::Script{}, modelFolder("tiny")),
                                     ending});
        whisper->latch.held = true;
        auto cancel = std::make_shared<CancellationToken>();
        auto download = start(manager().downloadModel("whisper-tiny.en", {}, cancel));
        // The caller's token is passed on unchanged in the engine request.
        ASSERT_EQ(whisper->requests.last().cancel, cancel);
        // The flag is set while the request is still held, before it is released.
        cancel->cancel();
        whisper->latch.release();
        ASSERT_TRUE(waitUntil([&] { return download->finished; }));
        // Both endings give the same cancelled text, with no folder record and no stored error.
        EXPECT_EQ(download->error, "The download was cancelled");
        EXPECT_TRUE(manager().downloadedModelPaths().isEmpty());
        EXPECT_TRUE(manager().downloadErrors().isEmpty());
        EXPECT_TRUE(manager().activeDownloads().isEmpty());
    }
    // Each cancelled download still sends a model_download_failed event in the cancelled category,
    // and neither sends model_downloaded.
    EXPECT_EQ(analytics.named("model_download_failed").size(), 2);
    EXPECT_EQ(analytics.named("model_download_failed").last().value("error_category"), "cancelled");
    EXPECT_TRUE(analytics.named("model_downloaded").isEmpty());
}

TEST_F(ModelLoading, UnknownAndCloudDownloads)
{
    // An unknown id fails with the same text that an unknown load gives.
    EXPECT_EQ(finish(manager().downloadModel("nope", {})).error, "Unknown model");
    QList<double> reports;
    // A cloud download makes no engine request, reports a single 1.0 and sends one
    // model_downloaded event.
    ASSERT_TRUE(finish(manager().downloadModel("soniox-stt-async-v5", [&](double p) { reports.append(p); })).error.isEmpty());
    EXPECT_EQ(reports, QList<double>{1.0});
    EXPECT_EQ(analytics.named("model_downloaded").size(), 1);
    EXPECT_TRUE(whisper->requests.isEmpty());
}

TEST(ModelDownloadCategory, FollowsTheFirstMatchingRule)
{
    struct Case {
        std::exception_ptr error;
        // Each case pairs a stored exception with the category that telemetryCategory must give
        // it.
        const char* category;
    } cases[] = {
        {std::make_exception_ptr(WhisperFailure(WhisperFailure::Kind::network, "x")), "network_error"},
        {std::make_exception_ptr(WhisperFailure(WhisperFailure::Kind::cancelled, "x")), "cancelled"},
        {std::make_exception_ptr(std::runtime_error("Rate limited by hub")), "rate_limited"},
        {std::make_exception_ptr(std::runtime_error("got an HTML error page")), "hf_html_error_response"},
        {std::make_exception_ptr(std::runtime_error("file not found")), "model_not_found"},
        {std::make_exception_ptr(std::runtime_error("no space left on disk")), "disk_full"},
        {std::make_exception_ptr(std::runtime_error("the disk is full")), "disk_full"},
        {std::make_exception_ptr(std::runtime_error("disk quota")), "unknown_error"},
        {std::make_exception_ptr(std::runtime_error("could not parse header")), "decoding_error"},
        {std::make_exception_ptr(std::runtime_error("failed to compile")), "coreml_compile_failed"},
        {std::make_exception_ptr(WhisperFailure(WhisperFailure::Kind::storageFull, "write failed")), "unknown_error"},
        {std::make_exception_ptr(WhisperFailure(WhisperFailure::Kind::badDownload, "not found on hub")), "model_not_found"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ModelManager::telemetryCategory(c.error), c.category) << c.category;
}

TEST(ModelVariants, MapCatalogueIdsToEngineVariants)
{
    struct Case {
        const char* id;
        const char* variant;
    } cases[] = {
        {"whisper-tiny.en", "openai_whisper-tiny.en"},
        {"whisper-large-v3-turbo", "openai_whisper-large-v3-v20240930_turbo"},
        {"whisper-large-v3-turbo-compact", "openai_whisper-large-v3-v20240930_626MB"},
        {"distil-whisper-large-v3", "distil-whisper_distil-large-v3"},
        {"parakeet-tdt-0.6b-v2", "parakeet-tdt-0.6b-v2"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ModelManager::whisperVariantName(c.id), c.variant);
}

// Has no fixture, because these tests assemble the manager by hand around the unavailable toolkit.
class ParakeetOnLinux : public ::testing::Test {};

TEST_F(ParakeetOnLinux, DownloadAndLoadSayTheModelsAreNotYetAvailable)
{
    MemorySettings settings;
    ModelManagerDependencies deps;
    deps.whisper = std::make_shared<ScriptedWhisperBackend>();
    deps.toolkit = std::make_shared<UnavailableSpeechToolkit>();
    deps.cloud = std::make_shared<ScriptedCloud>();
    deps.settings = settings.access();
    deps.timing = fastTiming();
    ModelManager manager(std::move(deps));
    // Each parakeet id fails both download and load with the Linux text. The download error is
    // stored under its id, and the id never reads as downloaded.
    for (const char* id : {"parakeet-tdt-0.6b-v2", "parakeet-tdt-0.6b-v3", "parakeet-tdt-ctc-110m"}) {
        const auto download = finish(manager.downloadModel(id, {}));
        EXPECT_TRUE(download.error.contains("not yet available on Linux")) << download.error.toStdString();
        EXPECT_EQ(manager.downloadErrors().value(id), download.error);
        const auto load = finish(manager.loadModel(id));
        EXPECT_TRUE(load.error.contains("not yet available on Linux")) << load.error.toStdString();
        EXPECT_FALSE(manager.isModelDownloaded(id));
    }
    // No refused operation writes to settings, not even an empty record.
    EXPECT_TRUE(settings.values.isEmpty());
    // A refused load leaves nothing loaded.
    EXPECT_FALSE(manager.loadedModelId());
}

}  // namespace

namespace {

TEST(ModelPathsRecord, LivesInTheDefaultsStoreFile)
{
    const QString path = QDir(wendle::test::scratchDir()).filePath("defaults.sqlite");
    const QString folder = QDir(wendle::test::scratchDir()).filePath("tiny");
    QDir().mkpath(folder);
    {
        DefaultsStore store(path);
        auto backend = std::make_shared<ScriptedWhisperBackend>();
        backend->outcomes.push_back({std::make_shared<ScriptedWhisperModel>(ScriptedWhisperModel::Script{}, folder), std::nullopt});
        ModelManagerDependencies deps;
        deps.whisper = backend;
        deps.toolkit = std::make_shared<ScriptedToolkit>();
        // The manager reads and writes its record through the store's dictionary, which the
        // reopened store checks below.
        deps.settings = defaultsStoreAccess(store);
        ModelManager manager(std::move(deps));
        ASSERT_TRUE(finish(manager.downloadModel("whisper-tiny.en", {})).error.isEmpty());
    }
    DefaultsStore reopened(path);
    EXPECT_EQ(reopened.dictionary("downloadedModelPaths"), (QVariantMap{{"whisper-tiny.en", folder}}));

    // A record of another kind reads as empty and is replaced by the next write.
    reopened.setString("downloadedModelPaths", "garbage");
    // This manager only reads, so it is given no engine backend.
    ModelManagerDependencies deps;
    deps.toolkit = std::make_shared<ScriptedToolkit>();
    deps.settings = defaultsStoreAccess(reopened);
    ModelManager manager(std::move(deps));
    EXPECT_TRUE(manager.downloadedModelPaths().isEmpty());
    EXPECT_FALSE(manager.isModelDownloaded("whisper-tiny.en"));
}

}  // namespace

namespace {

class OverlappingLoads : public ManagerFixture {};

TEST_F(OverlappingLoads, TheLoadThatFinishesLastIsTheLoadedModelAndBothSucceed)
{
    auto small = std::make_shared<ScriptedWhisperModel>(ScriptedWhisperModel::Script{}, modelFolder("small"));
    auto tiny = std::make_shared<ScriptedWhisperModel>(ScriptedWhisperModel::Script{}, modelFolder("tiny"));
    whisper->outcomes.push_back({small, std::nullopt});
    whisper->outcomes.push_back({tiny, std::nullopt});
    // Both loads are held in the backend, so they are in flight at the same time.
    whisper->latch.held = true;
    auto first = start(manager().loadModel("whisper-small.en"));
    auto second = start(manager().loadModel("whisper-tiny.en"));
    // Both requests are waiting together, so the manager does not run one load after another.
    ASSERT_EQ(whisper->latch.waiting, 2);
    whisper->latch.release();
    ASSERT_TRUE(waitUntil([&] { return first->finished && second->finished; }));
    EXPECT_TRUE(first->error.isEmpty());
    EXPECT_TRUE(second->error.isEmpty());
    // tiny's outcome was queued second, and tiny is expected to end up loaded; both loads still
    // count as successes and each sends model_loaded.
    EXPECT_EQ(manager().loadedModelId(), "whisper-tiny.en");
    EXPECT_TRUE(manager().holdsWhisperModel());
    EXPECT_EQ(analytics.named("model_loaded").size(), 2);
}

}  // namespace
