// The pipeline's entry points, task slots and resume switch.

#include "meetings/MeetingPipelineService.h"

#include "app/AppState.h"
#include "app/ProviderCredentialStore.h"
#include "base/WendleLog.h"
#include "base/records/JsonValues.h"
#include "cloud/CancellationToken.h"
#include "meetings/MeetingPipelineRun.h"
#include "models/ModelManaging.h"

#include <QRandomGenerator>

namespace {

// A function-local static, so the slot exists on first use. shared() dereferences it without a
// null check, so isInstalled() must answer true before shared() is called.
std::unique_ptr<MeetingPipelineService>& sharedInstance()
{
    static std::unique_ptr<MeetingPipelineService> instance;
    return instance;
}

// Fills each dependency the caller left empty: keys come from the provider keychain, time from the
// system clock, and feedbackDraw from the global generator's bounded(3), which yields 0, 1 or 2. A
// 0 shows the feedback prompt, so that happens for about one summary in three.
MeetingPipelineDependencies withDefaults(MeetingPipelineDependencies deps)
{
    if (!deps.loadKey)
        deps.loadKey = &ProviderKeychain::loadKey;
    if (!deps.clock)
        deps.clock = std::make_shared<SystemCloudClock>();
    if (!deps.feedbackDraw)
        deps.feedbackDraw = [] { return int(QRandomGenerator::global()->bounded(3)); };
    return deps;
}

}  // namespace

MeetingPipelineService::MeetingPipelineService(MeetingPipelineDependencies dependencies, QObject* parent)
    : QObject(parent), m_deps(withDefaults(std::move(dependencies)))
{
}

MeetingPipelineService::~MeetingPipelineService()
{
    // Suspended runs notice the cancellation and never touch this object again.
    if (m_pipelineRun)
        m_pipelineRun->cancel->cancel();
    if (m_resummarizeRun)
        m_resummarizeRun->cancel->cancel();
}

MeetingPipelineService& MeetingPipelineService::shared()
{
    return *sharedInstance();
}

bool MeetingPipelineService::isInstalled()
{
    return sharedInstance() != nullptr;
}

// The first installed service wins. A refused service is destroyed when its unique_ptr parameter
// goes out of scope, and its destructor cancels any runs it holds.
bool MeetingPipelineService::installShared(std::unique_ptr<MeetingPipelineService> service)
{
    if (sharedInstance()) {
        WendleLog::log(QStringLiteral("[MeetingPipelineService] a second pipeline service was refused; the installed one stays"));
        return false;
    }
    sharedInstance() = std::move(service);
    WendleLog::log(QStringLiteral("[MeetingPipelineService] pipeline service installed"));
    return true;
}

void MeetingPipelineService::setAppState(AppState* appState)
{
    m_appState = appState;
}

// Cancels the current pipeline run before this run takes the slot. The task returned by
// runPipeline is not awaited; the run goes on by itself, and the caller only gets the Run with
// which to watch or cancel it.
std::shared_ptr<MeetingPipelineService::Run> MeetingPipelineService::startPipeline(const QUuid& meetingId)
{
    if (m_pipelineRun)
        m_pipelineRun->cancel->cancel();
    auto run = std::make_shared<Run>();
    m_pipelineRun = run;
    runPipeline(meetingId, run);
    return run;
}

void MeetingPipelineService::processAfterRecording(const QUuid& meetingId)
{
    startPipeline(meetingId);
}

// Acts only when an AppState is set and the meeting's record exists and has not reached the
// Completed stage.
void MeetingPipelineService::retryFromCheckpoint(const QUuid& meetingId)
{
    if (!m_appState)
        return;
    const std::optional<MeetingEntry> meeting = m_appState->meeting(meetingId);
    if (!meeting || meeting->stage == MeetingStage::Completed)
        return;
    // Recording and Transcribing resume at transcription, shown as 0 of 0 chunks. Every later
    // stage resumes at summarizing, so the status shows that step at once.
    const bool transcribing = meeting->stage == MeetingStage::Recording || meeting->stage == MeetingStage::Transcribing;
    MeetingStatus status;
    if (transcribing)
        status.value = MeetingStatus::Processing{ProcessingStep{ProcessingStep::Transcribing{0, 0}}};
    else
        status.value = MeetingStatus::Processing{ProcessingStep{ProcessingStep::Summarizing{}}};
    // A re-summarize in flight is cancelled so that only the new pipeline run writes the summary
    // fields cleared below. startPipeline cancels the old pipeline run itself.
    if (m_resummarizeRun)
        m_resummarizeRun->cancel->cancel();
    // Clears every stored error so the record shows no stale failure while the retry runs.
    // updateMeeting does not save; the next checkpoint does.
    updateMeeting(meetingId, [&status](MeetingEntry& entry) {
        entry.status = status;
        entry.failureUserError.reset();
        entry.summaryError.reset();
        entry.summaryUserError.reset();
        entry.diarizationUserError.reset();
    });
    startPipeline(meetingId);
}

