#pragma once

#include "models/CloudTranscribing.h"
#include "models/ModelError.h"
#include "models/ModelManagerTiming.h"
#include "models/ModelManaging.h"
#include "models/SettingsAccess.h"
#include "models/SpeechToolkit.h"
#include "models/WhisperBackend.h"
#include "models/records/ModelInfo.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

// Captures one analytics event; the analytics service adds the platform and
// drops the event while analytics are off.
using AnalyticsCapture = std::function<void(const QString& event, const QVariantMap& properties)>;

struct ModelManagerDependencies {
    std::shared_ptr<WhisperBackend> whisper;
    std::shared_ptr<SpeechToolkit> toolkit;
    std::shared_ptr<CloudTranscribing> cloud;
    SettingsAccess settings;
    AnalyticsCapture analytics;
    // Language code to recogniser code; the app binds the language catalogue.
    RecogniserCodeLookup recogniserCode;
    ModelManagerTiming timing;
};

// The single owner of the speech engines: keeps at most one model loaded and
// runs every live, chunk and diarization request on it. Main thread only;
// recognition itself runs on worker threads.
class ModelManager : public QObject, public ModelManaging {
    Q_OBJECT
public:
    explicit ModelManager(ModelManagerDependencies dependencies, QObject* parent = nullptr);
    ~ModelManager() override;

    // The app's instance, installed once at start-up.
    static ModelManager& shared();
    static void installShared(std::unique_ptr<ModelManager> manager);

    // Loading and downloads.
    QCoro::Task<void> loadModel(QString modelId, DownloadProgress progress = {}) override;
    void unloadModel() override;
    QCoro::Task<void> downloadModel(QString modelId, DownloadProgress progress,
                                    std::shared_ptr<CancellationToken> cancel = {}) override;
    bool isModelDownloaded(const QString& modelId) const override;
    QStringList downloadedModels() const override;
    QStringList downloadedLocalModels() const override;
    QCoro::Task<std::optional<QString>> loadedCloudModelKeyProblem() override;
    QCoro::Task<QStringList> usableModels() override;
    std::optional<QString> loadedModelId() const override { return m_loadedModelId; }
    QSet<QString> activeDownloads() const override { return m_activeDownloads; }
    QHash<QString, QString> downloadErrors() const override { return m_downloadErrors; }
    bool refusedFileFoundInPlace(const QString& modelId) const override { return m_refusedFoundFiles.contains(modelId); }
    std::optional<QString> placeForFileByHand(const QString& modelId) const override;
    std::optional<DownloadedBytes> downloadedBytes(const QString& modelId) const override;
    QHash<QString, QString> downloadedModelPaths() const;

    // Live dictation.
    QCoro::Task<QString> transcribeLive(AudioSamples audio, std::optional<QString> language,
                                        std::optional<PromptTokens> promptTokens, RecognitionCancel cancel = {}) override;
    std::optional<PromptTokens> tokenizeDictionary(const PersonalDictionary& dictionary) override;
    int lastVocabularyBiasCorrectionCount() const override { return m_lastVocabularyBiasCorrectionCount; }

    bool liveDictationWaiting() const override { return m_liveTranscriptions > 0; }
    bool isFileTranscribing() const override { return m_runningChunks > 0; }

    // Chunks.
    QCoro::Task<QList<FileTranscriptionSegment>> transcribeFile(AudioSamples audio, std::optional<QString> language,
                                                                std::optional<PromptTokens> promptTokens,
                                                                double chunkStartTime) override;

    // Vocabulary biasing.
    QCoro::Task<void> setupVocabularyBiasing(PersonalDictionary dictionary) override;
    QCoro::Task<void> reconfigureVocabularyBiasing(PersonalDictionary dictionary) override;
    void tearDownVocabularyBiasing() override;
    bool isVocabularyBiasingActive() const;

    // Diarization.
    QCoro::Task<void> prepareDiarizer() override;
    QCoro::Task<QList<SpeakerTurn>> diarize(QString audioFilePath) override;
    void cleanupDiarizer() override;
    bool isDiarizerPrepared() const { return m_diarizerPrepared; }

    // Engine adapters, exposed for the settings rows and tests.
    static QString whisperVariantName(const QString& modelId);
    static ParakeetVersion parakeetVersion(const QString& modelId);
    // Analytics category of a failed download.
    static QString telemetryCategory(const std::exception_ptr& error);

    // Held engines, for diagnostics and tests.
    bool holdsWhisperModel() const { return m_whisperModel != nullptr; }
    bool holdsParakeetRecogniser() const { return m_parakeetRecogniser != nullptr; }

private:
    // loadModel() without its log line on failure.
    QCoro::Task<void> loadModelUnlogged(QString modelId, DownloadProgress progress);

    struct WhisperPassResult {
        QString text;
        bool hasEmptyIntermediateSegments = false;
    };
    struct FilePassResult {
        QList<FileTranscriptionSegment> segments;
        bool hasEmptyIntermediateSegments = false;
    };

