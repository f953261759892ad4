#pragma once

#include "app/CanonicalProvider.h"
#include "models/ModelManaging.h"
#include "transcribe/ExportLanes.h"
#include "transcribe/LLMConfig.h"
#include "transcribe/TranscriptionPipeline.h"
#include "transcribe/records/FileTranscriptionEntry.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class AppState;
class CancellationToken;

// What the queue uses beyond the central state. Empty functions mean the
// service is not there.
struct FileTranscriptionDependencies {
    ModelManaging* models = nullptr;
    // The pipeline's services; `models` and `analytics` are filled from above.
    TranscriptionPipeline::Services pipeline;
    // The stored key of a language-model provider; it may wait on the
    // keyring, so it is only called on a worker.
    std::function<std::optional<QString>(CanonicalProvider)> loadKey;
    // Raw analytics capture; the service sends only while analytics are on.
    TranscriptionAnalytics analytics;
    // Deletes the download folder's files except those of the given entries.
    std::function<void(const QSet<QString>& preservingEntryIds)> cleanupTempFiles;
    // Fails when a local language model is not ready for a request.
    std::function<QCoro::Task<void>(LLMProvider, std::optional<QString> host, QString model)> preflight;
};

// Runs the file and URL transcriptions of AppState's list, one at a time,
// oldest first: each through the pipeline, then into the entry, then to its
// export folder. Lives on the main thread.
class FileTranscriptionService : public QObject {
    Q_OBJECT
public:
    explicit FileTranscriptionService(FileTranscriptionDependencies dependencies, QObject* parent = nullptr);
    ~FileTranscriptionService() override;

    // Binds the state and starts the queue; the first call also sweeps the
    // download folder of files no queued or running entry needs.
    void setup(AppState* state);
    void startProcessingIfNeeded();

    // The new entry's id, or the reason nothing was added (the loader's user
    // text for a file it cannot read).
    struct EnqueueOutcome {
        std::optional<QUuid> id;
        QString error;
    };
    // The file is probed on a worker, within a deadline (a header may take
    // long to read, a file that states no length is decoded to measure it),
    // then added to the queue.
    QCoro::Task<EnqueueOutcome> enqueue(QString path, QString language, bool grammarCorrectionEnabled,
                                        AnalysisProfile profile);
    void cancel(const QUuid& id);
    void retranscribe(const QUuid& id, std::optional<AnalysisProfile> profile);

    // Analyses a completed entry again, with a new profile or its own.
    void reanalyze(const QUuid& id, AnalysisProfile profile);
    void reanalyze(const QUuid& id);

    // Redoes a completed entry's transcript speaker by speaker.
    void identifySpeakers(const QUuid& id);

    // Rewrites the transcript files of an edited entry's export folder from
    // the stored entry, after any export of it already under way.
    void reexportEdited(const QUuid& id);

    bool isProcessing() const { return m_isProcessing; }

    // The language-model settings a job of this profile runs with, its key
    // read on a worker; none for the profile none.
    QCoro::Task<std::optional<TranscriptionPipeline::LLMConfig>> snapshotLLMConfig(AnalysisProfile profile) const;

signals:
    void processingChanged();
    // A speaker identification failed; the entry keeps its transcript.
    void speakerIdentificationFailed(const QUuid& id, const QString& message);

private:
    struct Reanalysis {
        QUuid id;
        QString fileName;
        QString transcript;
        AnalysisProfile profile = AnalysisProfile::None;
        QString sourceType;
        TranscriptionPipeline::LLMConfig config;
        std::shared_ptr<CancellationToken> cancel;
    };
    struct Identification {
        QUuid id;
        quint64 token = 0;
        QString audioPath;
        QString language;
        std::optional<PromptTokens> promptTokens;
        PersonalDictionary dictionary;
    };
    // `heldFor`: the entry starts failed with this text instead of queued.
    EnqueueOutcome addEntry(const QString& path, double seconds, const QString& language, bool grammarCorrectionEnabled,
                            AnalysisProfile profile, const std::optional<QString>& heldFor);
    QCoro::Task<void> startReanalysis(QUuid id, std::shared_ptr<CancellationToken> cancel);
    QCoro::Task<void> runReanalysis(Reanalysis job);
    QCoro::Task<void> commitReanalysis(QUuid id, MediaAnalysis analysis);
    QCoro::Task<void> runIdentification(Identification job);
    bool identificationCurrent(const Identification& job) const;
    void endIdentification(const Identification& job, const std::optional<QString>& failure);
    QCoro::Task<void> reexportAndSync(QUuid id, QString reason, QString failureLog);
    QCoro::Task<void> processQueue();
    QCoro::Task<void> processFile(QUuid id);
    QCoro::Task<void> exportCompletedEntry(QUuid id);
    void handleFailure(const FileTranscriptionEntry& entry, const QString& sourceType, std::exception_ptr error,
                       const QString& description);
    void cleanupTempFileIfNeeded(const FileTranscriptionEntry& entry);
    bool applyProgress(const QUuid& id, const FileTranscriptionStatus& status,
                       const std::optional<QList<FileTranscriptionSegment>>& segments, std::optional<qint64> completedChunks);
    void capture(const QString& event, QVariantMap properties) const;
    const FileTranscriptionEntry* find(const QUuid& id) const;
    void modifyEntry(const QUuid& id, const std::function<void(FileTranscriptionEntry&)>& change);
    void stopRunIfFor(const QUuid& id);

    FileTranscriptionDependencies m_deps;
    // Raised when the service goes, so probes still running end early.
    std::shared_ptr<std::atomic<bool>> m_closing = std::make_shared<std::atomic<bool>>(false);
    QPointer<AppState> m_appState;
    bool m_isProcessing = false;
    bool m_hasSetUp = false;
    std::optional<QUuid> m_runningId;
    std::shared_ptr<CancellationToken> m_runToken;
    ExportLanes m_exportLanes;
    QHash<QUuid, std::shared_ptr<CancellationToken>> m_reanalyses;
    // The identification that may still write into an entry; a queue run or
    // removal of the entry takes its place.
    QHash<QUuid, quint64> m_identifications;
    quint64 m_nextIdentification = 0;
};

// An entry in one of the working states (downloading, processing, diarizing, analyzing).
bool isInFlight(const FileTranscriptionStatus& status);
// The status as a stage name: "queued", "processing", ...
QString stageName(const FileTranscriptionStatus& status);