void MeetingPipelineService::retranscribe(const QUuid& meetingId)
{
    if (m_resummarizeRun)
        m_resummarizeRun->cancel->cancel();
    if (m_pipelineRun)
        m_pipelineRun->cancel->cancel();
    // Saving Recording as the stage makes runPipeline take the fresh-transcription branch, with
    // resumed set to false, whatever stage the record had reached.
    checkpointMeeting(meetingId, [](MeetingEntry& entry) { entry.stage = MeetingStage::Recording; });
    startPipeline(meetingId);
}

// Only the re-summarize slot is replaced; a pipeline run in flight keeps going.
void MeetingPipelineService::resummarize(const QUuid& meetingId)
{
    if (m_resummarizeRun)
        m_resummarizeRun->cancel->cancel();
    auto run = std::make_shared<Run>();
    m_resummarizeRun = run;
    runResummarize(meetingId, run);
}

// Dispatches on the stage last saved in the record. Without an AppState nothing runs, and a
// missing record counts as Completed.
QCoro::Task<void> MeetingPipelineService::runPipeline(QUuid meetingId, std::shared_ptr<Run> run)
{
    if (m_appState) {
        const std::optional<MeetingEntry> meeting = m_appState->meeting(meetingId);
        const MeetingStage stage = meeting ? meeting->stage : MeetingStage::Completed;
        const QVariantMap resumedAt{{QStringLiteral("meeting_id"), wendle::json::uuidText(meetingId)}};
        switch (stage) {
        case MeetingStage::Recording:
        case MeetingStage::Transcribing: {
            // Recording starts transcription fresh, while Transcribing tells the stage that it is
            // resuming.
            const bool resumed = stage == MeetingStage::Transcribing;
            QCoro::Task<void> transcribing = runTranscribeStage(meetingId, resumed, run);
            co_await std::move(transcribing);
            break;
        }
        // Transcription is done, so the run goes straight to summarizing with summarizeResumed set
        // to false. The analytics event still names diarizing as the resume point.
        case MeetingStage::Transcribed:
        case MeetingStage::Diarizing: {
            QVariantMap properties = resumedAt;
            properties.insert(QStringLiteral("resumed_at"), QStringLiteral("diarizing"));
            capture(QStringLiteral("meeting_resumed_at_stage"), properties);
            QCoro::Task<void> summarizing = runSummarizeStage(meetingId, false, run);
            co_await std::move(summarizing);
            break;
        }
        // Diarized and interrupted summarizing resume with summarizeResumed set to true, which the
        // summary-started event reports as kind "resumed".
        case MeetingStage::Diarized:
        case MeetingStage::Summarizing: {
            QVariantMap properties = resumedAt;
            properties.insert(QStringLiteral("resumed_at"), QStringLiteral("summarizing"));
            capture(QStringLiteral("meeting_resumed_at_stage"), properties);
            QCoro::Task<void> summarizing = runSummarizeStage(meetingId, true, run);
            co_await std::move(summarizing);
            break;
        }
        case MeetingStage::Completed:
            WendleLog::log(QStringLiteral("[MeetingPipeline] ") + wendle::json::uuidText(meetingId)
                           + QStringLiteral(": stage already completed, nothing to do"));
            break;
        }
    }
    // Only this run leaves the slot: a newer run that took it stays
    // cancellable by the next entry point.
    if (!run->cancelled() && m_pipelineRun == run)
        m_pipelineRun.reset();
}

void MeetingPipelineService::updateMeeting(const QUuid& meetingId, const std::function<void(MeetingEntry&)>& change)
{
    if (!m_appState)
        return;
    // Stops at the first record with the id. When no record matches, the change never runs and
    // nothing is changed.
    m_appState->modifyMeetings([&](QList<MeetingEntry>& meetings) {
        for (MeetingEntry& entry : meetings) {
            if (entry.id == meetingId) {
                change(entry);
                return;
            }
        }
    });
}

void MeetingPipelineService::checkpointMeeting(const QUuid& meetingId,
                                               const std::function<void(MeetingEntry&)>& change)
{
    updateMeeting(meetingId, change);
    // The save runs even when no record matched the id.
    if (m_appState)
        m_appState->saveMeetings();
}

// A failed summary still completes the meeting, with status Completed and progress 1, and keeps
// the error text and its JSON for the screen. The stage is left unchanged, so a later retry
// resumes from it.
void MeetingPipelineService::markSummarizeFailed(const QUuid& meetingId, const UserFacingError& error)
{
    checkpointMeeting(meetingId, [&error](MeetingEntry& entry) {
        entry.status.value = MeetingStatus::Completed{};
        entry.processingProgress = 1.0;
        entry.summaryError = error.message;
        entry.summaryUserError = error.toJson();
    });
}

void MeetingPipelineService::capture(const QString& event, const QVariantMap& properties) const
{
    if (m_deps.analytics)
        m_deps.analytics(event, properties);
}

// An injected manager takes precedence over the AppState's manager; with neither, the answer is
// null.
ModelManaging* MeetingPipelineService::models() const
{
    if (m_deps.models)
        return m_deps.models;
    return m_appState ? m_appState->services().modelManager : nullptr;
}

// Answers "unknown" when there is no manager or no model is loaded.
QString MeetingPipelineService::loadedModelName() const
{
    ModelManaging* manager = models();
    if (!manager)
        return QStringLiteral("unknown");
    return manager->loadedModelId().value_or(QStringLiteral("unknown"));
}
