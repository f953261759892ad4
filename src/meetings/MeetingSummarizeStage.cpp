// The summary stage and re-summarize: the transcript (or its speaker
// version) through the chosen language model, retried with back-off.

#include "meetings/MeetingPipelineService.h"

#include "app/AppState.h"
#include "app/DefaultsStore.h"
#include "app/KeyReadOffThread.h"
#include "base/WendleLog.h"
#include "base/records/JsonValues.h"
#include "cloud/CloudTranscriptionError.h"
#include "meetings/MeetingPipelineErrors.h"
#include "meetings/MeetingPipelineRun.h"
#include "meetings/SummarizationService.h"

#include <QFile>
#include <QCoro/QCoroFuture>
#include <QJsonDocument>
#include <QStringDecoder>

#include <stdexcept>

namespace {

using namespace std::chrono_literals;


// Throws when the file cannot be opened or is not valid UTF-8. The summarize stages catch this and
// report it as a summary failure, and such text is never sent to the model.
QString readUtf8(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(("Couldn't read the transcript: " + file.errorString()).toStdString());
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(file.readAll());
    if (utf8.hasError())
        throw std::runtime_error("The transcript is not UTF-8 text");
    return text;
}

// The speaker version when it reads and decodes; else the plain transcript.
QString textForModel(const QString& transcript, const std::optional<QUrl>& diarizedPath)
{
    // Every failure below falls back quietly to the plain transcript, so a missing or damaged
    // diarized.json never blocks a summary.
    if (!diarizedPath)
        return transcript;
    QFile file(diarizedPath->toLocalFile());
    if (!file.open(QIODevice::ReadOnly))
        return transcript;
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return transcript;
    const wendle::Decoded<DiarizedTranscript> decoded = DiarizedTranscript::fromJson(document.object());
    if (!decoded)
        return transcript;
    return MeetingPipelineService::formatDiarizedForSummarization(decoded.value());
}

struct SummaryConfig {
    LLMProvider provider = LLMProvider::openai;
    QString model;
    QString host;
};

// A stored provider value that is not recognised falls back to OpenAI.
SummaryConfig summaryConfig(const AppState& state)
{
    return {LLMProviders::fromRawValue(state.summarizationProvider()).value_or(LLMProvider::openai),
            state.summarizationModel(), state.ollamaHost()};
}

// The properties shared by all of a meeting's summary analytics events.
QVariantMap providerProperties(const QString& idText, const SummaryConfig& config)
{
    return {{QStringLiteral("meeting_id"), idText},
            {QStringLiteral("summarization_provider"), LLMProviders::rawValue(config.provider)},
            {QStringLiteral("summarization_model"), config.model}};
}

}  // namespace

// Times are truncated to whole seconds and minutes never roll over into hours. For example, 65.9 s
// prints as 1:05 and 3725 s prints as 62:05, giving lines such as "S1 [1:05-1:12]: text".
QString MeetingPipelineService::formatDiarizedForSummarization(const DiarizedTranscript& transcript)
{
    const auto time = [](double seconds) {
        const long long whole = static_cast<long long>(seconds);
        return QString::asprintf("%lld:%02lld", whole / 60, whole % 60);
    };
    QStringList lines;
    for (const DiarizedSegment& segment : transcript.segments) {
        lines.append(segment.speakerId + QStringLiteral(" [") + time(segment.startTime) + QLatin1Char('-')
                     + time(segment.endTime) + QStringLiteral("]: ") + segment.text);
    }
    return lines.join(QLatin1Char('\n'));
}

bool MeetingPipelineService::isAutoSummarizeEnabled(AppState& appState)
{
    return appState.store().storedBool(QStringLiteral("isMeetingAutoSummarizeEnabled")).value_or(true);
}

// Maps the exception using the summarization wording and tags the event with the error code and
// the caller's stage label. It then stores the failure on the record and logs it. logLead opens
// the log line, and this code closes the parenthesis that logLead leaves open.
void MeetingPipelineService::reportSummaryFailure(const QUuid& meetingId, const std::exception_ptr& thrown,
                                                  QVariantMap properties, const QString& stage, const QString& logLead)
{
    const UserFacingError error = MeetingPipelineErrors::userFacingError(thrown, QStringLiteral("summarization"));
    properties.insert(QStringLiteral("error"), error.telemetryCode);
    properties.insert(QStringLiteral("stage"), stage);
    capture(QStringLiteral("meeting_summary_failed"), properties);
    markSummarizeFailed(meetingId, error);
    WendleLog::log(kMeetingPipelineLog + logLead + error.telemetryCode + QStringLiteral("): ") + MeetingPipelineErrors::describe(thrown));
}

