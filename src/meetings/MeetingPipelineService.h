#pragma once

#include "app/LLMProvider.h"
#include "cloud/CloudClock.h"
#include "cloud/LLMClient.h"
#include "meetings/MeetingFileQueue.h"
#include "meetings/records/MeetingEntry.h"

#include <QObject>
#include <QPointer>
#include <QUuid>
#include <QVariantMap>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class AppState;
struct FileTranscriptionSegment;
namespace DictionaryCorrector {
struct PreparedDictionary;
}

// What the pipeline's log lines start with, in every stage.
inline const QString kMeetingPipelineLog = QStringLiteral("[MeetingPipeline] ");

// A chunk's or turn's segment texts joined by spaces and corrected toward
// the personal dictionary.
QString correctedText(const QList<FileTranscriptionSegment>& segments,
                      const DictionaryCorrector::PreparedDictionary& prepared);

// Captures one analytics event (the same shape as the model manager's).
using AnalyticsCapture = std::function<void(const QString& event, const QVariantMap& properties)>;
class CancellationToken;
class ModelManaging;

struct MeetingPipelineDependencies {
    // Not owned; outlives the service. None: the AppState's model manager.
    ModelManaging* models = nullptr;
    AnalyticsCapture analytics;
    // Mirrors the output folder to the cloud drive; absent while there is none.
    std::function<void(const QString& reason)> queueDriveSync;
    // The stored key of a cloud language-model provider.
    std::function<std::optional<QString>(LLMProvider)> loadKey;
    LLMContext llm;
    std::shared_ptr<CloudClock> clock;
    // 0, 1 or 2; a 0 shows the summary feedback prompt.
    std::function<int()> feedbackDraw;
};

// Turns a stopped meeting recording into a transcript, a summary and an
// export folder, resuming from the stage the record last reached. The runs
// are coroutines on the main thread; audio decoding, recognition and file
// work happen on worker threads. One slot holds the pipeline run (a new run
// cancels the old one), another the re-summarize.
class MeetingPipelineService : public QObject {
    Q_OBJECT
public:
    explicit MeetingPipelineService(MeetingPipelineDependencies dependencies, QObject* parent = nullptr);
    ~MeetingPipelineService() override;

    static MeetingPipelineService& shared();
    // The process's one instance. It owns running work, so once installed it
    // is never replaced: a later call is refused (and logged) and answers false.
    static bool installShared(std::unique_ptr<MeetingPipelineService> service);
    static bool isInstalled();

    // Assigned once by the start-up wiring; until then every entry point does nothing.
    void setAppState(AppState* appState);

    void processAfterRecording(const QUuid& meetingId);
    void retryFromCheckpoint(const QUuid& meetingId);
    void retranscribe(const QUuid& meetingId);
    void resummarize(const QUuid& meetingId);
    // Diarizes the recording and writes diarized.json; runs in the pipeline's slot.
    void identifySpeakers(const QUuid& meetingId);

    // Whether a pipeline run or a re-summarize is in flight.
    bool isPipelineRunning() const { return m_pipelineRun != nullptr; }
    bool isResummarizing() const { return m_resummarizeRun != nullptr; }
    // The per-meeting serial queue that the screens' renames, deletions and
    // summary edits join, so they never overlap an export or a summary write.
    MeetingFileQueue& fileQueue() { return m_fileQueue; }

    // The meeting's folder under <directory or output folder>/Meetings, with
    // metadata.json and copies of its transcripts; its name, or nothing when
    // no folder was exported.
    QCoro::Task<std::optional<QString>> exportMeetingFolder(QUuid meetingId, std::optional<QString> directory);
    // Writes summary.md into the export folder and completes the record; on
    // failure the summary is kept inline in the record.
    QCoro::Task<void> writeSummary(MeetingSummary summary, QUuid meetingId, QString meetingTitle, QString directory,
                                   bool showFeedbackPrompt);

    // The running transcript with the words a new chunk repeats from its end
    // (up to ten, compared case-insensitively) left out.
    static QString stitchOverlappingText(const QString& existing, const QString& next);
    // "S1 [0:05-0:12]: text" lines for the language model.
    static QString formatDiarizedForSummarization(const DiarizedTranscript& transcript);
    // The "isMeetingAutoSummarizeEnabled" rule: on unless stored as false.
    static bool isAutoSummarizeEnabled(AppState& appState);
    // metadata.json, byte for byte as the export writes it.
    static QByteArray metadataJson(const MeetingEntry& meeting);
    // Puts a copy of the source at the destination through a temporary file;
    // false when it failed (the older copy stays).
    static bool refreshCopy(const std::optional<QString>& source, const QString& destination);

private:
    struct Run;

    std::shared_ptr<Run> startPipeline(const QUuid& meetingId);
    QCoro::Task<void> runPipeline(QUuid meetingId, std::shared_ptr<Run> run);
    QCoro::Task<void> runTranscribeStage(QUuid meetingId, bool resumed, std::shared_ptr<Run> run);
    QCoro::Task<void> summarizeIfEnabled(QUuid meetingId, std::shared_ptr<Run> run);
    QCoro::Task<void> runSummarizeStage(QUuid meetingId, bool summarizeResumed, std::shared_ptr<Run> run);
    QCoro::Task<void> runResummarize(QUuid meetingId, std::shared_ptr<Run> run);
    QCoro::Task<void> finishResummarize(QUuid meetingId, std::shared_ptr<Run> run);
    QCoro::Task<void> runIdentifySpeakers(QUuid meetingId, std::shared_ptr<Run> run);
    QCoro::Task<void> identifySpeakersSteps(QUuid meetingId, std::shared_ptr<Run> run);
    // The local-server preflight, then up to three attempts with back-off.
    QCoro::Task<MeetingSummary> summarizeWithRetries(QString text, LLMProvider provider, QString model,
                                                     std::optional<QString> apiKey, QString host,
                                                     std::shared_ptr<Run> run);
    QCoro::Task<std::optional<QString>> exportUnqueued(QUuid meetingId, std::optional<QString> directory);

    // Record writes on the main thread; a missing record is skipped.
    void updateMeeting(const QUuid& meetingId, const std::function<void(MeetingEntry&)>& change);
    // Stage changes and failures are saved at once, not after the debounce.
    void checkpointMeeting(const QUuid& meetingId, const std::function<void(MeetingEntry&)>& change);
    void markSummarizeFailed(const QUuid& meetingId, const UserFacingError& error);
    void reportSummaryFailure(const QUuid& meetingId, const std::exception_ptr& thrown, QVariantMap properties,
                              const QString& stage, const QString& logLead);
    void captureSummaryCompleted(QVariantMap properties, const MeetingSummary& summary);
    void capture(const QString& event, const QVariantMap& properties) const;
    QString loadedModelName() const;
    // The recogniser, or nothing while no model manager is installed.
    ModelManaging* models() const;

    MeetingPipelineDependencies m_deps;
    QPointer<AppState> m_appState;
    std::shared_ptr<Run> m_pipelineRun;
    std::shared_ptr<Run> m_resummarizeRun;
    MeetingFileQueue m_fileQueue;
};
