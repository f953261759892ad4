/*
 * Scripts a model manager for app tests. Public fields on ScriptedModelManager set the script:
 * which local models are on disk, per-id failures, progress fractions and gates. Other public
 * fields record what the code under test asked for. loadModel, downloadModel and transcribeLive
 * each follow the same order: log the call, wait on a Gate if one is set, then throw the scripted
 * error or apply the success effect. That order lets a test see a call in flight before deciding
 * its outcome. A finished download adds its id to localModelsOnDisk, which downloadedModels and
 * isModelDownloaded read back; a finished load sets the loaded id.
 */
#pragma once

// A model manager that follows a script: which models are on disk, which
// loads and downloads fail, and which ones wait until the test lets them go.
// Speech recognition itself is never asked for by the code under test.
#include "cloud/CloudTranscriptionError.h"
#include "models/ModelManaging.h"
#include "models/records/ModelCatalog.h"
#include "textproc/records/PersonalDictionary.h"
#include "transcribe/records/FileTranscriptionEntry.h"

#include <QCoroFuture>
#include <QFuture>
#include <QMap>
#include <QPromise>

#include <exception>
#include <memory>
#include <stdexcept>

namespace wendle::test {

// Holds a scripted call until released.
class Gate {
public:
    // Starting the promise at construction reports it as started, so every future handed out
    // finishes only when release is called.
    Gate() { m_promise.start(); }
    QFuture<void> future() { return m_promise.future(); }
    void release()
    {
        // The flag makes release idempotent: only the first call finishes the promise, and later
        // calls do nothing, so a gate may be released more than once.
        if (!m_released) {
            m_released = true;
            m_promise.finish();
        }
    }

private:
    QPromise<void> m_promise;
    bool m_released = false;
};

class ScriptedModelManager final : public ModelManaging {
public:
    // --- the script ---
    QSet<QString> localModelsOnDisk;
    // Set only by a load that does not throw, cleared by unloadModel and reported by
    // loadedModelId; a test may also preset it.
    std::optional<QString> loaded;
    QMap<QString, QString> loadFailures;      // id -> error text thrown by loadModel
    QMap<QString, QString> missingKeys;       // cloud id -> provider whose key loadModel finds missing
    QMap<QString, QString> downloadFailures;  // id -> error text thrown by downloadModel
    QMap<QString, std::exception_ptr> downloadErrorsThrown;  // id -> error thrown as it is by downloadModel
    // Each fraction goes to the progress callback in order before any gate or failure is checked,
    // so even a failing download reports progress; with the defaults a caller sees 0.25, 0.5 and
    // 1.0.
    QList<double> downloadReports{0.25, 0.5, 1.0};
    QMap<QString, std::shared_ptr<Gate>> loadGates;  // a load of the id waits here
    std::shared_ptr<Gate> downloadGate;             // downloads wait here (after their reports)
    std::optional<QString> liveText;                // what transcribeLive returns, when scripted
    // Checked before liveText, so a non-empty failure text wins even when liveText is also set.
    QString liveFailure;                            // else the error text it throws
    std::shared_ptr<Gate> liveGate;                 // live recognition waits here
    QSet<QString> runningDownloads;                 // what activeDownloads() reports
    QHash<QString, QString> downloadErrorTexts;     // what downloadErrors() reports
    QHash<QString, DownloadedBytes> receivedBytes;  // what downloadedBytes() reports
    std::optional<QString> fileByHandPlace;         // what placeForFileByHand() reports

    // --- what happened ---
    QStringList loadCalls;
    QStringList downloadCalls;
    int vocabularySetups = 0;
    QList<std::optional<QString>> liveLanguages;  // the language of each live call
    // The callback and cancel token of the latest downloadModel call, kept so a test can call or
    // inspect them after the download returns.
    DownloadProgress lastProgress;
    std::shared_ptr<CancellationToken> lastCancel;

    QCoro::Task<void> loadModel(QString modelId, DownloadProgress = {}) override
    {
        // Recorded before the gate wait, so a test can see the call while it is still held.
        loadCalls.push_back(modelId);
        if (const auto gate = loadGates.value(modelId))
            co_await gate->future();
        // Checks run in this order: id unknown to the catalog, then scripted error text, then
        // missing key, so an id listed in both loadFailures and missingKeys throws the plain
        // error. loaded changes only when none of them throws, so a failed load keeps the previous
        // model.
        if (!ModelCatalog::model(modelId))
            throw std::runtime_error("Unknown model");
        if (loadFailures.contains(modelId))
            throw std::runtime_error(loadFailures.value(modelId).toStdString());
        if (missingKeys.contains(modelId))
            throw CloudTranscriptionError::missingAPIKey(missingKeys.value(modelId));
        loaded = modelId;
    }