void MeetingPipelineService::captureSummaryCompleted(QVariantMap properties, const MeetingSummary& summary)
{
    properties.insert(QStringLiteral("topic_count"), int(summary.discussionTopics.size()));
    properties.insert(QStringLiteral("action_item_count"), int(summary.actionItems.size()));
    capture(QStringLiteral("meeting_summary_completed"), properties);
}

// Requires m_appState to be set, since it is dereferenced unchecked. With auto-summarize off, the
// meeting is exported and completed with no summary and with both summary errors cleared. The
// export runs before the cancellation check, so a replaced run may still have exported.
QCoro::Task<void> MeetingPipelineService::summarizeIfEnabled(QUuid meetingId, std::shared_ptr<Run> run)
{
    if (isAutoSummarizeEnabled(*m_appState)) {
        QCoro::Task<void> summarizing = runSummarizeStage(meetingId, false, run);
        co_await std::move(summarizing);
        co_return;
    }
    capture(QStringLiteral("meeting_summary_skipped"), {{QStringLiteral("meeting_id"), wendle::json::uuidText(meetingId)}});
    const std::optional<QString> noDirectory;
    QCoro::Task<std::optional<QString>> exporting = exportMeetingFolder(meetingId, noDirectory);
    co_await std::move(exporting);
    if (run->cancelled())
        co_return;
    checkpointMeeting(meetingId, [](MeetingEntry& entry) {
        entry.status.value = MeetingStatus::Completed{};
        entry.stage = MeetingStage::Completed;
        entry.processingProgress = 1.0;
        entry.summaryError.reset();
        entry.summaryUserError.reset();
    });
}

// The preflight runs once, before the first attempt. A transient failure on attempt 0 waits 2 s,
// on attempt 1 waits 8 s, and on attempt 2 gives up, so there are at most three attempts. A
// timeout is never retried, and user-actionable errors pass through unchanged. Any exception that
// is not an LLMError becomes a stalled error with reason unknown.
QCoro::Task<MeetingSummary> MeetingPipelineService::summarizeWithRetries(QString text, LLMProvider provider,
                                                                         QString model, std::optional<QString> apiKey,
                                                                         QString host, std::shared_ptr<Run> run)
{
    static constexpr std::chrono::milliseconds backOff[] = {2000ms, 8000ms};
    LLMContext context = m_deps.llm;
    // Every request made below receives this run's cancellation token through the context.
    context.cancel = run->cancel;
    const std::shared_ptr<CloudClock> clock = m_deps.clock;
    const std::optional<QString> ollamaHost = host;
    QCoro::Task<void> checking = LLMClient::preflightIfNeeded(provider, ollamaHost, model, context);
    co_await std::move(checking);
    for (int attempt = 0;; ++attempt) {
        if (run->cancelled())
            throw TaskCancelledError();
        std::optional<std::chrono::milliseconds> wait;
        try {
            QCoro::Task<MeetingSummary> asking =
                SummarizationService::summarize(text, provider, model, apiKey, host, context);
            MeetingSummary summary = co_await std::move(asking);
            co_return summary;
        } catch (const LLMError& error) {
            // A cancelled run throws TaskCancelledError instead of the LLM error, so the callers'
            // cancellation checks return quietly.
            if (run->cancelled())
                throw TaskCancelledError();
            if (error.isUserActionable())
                throw;
            // attempt >= 2 caps the retries, so backOff is only indexed by attempts 0 and 1, which
            // are its two entries.
            if (error.reason() == TransientReason::timeout || attempt >= 2)
                throw LLMError::userActionable(UserFacingError::stalled(error.reason(), QStringLiteral("summary")));
            wait = backOff[attempt];
        } catch (...) {
            if (run->cancelled())
                throw TaskCancelledError();
            throw LLMError::userActionable(UserFacingError::stalled(TransientReason::unknown, QStringLiteral("summary")));
        }
        const std::chrono::milliseconds pause = *wait;
        // The sleep also receives the token, and the check after it stops a cancelled run before
        // another attempt starts.
        QCoro::Task<> sleeping = clock->sleep(pause, run->cancel);
        co_await std::move(sleeping);
        if (run->cancelled())
            throw TaskCancelledError();
    }
}