    // Whisper adapter.
    struct FetchedWhisperModel {
        std::shared_ptr<const WhisperModel> model;
        bool foundInPlace = false;  // nothing was downloaded
    };
    // Loads the copy found where a fetch puts it once it checks out against
    // the catalogue, else fetches the model (again, with `refetch`); throws
    // what the engine throws, or the check's finding when the copy is not
    // the model.
    QCoro::Task<FetchedWhisperModel> fetchWhisperModel(QString modelId, DownloadProgress progress,
                                                       std::shared_ptr<CancellationToken> cancel, bool refetch);
    QCoro::Task<void> downloadWhisperModel(QString modelId, DownloadProgress progress,
                                           std::shared_ptr<CancellationToken> cancel);
    // Hands the engine's byte counts of a fetch to this thread, as the
    // model's received bytes and as `progress`, until `ended` is raised.
    std::function<void(qint64, qint64)> byteReporter(const QString& modelId, DownloadProgress progress,
                                                     std::shared_ptr<std::atomic<bool>> ended);
    QCoro::Task<std::shared_ptr<const WhisperModel>> createWhisperModel(QString modelId, DownloadProgress progress);
    QCoro::Task<WhisperPassResult> runWhisperTranscription(std::shared_ptr<const WhisperModel> model,
                                                           AudioSamples audio, WhisperDecoding decoding);
    QCoro::Task<FilePassResult> runFileTranscription(std::shared_ptr<const WhisperModel> model, AudioSamples audio,
                                                     WhisperDecoding decoding, double chunkStartTime);
    QCoro::Task<QList<FileTranscriptionSegment>> transcribeFileWhisper(AudioSamples audio,
                                                                       std::optional<QString> language,
                                                                       std::optional<PromptTokens> promptTokens,
                                                                       double chunkStartTime,
                                                                       std::optional<QString> modelId);
    QCoro::Task<QList<FileTranscriptionSegment>> transcribeFileCloud(AudioSamples audio,
                                                                     std::optional<QString> language,
                                                                     double chunkStartTime);

    // Parakeet adapter.
    QCoro::Task<void> downloadParakeetModel(QString modelId, DownloadProgress progress,
                                            std::shared_ptr<CancellationToken> cancel);
    QCoro::Task<std::shared_ptr<ParakeetRecogniser>> createParakeetRecogniser(QString modelId);
    QCoro::Task<QString> transcribeLiveParakeet(AudioSamples audio, float rms, RecognitionCancel cancel);
    QCoro::Task<QList<FileTranscriptionSegment>> transcribeFileParakeet(AudioSamples audio, double chunkStartTime);
    void releaseParakeetWhenIdle(std::shared_ptr<ParakeetRecogniser> recogniser);

    // Vocabulary biasing.
    QCoro::Task<void> runBiasingSetup(PersonalDictionary dictionary, int generation);
    QCoro::Task<void> buildAndApplyRescorer(std::shared_ptr<CtcModels> models, PersonalDictionary dictionary);

    void releaseUnusedDiarizer();

    // Shared waits: the chunk side acquires the recogniser, or throws.
    QCoro::Task<void> acquireForChunk(std::function<bool()> engineHeld);
    // The recogniser code to decode with, or none to detect the language
    // (also when the model does not support the code, which is logged when
    // `logRejection` is set).
    std::optional<QString> effectiveLanguage(const std::optional<QString>& language,
                                             const std::optional<QString>& modelId, bool logRejection) const;
    void sendTranscriptionEmpty(const QString& model, std::size_t sampleCount, float rms, const QString& language,
                                bool hadPromptTokens, bool retried, bool retrySucceeded);
    void capture(const QString& event, const QVariantMap& properties) const;

    ModelManagerDependencies m_deps;

    std::shared_ptr<const WhisperModel> m_whisperModel;
    std::shared_ptr<ParakeetRecogniser> m_parakeetRecogniser;

    std::shared_ptr<CtcModels> m_ctcModels;
    std::shared_ptr<KeywordSpotter> m_keywordSpotter;
    std::shared_ptr<VocabularyRescorer> m_vocabularyRescorer;
    std::optional<VocabularyContext> m_vocabularyContext;
    int m_biasingGeneration = 0;  // a newer set-up, rebuild or teardown supersedes older ones
    int m_lastVocabularyBiasCorrectionCount = 0;

    std::optional<QString> m_loadedModelId;
    int m_liveTranscriptions = 0;
    int m_runningChunks = 0;
    QSet<QString> m_activeDownloads;
    QHash<QString, QString> m_downloadErrors;
    // The models whose last download failed on a file found in place.
    QSet<QString> m_refusedFoundFiles;
    QHash<QString, DownloadedBytes> m_downloadedBytes;

    std::shared_ptr<SpeakerDiarizer> m_diarizer;
    bool m_diarizerPrepared = false;
    bool m_diarizing = false;
    int m_diarizerUsers = 0;
    int m_diarizerGeneration = 0;
    std::shared_ptr<struct DiarizerPreparation> m_diarizerPreparation;
};