    void unloadModel() override { loaded.reset(); }

    QCoro::Task<void> downloadModel(QString modelId, DownloadProgress progress,
                                    std::shared_ptr<CancellationToken> cancel = {}) override
    {
        downloadCalls.push_back(modelId);
        // Kept before the reports run, even when the callback is empty or the download later
        // throws.
        lastProgress = progress;
        lastCancel = cancel;
        for (const double fraction : downloadReports) {
            if (progress)
                progress(fraction);
        }
        if (downloadGate)
            co_await downloadGate->future();
        // downloadFailures is checked before downloadErrorsThrown, and the id is added to
        // localModelsOnDisk only when neither throws.
        if (downloadFailures.contains(modelId))
            throw std::runtime_error(downloadFailures.value(modelId).toStdString());
        if (downloadErrorsThrown.contains(modelId))
            std::rethrow_exception(downloadErrorsThrown.value(modelId));
        localModelsOnDisk.insert(modelId);
    }

    bool isModelDownloaded(const QString& modelId) const override { return downloadedModels().contains(modelId); }

    QStringList downloadedModels() const override
    {
        QStringList ids;
        for (const ModelInfo& model : ModelCatalog::allModels()) {
            // Models that are not local always count as downloaded; local ones count only when
            // listed in localModelsOnDisk. The result keeps the order of ModelCatalog::allModels.
            if (!model.isLocal() || localModelsOnDisk.contains(model.id))
                ids.push_back(model.id);
        }
        return ids;
    }

    QStringList downloadedLocalModels() const override
    {
        QStringList ids;
        for (const ModelInfo& model : ModelCatalog::allModels()) {
            // Unlike downloadedModels, models that are not local are left out here.
            if (model.isLocal() && localModelsOnDisk.contains(model.id))
                ids.push_back(model.id);
        }
        return ids;
    }

    QCoro::Task<std::optional<QString>> loadedCloudModelKeyProblem() override { co_return std::nullopt; }
    std::optional<QString> loadedModelId() const override { return loaded; }
    QSet<QString> activeDownloads() const override { return runningDownloads; }
    QHash<QString, QString> downloadErrors() const override { return downloadErrorTexts; }
    std::optional<QString> placeForFileByHand(const QString&) const override { return fileByHandPlace; }
    std::optional<DownloadedBytes> downloadedBytes(const QString& modelId) const override
    {
        // Separates an id with no entry, which gives nullopt, from one with a recorded value.
        if (!receivedBytes.contains(modelId))
            return std::nullopt;
        return receivedBytes.value(modelId);
    }

    QCoro::Task<QString> transcribeLive(AudioSamples, std::optional<QString> language, std::optional<PromptTokens>,
                                        RecognitionCancel = {}) override
    {
        // One entry per call, logged before the gate, so calls that later throw are counted too.
        liveLanguages.push_back(language);
        if (const auto gate = liveGate)
            co_await gate->future();
        if (!liveFailure.isEmpty())
            throw std::runtime_error(liveFailure.toStdString());
        // With neither text nor failure scripted, an unplanned live call throws logic_error
        // instead of returning an empty result.
        if (!liveText)
            throw std::logic_error("not scripted: transcribeLive");
        co_return *liveText;
    }
    std::optional<PromptTokens> tokenizeDictionary(const PersonalDictionary&) override { return std::nullopt; }
    int lastVocabularyBiasCorrectionCount() const override { return 0; }
    bool liveDictationWaiting() const override { return false; }
    bool isFileTranscribing() const override { return false; }
    QCoro::Task<QList<FileTranscriptionSegment>> transcribeFile(AudioSamples, std::optional<QString>,
                                                                std::optional<PromptTokens>, double) override
    {
        throw std::logic_error("not scripted: transcribeFile");
        co_return {};
    }
    QCoro::Task<void> setupVocabularyBiasing(PersonalDictionary) override
    {
        // Only setup is counted; reconfigure and teardown leave vocabularySetups alone.
        ++vocabularySetups;
        co_return;
    }
    QCoro::Task<void> reconfigureVocabularyBiasing(PersonalDictionary) override { co_return; }
    void tearDownVocabularyBiasing() override {}
    QCoro::Task<void> prepareDiarizer() override { co_return; }
    QCoro::Task<QList<SpeakerTurn>> diarize(QString) override { co_return {}; }
    void cleanupDiarizer() override {}
};

}  // namespace wendle::test