// Exports first, so the folder exists even when summarizing fails. It then reads the provider key
// off the main thread, and after each await it checks again for cancellation and for the AppState.
QCoro::Task<void> MeetingPipelineService::runSummarizeStage(QUuid meetingId, bool summarizeResumed,
                                                            std::shared_ptr<Run> run)
{
    const QString idText = wendle::json::uuidText(meetingId);
    const std::optional<QString> noDirectory;
    QCoro::Task<std::optional<QString>> exporting = exportMeetingFolder(meetingId, noDirectory);
    co_await std::move(exporting);
    if (run->cancelled() || !m_appState)
        co_return;
    const SummaryConfig config = summaryConfig(*m_appState);
    QFuture<std::optional<QString>> reading = readKeyOffThread(m_deps.loadKey, config.provider);
    const std::optional<QString> apiKey = co_await reading;
    // m_appState is a QPointer, so it reads null if the AppState was destroyed during the wait.
    if (run->cancelled() || !m_appState)
        co_return;
    AppState& state = *m_appState;
    const std::optional<MeetingEntry> meeting = state.meeting(meetingId);
    if (!meeting) {
        WendleLog::log(kMeetingPipelineLog + QStringLiteral("Summarize: meeting ") + idText + QStringLiteral(" not found"));
        co_return;
    }
    // Without a transcript path, the meeting is failed with the no-transcript error and the model
    // is never called.
    if (!meeting->transcriptFilePath) {
        markSummarizeFailed(meetingId, MeetingPipelineErrors::noTranscript());
        co_return;
    }
    const QVariantMap properties = providerProperties(idText, config);
    std::optional<MeetingSummary> summary;
    try {
        const QString transcript = readUtf8(meeting->transcriptFilePath->toLocalFile());
        if (run->cancelled())
            co_return;
        QVariantMap started = properties;
        started.insert(QStringLiteral("kind"), summarizeResumed ? QStringLiteral("resumed") : QStringLiteral("initial"));
        capture(QStringLiteral("meeting_summary_started"), started);
        // A transcript that is only whitespace counts as no speech. It is reported with its own
        // telemetry code before any model call.
        if (transcript.trimmed().isEmpty()) {
            WendleLog::log(kMeetingPipelineLog + QStringLiteral("Empty transcript on disk — cannot summarize"));
            QVariantMap failed = properties;
            failed.insert(QStringLiteral("error"), QStringLiteral("empty_transcript_on_disk"));
            failed.insert(QStringLiteral("stage"), QStringLiteral("summarization"));
            capture(QStringLiteral("meeting_summary_failed"), failed);
            markSummarizeFailed(meetingId, MeetingPipelineErrors::noSpeech());
            co_return;
        }
        // Saved before the model call, so an interrupted run resumes at summarizing.
        checkpointMeeting(meetingId, [](MeetingEntry& entry) {
            entry.status.value = MeetingStatus::Processing{ProcessingStep{ProcessingStep::Summarizing{}}};
            entry.stage = MeetingStage::Summarizing;
        });
        const QString text = textForModel(transcript, meeting->diarizedTranscriptFilePath);
        QCoro::Task<MeetingSummary> asking =
            summarizeWithRetries(text, config.provider, config.model, apiKey, config.host, run);
        // Read errors, preflight failures and exhausted retries all reach the catch below as
        // exceptions.
        summary = co_await std::move(asking);
    } catch (...) {
        if (run->cancelled())
            co_return;
        reportSummaryFailure(meetingId, std::current_exception(), properties, QStringLiteral("summarization"),
                             QStringLiteral("Error ("));
        co_return;
    }
    if (run->cancelled())
        co_return;
    captureSummaryCompleted(properties, *summary);
    const std::optional<MeetingEntry> current = state.meeting(meetingId);
    const QString title = current ? current->title : QStringLiteral("Meeting");
    // With the default draw, about one summary in three shows the feedback prompt.
    const bool showFeedbackPrompt = m_deps.feedbackDraw() == 0;
    const QString directory = state.summaryDirectory();
    QCoro::Task<void> writing = writeSummary(*summary, meetingId, title, directory, showFeedbackPrompt);
    co_await std::move(writing);
}

