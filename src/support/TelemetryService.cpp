/*
 * Records usage events for analytics behind one process-wide on/off gate. initialize reads the
 * stored choice and a persisted install id, builds an AnalyticsClient from SupportEndpoints,
 * installs it and applies the choice. After that, each catalogue function builds a property map
 * under a fixed snake_case event name and hands it to capture. capture drops everything while the
 * gate is off, redacts a string "error" property, stamps the platform and forwards the event to
 * the installed client under clientLock. The gate is an atomic read without the lock; the client
 * pointer is read and replaced only under the lock.
 */
#include "support/TelemetryService.h"

#include "app/DefaultsStore.h"
#include "base/WendleLog.h"
#include "support/LogRedaction.h"
#include "support/SupportEndpoints.h"
#include "textproc/TextUnits.h"

#include <QCoreApplication>
#include <QUuid>

#include <atomic>
#include <mutex>

namespace TelemetryService {
namespace {

// The defaults key of the random id that stands for this installation in analytics. initialize
// writes it once and reuses it on every later launch.
const QString installIdKey = QStringLiteral("analyticsInstallId");

// Starts true, so events captured before initialize are not stopped by the gate; they still go
// nowhere until a client is installed.
std::atomic<bool> gate{true};

// The client is installed on the main thread at launch; captures from other
// threads only read the pointer, under this lock.
std::mutex clientLock;
// The single current client. It is null until installClient runs and is replaced only under
// clientLock.
std::unique_ptr<AnalyticsClient> installed;

using Properties = QVariantMap;

}  // namespace

// Relaxed ordering makes the read atomic but orders nothing else, so a capture running alongside
// applyChoice may see either the old or the new value.
bool isEnabled() { return gate.load(std::memory_order_relaxed); }

Reach reach()
{
    {
        const std::lock_guard guard(clientLock);
        // Endpoint comes first: without a client or an address the choice changes nothing, so
        // noEndpoint wins over optedOut. The lock is released before the gate is read, since the
        // gate needs none.
        if (!installed || !installed->hasEndpoint())
            return Reach::noEndpoint;
    }
    return isEnabled() ? Reach::sent : Reach::optedOut;
}

void installClient(std::unique_ptr<AnalyticsClient> client)
{
    // Declared outside the locked block, so the replaced client is destroyed when the function
    // returns, after clientLock is released. Its destructor therefore never runs while the lock is
    // held.
    std::unique_ptr<AnalyticsClient> previous;
    {
        const std::lock_guard guard(clientLock);
        previous = std::exchange(installed, std::move(client));
    }
}

// The pointer stays owned by the installed slot. A later installClient destroys the object, so
// callers must not keep the pointer across one.
AnalyticsClient* client()
{
    const std::lock_guard guard(clientLock);
    return installed.get();
}

void applyChoice(bool enabled)
{
    // The gate changes first, so capture stops or resumes even when no client is installed. The
    // client, if there is one, then gets the same choice under the lock.
    gate.store(enabled, std::memory_order_relaxed);
    const std::lock_guard guard(clientLock);
    if (!installed)
        return;
    if (enabled)
        installed->optIn();
    else
        installed->optOut();
}

void initialize(DefaultsStore& defaults, std::chrono::milliseconds flushInterval)
{
    // An absent stored choice counts as enabled.
    const bool enabled = defaults.storedBool(QStringLiteral("isTelemetryEnabled")).value_or(true);
    const SupportEndpoints endpoints = SupportEndpoints::current();

    QString installId = defaults.string(installIdKey).value_or(QString());
    // A missing or empty stored id gets a fresh UUID without braces. The id is saved at once, so
    // later launches send the same distinct id.
    if (installId.isEmpty()) {
        installId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        defaults.setString(installIdKey, installId);
    }
    AnalyticsClientConfig config;
    config.endpoint = endpoints.analyticsURL;
    config.projectKey = endpoints.analyticsKey;
    config.distinctId = installId;
    config.flushInterval = flushInterval;
    auto analytics = std::make_unique<AnalyticsClient>(std::move(config));
    // Gives the client the application's thread affinity, so its events and timers are handled
    // there whichever thread ran initialize. Without an application instance it stays where it was
    // created.
    if (QCoreApplication::instance())
        analytics->moveToThread(QCoreApplication::instance()->thread());
    // Read before the move into installClient, because the local pointer is empty afterwards.
    const bool hasEndpoint = analytics->hasEndpoint();
    installClient(std::move(analytics));
    // Applied after installing, so the new client is the one that receives optIn or optOut.
    applyChoice(enabled);
    // optedOut is printed as the inverse of enabled: enabled true logs optedOut=false, together
    // with whether an analytics address exists.
    WendleLog::log(QStringLiteral("[Telemetry] initialized (optedOut=%1, endpoint=%2)")
                       .arg(enabled ? "false" : "true", hasEndpoint ? "configured" : "none"));
    // The client's own lifecycle event, under the client's own name.
    if (enabled)
        capture(QStringLiteral("application_opened"), {});
}

void capture(const QString& event, const QVariantMap& properties)
{
    // Checked before any copy or lock, so events cost almost nothing while the gate is off.
    if (!isEnabled())
        return;
    Properties sent = properties;
    // Only a QString under the exact key "error" is rewritten. It becomes one line of at most 200
    // user-perceived characters, with paths, e-mails and tokens replaced. A value containing a
    // content marker becomes empty. Keys such as error_category or error_kind pass through
    // unchanged.
    if (auto error = sent.find(QStringLiteral("error"));
        error != sent.end() && error->typeId() == QMetaType::QString)
        *error = LogRedaction::redactShortText(error->toString());
    // insert overwrites any platform value the caller supplied.
    sent.insert(QStringLiteral("platform"), QStringLiteral("linux"));
    // The forward happens under the lock, so installClient cannot destroy the client during the
    // call. With no client installed, the event is dropped.
    const std::lock_guard guard(clientLock);
    if (installed)
        installed->capture(event, sent);
}

// ---- the event catalogue

void meetingDetectionDismissed() { capture(QStringLiteral("meeting_detection_dismissed"), {}); }
// Each catalogue function below only names its event and maps its arguments to properties. Gating,
// redaction of "error" and the platform stamp all happen in capture.
void meetingDetectionAccepted() { capture(QStringLiteral("meeting_detection_accepted"), {}); }
// The bundle id and app name are sent as given, because capture rewrites no key but "error".
void meetingDetected(const QString& appBundleId, const QString& appName)
{
    capture(QStringLiteral("meeting_detected"), {{"app_bundle_id", appBundleId}, {"app_name", appName}});
}
void meetingDiarizationStarted(const QString& meetingId)
{
    capture(QStringLiteral("meeting_diarization_started"), {{"meeting_id", meetingId}});
}
// The error text goes under "error", so capture redacts it and flattens it to one line before it
// leaves.
void meetingDiarizationFailed(const QString& meetingId, const QString& error)
{
    capture(QStringLiteral("meeting_diarization_failed"), {{"meeting_id", meetingId}, {"error", error}});
}
// Provider and model travel as separate keys, the same pair the summary feedback and summary
// lifecycle events use.
void meetingResummarized(const QString& meetingId, const QString& summarizationProvider, const QString& summarizationModel)
{
    capture(QStringLiteral("meeting_resummarized"), {{"meeting_id", meetingId},
                                                     {"summarization_provider", summarizationProvider},
                                                     {"summarization_model", summarizationModel}});
}
// error is redacted by capture; stage is sent exactly as the caller named it.
void meetingTranscriptionFailed(const QString& meetingId, const QString& error, const QString& stage)
{
    capture(QStringLiteral("meeting_transcription_failed"),
            {{"meeting_id", meetingId}, {"error", error}, {"stage", stage}});
}
void meetingResumedAtStage(const QString& meetingId, const QString& resumedAt)
{
    capture(QStringLiteral("meeting_resumed_at_stage"), {{"meeting_id", meetingId}, {"resumed_at", resumedAt}});
}
void meetingSummarySkipped(const QString& meetingId)
{
    capture(QStringLiteral("meeting_summary_skipped"), {{"meeting_id", meetingId}});
}
void meetingStarted(const QString& meetingId) { capture(QStringLiteral("meeting_started"), {{"meeting_id", meetingId}}); }
// duration_seconds stays a double in the map and is not rounded to whole seconds.
void meetingStopped(const QString& meetingId, double durationSeconds)
{
    capture(QStringLiteral("meeting_stopped"), {{"meeting_id", meetingId}, {"duration_seconds", durationSeconds}});
}
void meetingSummaryEdited(const QString& meetingId)
{
    capture(QStringLiteral("meeting_summary_edited"), {{"meeting_id", meetingId}});
}
// The boolean is turned into one of two strings, "thumbs_up" or "thumbs_down", rather than sent as
// a boolean property.
void meetingSummaryFeedback(const QString& meetingId, bool thumbsUp, const QString& summarizationProvider,
                            const QString& summarizationModel)
{
    capture(QStringLiteral("meeting_summary_feedback"),
            {{"meeting_id", meetingId},
             {"rating", thumbsUp ? QStringLiteral("thumbs_up") : QStringLiteral("thumbs_down")},
             {"summarization_provider", summarizationProvider},
             {"summarization_model", summarizationModel}});
}
void modelLoaded(const QString& model) { capture(QStringLiteral("model_loaded"), {{"model", model}}); }
void modelDownloaded(const QString& model) { capture(QStringLiteral("model_downloaded"), {{"model", model}}); }
// errorCategory goes under error_category, which capture leaves untouched, so it is sent exactly
// as given.
void modelDownloadFailed(const QString& model, const QString& errorCategory)
{
    capture(QStringLiteral("model_download_failed"), {{"model", model}, {"error_category", errorCategory}});
}
void onboardingStarted() { capture(QStringLiteral("onboarding_started"), {}); }
// The number and the name of the step are both sent; onboardingAbandoned reports its last step as
// the same pair.
void onboardingStepViewed(qint64 step, const QString& stepName)
{
    capture(QStringLiteral("onboarding_step_viewed"), {{"step", step}, {"step_name", stepName}});
}
void onboardingPermissionRequested(const QString& type)
{
    capture(QStringLiteral("onboarding_permission_requested"), {{"permission_type", type}});
}
void onboardingPermissionGranted(const QString& type)
{
    capture(QStringLiteral("onboarding_permission_granted"), {{"permission_type", type}});
}
void onboardingPermissionSkipped(const QString& type)
{
    capture(QStringLiteral("onboarding_permission_skipped"), {{"permission_type", type}});
}
void onboardingModelDownloadStarted(const QString& model)
{
    capture(QStringLiteral("onboarding_model_download_started"), {{"model", model}});
}
void onboardingModelDownloadCompleted(const QString& model)
{
    capture(QStringLiteral("onboarding_model_download_completed"), {{"model", model}});
}
// Here error is redacted by capture, while model is not.
void onboardingModelDownloadFailed(const QString& model, const QString& error)
{
    capture(QStringLiteral("onboarding_model_download_failed"), {{"model", model}, {"error", error}});
}
void onboardingAbandoned(qint64 lastStep, const QString& lastStepName)
{
    capture(QStringLiteral("onboarding_abandoned"), {{"last_step", lastStep}, {"last_step_name", lastStepName}});
}
void onboardingCompleted() { capture(QStringLiteral("onboarding_completed"), {}); }
// Each value keeps the type the caller passed: speed a double, char_count an integer and cached a
// boolean.
void ttsPlaybackStarted(const QString& provider, const QString& voice, double speed, const QString& sourceKind,
                        qint64 charCount, bool cached)
{
    capture(QStringLiteral("tts_playback_started"), {{"provider", provider},
                                                     {"voice", voice},
                                                     {"speed", speed},
                                                     {"source_kind", sourceKind},
                                                     {"char_count", charCount},
                                                     {"cached", cached}});
}
// error_code is sent unredacted, because only the key "error" is rewritten by capture.
void ttsPlaybackFailed(const QString& provider, const QString& voice, const QString& sourceKind, const QString& errorCode)
{
    capture(QStringLiteral("tts_playback_failed"),
            {{"provider", provider}, {"voice", voice}, {"source_kind", sourceKind}, {"error_code", errorCode}});
}
// With no previous voice, from_voice and from_provider are sent as empty strings rather than left
// out, so every such event carries the same four keys.
void ttsVoiceChanged(const std::optional<std::pair<QString, QString>>& fromVoiceAndProvider, const QString& toVoice,
                     const QString& toProvider)
{
    capture(QStringLiteral("tts_voice_changed"),
            {{"from_voice", fromVoiceAndProvider ? fromVoiceAndProvider->first : QString()},
             {"from_provider", fromVoiceAndProvider ? fromVoiceAndProvider->second : QString()},
             {"to_voice", toVoice},
             {"to_provider", toProvider}});
}
// Both speeds are sent as doubles; nothing checks that they differ.
void ttsSpeedChanged(double from, double to)
{
    capture(QStringLiteral("tts_speed_changed"), {{"from_speed", from}, {"to_speed", to}});
}
void ttsFormatChanged(const QString& from, const QString& to)
{
    capture(QStringLiteral("tts_format_changed"), {{"from_format", from}, {"to_format", to}});
}
void mediaReanalyzed(const QString& sourceType, const QString& profile)
{
    capture(QStringLiteral("media_reanalyzed"), {{"source_type", sourceType}, {"profile", profile}});
}
void mediaEnqueued(const QString& sourceType, const QString& profile)
{
    capture(QStringLiteral("media_enqueued"), {{"source_type", sourceType}, {"profile", profile}});
}
// has_profile_change is a plain boolean beside the source type and profile.
void mediaRetranscribed(const QString& sourceType, const QString& profile, bool hasProfileChange)
{
    capture(QStringLiteral("media_retranscribed"),
            {{"source_type", sourceType}, {"profile", profile}, {"has_profile_change", hasProfileChange}});
}
// The stage name goes under "stage" and its duration in seconds as a double.
void mediaStageEntered(const QString& sourceType, const QString& stage, double durationSeconds)
{
    capture(QStringLiteral("media_stage_entered"),
            {{"source_type", sourceType}, {"stage", stage}, {"duration_seconds", durationSeconds}});
}
// urlDomain is sent as given and the error is redacted. For example, a path under another
// account's home, "/home/u2/a.mp4", arrives as "/home/<user>/a.mp4".
void urlImportFailed(const QString& urlDomain, const QString& error)
{
    capture(QStringLiteral("url_import_failed"), {{"url_domain", urlDomain}, {"error", error}});
}
void urlMetadataFetchFailed(const QString& urlDomain, const QString& error)
{
    capture(QStringLiteral("url_metadata_fetch_failed"), {{"url_domain", urlDomain}, {"error", error}});
}
// Both versions are sent as the caller's strings, without parsing.
void ytdlpUpdated(const QString& fromVersion, const QString& toVersion)
{
    capture(QStringLiteral("yt_dlp_updated"), {{"from_version", fromVersion}, {"to_version", toVersion}});
}
// A missing language becomes "unknown" and a missing provider "none", so both keys are present in
// every formatting_invoked event.
void formattingInvoked(const QString& kind, const std::optional<QString>& language,
                       const std::optional<QString>& providerId, qint64 inputLen)
{
    capture(QStringLiteral("formatting_invoked"), {{"kind", kind},
                                                   {"language", language.value_or(QStringLiteral("unknown"))},
                                                   {"provider_id", providerId.value_or(QStringLiteral("none"))},
                                                   {"input_len", inputLen}});
}
void formattingSkipped(const QString& reason, qint64 latencyMs)
{
    capture(QStringLiteral("formatting_skipped"), {{"reason", reason}, {"latency_ms", latencyMs}});
}
// error_kind is sent unredacted, so it must already be a short kind rather than a message.
void formattingFailed(const QString& errorKind, qint64 latencyMs, qint64 inputLen)
{
    capture(QStringLiteral("formatting_failed"),
            {{"error_kind", errorKind}, {"latency_ms", latencyMs}, {"input_len", inputLen}});
}
// The reason goes under "reason", not "error", so capture sends it without redaction.
void googleDriveConnectFailed(const QString& reason)
{
    capture(QStringLiteral("google_drive_connect_failed"), {{"reason", reason}});
}
void googleDriveConnected() { capture(QStringLiteral("google_drive_connected"), {}); }
void googleDriveDisconnected() { capture(QStringLiteral("google_drive_disconnected"), {}); }
void reviewSubmitted(int rating, const std::optional<QString>& comment)
{
    // A rating outside 1 to 5 sends nothing at all, not even a dismissal.
    if (rating < 1 || rating > 5)
        return;
    // The rating is sent as a string, so 4 becomes "4", unlike the numeric properties elsewhere in
    // the catalogue.
    Properties properties{{"rating", QString::number(rating)}};
    // An absent or empty comment leaves the key out. A longer one is cut to its first 500
    // user-perceived characters, matching ReviewPrompt::maxCommentLength. The comment is not
    // redacted, since capture rewrites only "error".
    if (comment && !comment->isEmpty())
        properties.insert(QStringLiteral("comment"), TextUnits::leftGraphemes(*comment, 500));
    capture(QStringLiteral("app_review_submitted"), properties);
}
void reviewDismissed() { capture(QStringLiteral("app_review_dismissed"), {}); }
void commandPaletteOpened(const QString& source)
{
    capture(QStringLiteral("command_palette_opened"), {{"source", source}});
}
// Only the length of the query is sent, never its text.
void commandPaletteResultActivated(const QString& kind, qint64 queryLength)
{
    capture(QStringLiteral("command_palette_result_activated"), {{"kind", kind}, {"query_length", queryLength}});
}
void updateApplied(const QString& fromVersion, const QString& toVersion)
{
    capture(QStringLiteral("update_applied"), {{"from_version", fromVersion}, {"to_version", toVersion}});
}
// This is a separate event from application_opened, which initialize sends itself when the gate is
// on.
void appLaunched() { capture(QStringLiteral("app_launched"), {}); }
// provider and outcome are the caller's strings, sent without change.
void providerKeysMigrated(const QString& provider, const QString& outcome)
{
    capture(QStringLiteral("provider_keys_migrated"), {{"provider", provider}, {"outcome", outcome}});
}
// Carries only the staged version; updateApplied reports the from and to versions later.
void updateStaged(const QString& version) { capture(QStringLiteral("update_staged"), {{"version", version}}); }

// vocabulary_bias_corrected and its count are sent as separate properties, and the language is
// passed through as given.
void transcriptionCompleted(const QString& model, double durationSeconds, double latencySeconds, qint64 wordCount,
                            bool grammarCorrected, const QString& language, bool vocabularyBiasCorrected,
                            qint64 vocabularyBiasCorrectionCount, bool autoFormatEnabled)
{
    capture(QStringLiteral("transcription_completed"),
            {{"model", model},
             {"duration_seconds", durationSeconds},
             {"latency_seconds", latencySeconds},
             {"word_count", wordCount},
             {"grammar_corrected", grammarCorrected},
             {"language", language},
             {"vocabulary_bias_corrected", vocabularyBiasCorrected},
             {"vocabulary_bias_correction_count", vocabularyBiasCorrectionCount},
             {"auto_format_enabled", autoFormatEnabled}});
}
// rms is the caller's raw double. The three flags say whether prompt tokens were used, and whether
// a retry without them was tried and succeeded.
void transcriptionEmpty(const QString& model, double durationSeconds, double rms, const QString& language,
                        bool hadPromptTokens, bool retriedWithoutTokens, bool retrySucceeded)
{
    capture(QStringLiteral("transcription_empty"), {{"model", model},
                                                    {"duration_seconds", durationSeconds},
                                                    {"rms", rms},
                                                    {"language", language},
                                                    {"had_prompt_tokens", hadPromptTokens},
                                                    {"retried_without_tokens", retriedWithoutTokens},
                                                    {"retry_succeeded", retrySucceeded}});
}
// is_cloud and cross_runtime are booleans beside both model names, so the started, completed and
// failed events can be matched by model pair.
void retranscriptionStarted(const QString& model, const QString& originalModel, bool isCloud, bool crossRuntime,
                            const QString& language, double durationSeconds)
{
    capture(QStringLiteral("retranscription_started"), {{"model", model},
                                                        {"original_model", originalModel},
                                                        {"is_cloud", isCloud},
                                                        {"cross_runtime", crossRuntime},
                                                        {"language", language},
                                                        {"duration_seconds", durationSeconds}});
}
// text_changed records whether retranscription produced different text; the text itself is never
// sent.
void retranscriptionCompleted(const QString& model, const QString& originalModel, bool isCloud, bool crossRuntime,
                              const QString& language, double durationSeconds, double latencySeconds, qint64 wordCount,
                              bool textChanged)
{
    capture(QStringLiteral("retranscription_completed"), {{"model", model},
                                                          {"original_model", originalModel},
                                                          {"is_cloud", isCloud},
                                                          {"cross_runtime", crossRuntime},
                                                          {"language", language},
                                                          {"duration_seconds", durationSeconds},
                                                          {"latency_seconds", latencySeconds},
                                                          {"word_count", wordCount},
                                                          {"text_changed", textChanged}});
}
// Unlike the started and completed events, this one has no cross_runtime and no duration; error
// details travel only as the stage name.
void retranscriptionFailed(const QString& model, const QString& originalModel, bool isCloud, const QString& language,
                           const QString& stage)
{
    capture(QStringLiteral("retranscription_failed"), {{"model", model},
                                                       {"original_model", originalModel},
                                                       {"is_cloud", isCloud},
                                                       {"language", language},
                                                       {"stage", stage}});
}
// chunk_count is known at start, so it can be compared with the count in
// media_transcription_completed.
void mediaTranscriptionStarted(const QString& sourceType, const QString& profile, double durationSeconds,
                               const QString& language, qint64 chunkCount)
{
    capture(QStringLiteral("media_transcription_started"), {{"source_type", sourceType},
                                                            {"profile", profile},
                                                            {"duration_seconds", durationSeconds},
                                                            {"language", language},
                                                            {"chunk_count", chunkCount}});
}
void mediaTranscriptionCompleted(const QString& sourceType, const QString& profile, const QString& model,
                                 double durationSeconds, qint64 wordCount, qint64 chunkCount, const QString& language)
{
    capture(QStringLiteral("media_transcription_completed"), {{"source_type", sourceType},
                                                              {"profile", profile},
                                                              {"model", model},
                                                              {"duration_seconds", durationSeconds},
                                                              {"word_count", wordCount},
                                                              {"chunk_count", chunkCount},
                                                              {"language", language}});
}
// file_format is the caller's string, sent unchanged next to the grammar flag.
void fileTranscriptionCompleted(const QString& model, double durationSeconds, qint64 wordCount, qint64 chunkCount,
                                bool grammarCorrected, const QString& language, const QString& fileFormat)
{
    capture(QStringLiteral("file_transcription_completed"), {{"model", model},
                                                             {"duration_seconds", durationSeconds},
                                                             {"word_count", wordCount},
                                                             {"chunk_count", chunkCount},
                                                             {"grammar_corrected", grammarCorrected},
                                                             {"language", language},
                                                             {"file_format", fileFormat}});
}
// error is redacted by capture, while stage_at_failure and the duration are sent as given.
void mediaTranscriptionFailed(const QString& sourceType, const QString& profile, const QString& error,
                              const QString& stageAtFailure, double durationSeconds)
{
    capture(QStringLiteral("media_transcription_failed"), {{"source_type", sourceType},
                                                           {"profile", profile},
                                                           {"error", error},
                                                           {"stage_at_failure", stageAtFailure},
                                                           {"duration_seconds", durationSeconds}});
}
// Six counts describe what the analysis found; each is a qint64 property.
void mediaAnalysisCompleted(const QString& sourceType, const QString& profile, const QString& provider,
                            const QString& model, qint64 bookCount, qint64 peopleCount, qint64 linkCount,
                            qint64 quoteCount, qint64 topicCount, qint64 otherMediaCount)
{
    capture(QStringLiteral("media_analysis_completed"), {{"source_type", sourceType},
                                                         {"profile", profile},
                                                         {"provider", provider},
                                                         {"model", model},
                                                         {"book_count", bookCount},
                                                         {"people_count", peopleCount},
                                                         {"link_count", linkCount},
                                                         {"quote_count", quoteCount},
                                                         {"topic_count", topicCount},
                                                         {"other_media_count", otherMediaCount}});
}
// Sends the same keys as media_analysis_completed plus chunk_count.
void mediaAnalysisConsolidated(const QString& sourceType, const QString& profile, const QString& provider,
                               const QString& model, qint64 chunkCount, qint64 bookCount, qint64 peopleCount,
                               qint64 linkCount, qint64 quoteCount, qint64 topicCount, qint64 otherMediaCount)
{
    capture(QStringLiteral("media_analysis_consolidated"), {{"source_type", sourceType},
                                                            {"profile", profile},
                                                            {"provider", provider},
                                                            {"model", model},
                                                            {"chunk_count", chunkCount},
                                                            {"book_count", bookCount},
                                                            {"people_count", peopleCount},
                                                            {"link_count", linkCount},
                                                            {"quote_count", quoteCount},
                                                            {"topic_count", topicCount},
                                                            {"other_media_count", otherMediaCount}});
}
// error is the only property that capture redacts here.
void mediaAnalysisFailed(const QString& sourceType, const QString& profile, const QString& provider,
                         const QString& model, const QString& error)
{
    capture(QStringLiteral("media_analysis_failed"), {{"source_type", sourceType},
                                                      {"profile", profile},
                                                      {"provider", provider},
                                                      {"model", model},
                                                      {"error", error}});
}
// changed is whether the formatted text differs from the input; only lengths are sent, never text.
void formattingCompleted(qint64 latencyMs, qint64 inputLen, qint64 outputLen, bool changed)
{
    capture(QStringLiteral("formatting_completed"),
            {{"latency_ms", latencyMs}, {"input_len", inputLen}, {"output_len", outputLen}, {"changed", changed}});
}
// Sends the rejection reason with both lengths, so a rejected output's size can be compared with
// its input.
void formattingRejected(const QString& reason, qint64 latencyMs, qint64 inputLen, qint64 outputLen)
{
    capture(QStringLiteral("formatting_rejected"),
            {{"reason", reason}, {"latency_ms", latencyMs}, {"input_len", inputLen}, {"output_len", outputLen}});
}
// resumed is a boolean saying whether this run continued earlier work for the meeting.
void meetingTranscriptionStarted(const QString& meetingId, qint64 chunkCount, const QString& model,
                                 const QString& language, bool resumed)
{
    capture(QStringLiteral("meeting_transcription_started"), {{"meeting_id", meetingId},
                                                              {"chunk_count", chunkCount},
                                                              {"model", model},
                                                              {"language", language},
                                                              {"resumed", resumed}});
}
// A missing model is sent as "unknown", the same default that formattingInvoked uses for language.
void meetingTranscriptionCompleted(const QString& meetingId, double durationSeconds, qint64 wordCount,
                                   qint64 chunkCount, const std::optional<QString>& model, const QString& language)
{
    capture(QStringLiteral("meeting_transcription_completed"),
            {{"meeting_id", meetingId},
             {"duration_seconds", durationSeconds},
             {"word_count", wordCount},
             {"chunk_count", chunkCount},
             {"model", model.value_or(QStringLiteral("unknown"))},
             {"language", language}});
}
// Speaker and segment counts are qint64 properties, and the duration is a double.
void meetingDiarizationCompleted(const QString& meetingId, qint64 speakerCount, qint64 segmentCount,
                                 double durationSeconds)
{
    capture(QStringLiteral("meeting_diarization_completed"), {{"meeting_id", meetingId},
                                                              {"speaker_count", speakerCount},
                                                              {"segment_count", segmentCount},
                                                              {"duration_seconds", durationSeconds}});
}
// kind is sent as given next to the provider and model.
void meetingSummaryStarted(const QString& meetingId, const QString& summarizationProvider,
                           const QString& summarizationModel, const QString& kind)
{
    capture(QStringLiteral("meeting_summary_started"), {{"meeting_id", meetingId},
                                                        {"summarization_provider", summarizationProvider},
                                                        {"summarization_model", summarizationModel},
                                                        {"kind", kind}});
}
// Only counts of topics and action items are sent, never their text.
void meetingSummaryCompleted(const QString& meetingId, const QString& summarizationProvider,
                             const QString& summarizationModel, qint64 topicCount, qint64 actionItemCount)
{
    capture(QStringLiteral("meeting_summary_completed"), {{"meeting_id", meetingId},
                                                          {"summarization_provider", summarizationProvider},
                                                          {"summarization_model", summarizationModel},
                                                          {"topic_count", topicCount},
                                                          {"action_item_count", actionItemCount}});
}
// error is redacted and flattened to one line by capture; stage, provider and model are not.
void meetingSummaryFailed(const QString& meetingId, const QString& error, const QString& stage,
                          const QString& summarizationProvider, const QString& summarizationModel)
{
    capture(QStringLiteral("meeting_summary_failed"), {{"meeting_id", meetingId},
                                                       {"error", error},
                                                       {"stage", stage},
                                                       {"summarization_provider", summarizationProvider},
                                                       {"summarization_model", summarizationModel}});
}
// first_audio_ms and duration_ms are integers in milliseconds, and completed is a boolean.
void ttsPlaybackCompleted(const QString& provider, const QString& voice, double speed, const QString& sourceKind,
                          qint64 durationMs, qint64 firstAudioMs, bool completed)
{
    capture(QStringLiteral("tts_playback_completed"), {{"provider", provider},
                                                       {"voice", voice},
                                                       {"speed", speed},
                                                       {"source_kind", sourceKind},
                                                       {"duration_ms", durationMs},
                                                       {"first_audio_ms", firstAudioMs},
                                                       {"completed", completed}});
}
// Sends the export's format, character count and duration along with the voice and provider.
void ttsExportCompleted(const QString& provider, const QString& voice, const QString& format, qint64 charCount,
                        qint64 durationMs)
{
    capture(QStringLiteral("tts_export_completed"), {{"provider", provider},
                                                     {"voice", voice},
                                                     {"format", format},
                                                     {"char_count", charCount},
                                                     {"duration_ms", durationMs}});
}

}  // namespace TelemetryService