// Clears the re-summarize slot only when this run still owns it and was not cancelled.
QCoro::Task<void> MeetingPipelineService::runResummarize(QUuid meetingId, std::shared_ptr<Run> run)
{
    QCoro::Task<void> resummarizing = finishResummarize(meetingId, run);
    co_await std::move(resummarizing);
    if (!run->cancelled() && m_resummarizeRun == run)
        m_resummarizeRun.reset();
}

// Unlike the summarize stage, this does not export first and does not checkpoint a stage change.
// Its Summarizing status is not saved, and the started event's kind is "resummary".
QCoro::Task<void> MeetingPipelineService::finishResummarize(QUuid meetingId, std::shared_ptr<Run> run)
{
    if (!m_appState)
        co_return;
    const SummaryConfig config = summaryConfig(*m_appState);
    QFuture<std::optional<QString>> reading = readKeyOffThread(m_deps.loadKey, config.provider);
    const std::optional<QString> apiKey = co_await reading;
    if (run->cancelled() || !m_appState)
        co_return;
    AppState& state = *m_appState;
    const QString idText = wendle::json::uuidText(meetingId);
    const std::optional<MeetingEntry> meeting = state.meeting(meetingId);
    if (!meeting) {
        WendleLog::log(kMeetingPipelineLog + QStringLiteral("Resummarize: meeting ") + idText + QStringLiteral(" not found"));
        co_return;
    }
    if (!meeting->transcriptFilePath) {
        WendleLog::log(kMeetingPipelineLog + QStringLiteral("Resummarize: no transcript for meeting ") + idText);
        markSummarizeFailed(meetingId, MeetingPipelineErrors::noTranscript());
        co_return;
    }
    updateMeeting(meetingId, [](MeetingEntry& entry) {
        entry.status.value = MeetingStatus::Processing{ProcessingStep{ProcessingStep::Summarizing{}}};
        // Shown as halfway while the model works.
        entry.processingProgress = 0.5;
    });
    const QVariantMap properties = providerProperties(idText, config);
    std::optional<MeetingSummary> summary;
    try {
        const QString transcript = readUtf8(meeting->transcriptFilePath->toLocalFile());
        // An empty transcript is checked before the cancellation check and the started event. It
        // is recorded as no speech without a summary-failed analytics event.
        if (transcript.trimmed().isEmpty()) {
            markSummarizeFailed(meetingId, MeetingPipelineErrors::noSpeech());
            co_return;
        }
        if (run->cancelled())
            co_return;
        QVariantMap started = properties;
        started.insert(QStringLiteral("kind"), QStringLiteral("resummary"));
        capture(QStringLiteral("meeting_summary_started"), started);
        const QString text = textForModel(transcript, meeting->diarizedTranscriptFilePath);
        QCoro::Task<MeetingSummary> asking =
            summarizeWithRetries(text, config.provider, config.model, apiKey, config.host, run);
        summary = co_await std::move(asking);
    } catch (...) {
        if (run->cancelled())
            co_return;
        reportSummaryFailure(meetingId, std::current_exception(), properties, QStringLiteral("resummarization"),
                             QStringLiteral("Resummarize error ("));
        co_return;
    }
    if (run->cancelled())
        co_return;
    // Re-summaries send this event as well as the completed event below.
    capture(QStringLiteral("meeting_resummarized"), properties);
    captureSummaryCompleted(properties, *summary);
    const bool showFeedbackPrompt = m_deps.feedbackDraw() == 0;
    const QString directory = state.summaryDirectory();
    // Uses the title read before the model call, whereas the summarize stage reads the record
    // again for its title.
    QCoro::Task<void> writing = writeSummary(*summary, meetingId, meeting->title, directory, showFeedbackPrompt);
    co_await std::move(writing);
    WendleLog::log(kMeetingPipelineLog + QStringLiteral("Resummarize completed for meeting ") + idText);
}
