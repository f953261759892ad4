#pragma once

#include "support/AnalyticsClient.h"

#include <QString>
#include <QVariantMap>

#include <chrono>
#include <memory>
#include <optional>

class DefaultsStore;

// The one gate of usage analytics: every event of the app goes through one
// operation here, whether it leaves the machine is decided here alone. Events
// carry "platform" = "linux". Free-text "error" values are redacted like the
// diagnostic log and kept short, so no path, address or key leaves with them.
// Callable from any thread.
namespace TelemetryService {

// The gate, true at process start; set by initialize() and applyChoice().
bool isEnabled();

// Whether an event captured now leaves the machine, and if not, why: the
// one answer for every part of the app that tells the user so.
enum class Reach {
    sent,
    noEndpoint,  // this build names no ingestion endpoint: every capture is dropped
    optedOut,    // the user turned usage data off
};
Reach reach();

// Reads "isTelemetryEnabled" (missing or not a Boolean: on), starts the client
// on the configured endpoint (none: every capture is dropped), opts it in or
// out and sends the client's own "application_opened".
void initialize(DefaultsStore& defaults, std::chrono::milliseconds flushInterval = std::chrono::seconds(30));
// The user's usage-data choice: opts the client in or out; opting out drops
// what is queued and the batch being sent.
void applyChoice(bool enabled);

// The single binding for every part of the app that reports usage:
// std::function<void(const QString&, const QVariantMap&)>.
void capture(const QString& event, const QVariantMap& properties);

// Replaces the client (tests, and initialize()). Null removes it.
void installClient(std::unique_ptr<AnalyticsClient> client);
AnalyticsClient* client();

// ---- the event catalogue
void meetingDetectionDismissed();
void meetingDetectionAccepted();
void meetingDetected(const QString& appBundleId, const QString& appName);
void meetingDiarizationStarted(const QString& meetingId);
void meetingDiarizationFailed(const QString& meetingId, const QString& error);
void meetingResummarized(const QString& meetingId, const QString& summarizationProvider, const QString& summarizationModel);
void meetingTranscriptionFailed(const QString& meetingId, const QString& error, const QString& stage);
void meetingResumedAtStage(const QString& meetingId, const QString& resumedAt);
void meetingSummarySkipped(const QString& meetingId);
void meetingStarted(const QString& meetingId);
void meetingStopped(const QString& meetingId, double durationSeconds);
void meetingSummaryEdited(const QString& meetingId);
// `thumbsUp` false is "thumbs_down".
void meetingSummaryFeedback(const QString& meetingId, bool thumbsUp, const QString& summarizationProvider,
                            const QString& summarizationModel);
void modelLoaded(const QString& model);
void modelDownloaded(const QString& model);
void modelDownloadFailed(const QString& model, const QString& errorCategory);
void onboardingStarted();
void onboardingStepViewed(qint64 step, const QString& stepName);
void onboardingPermissionRequested(const QString& type);
void onboardingPermissionGranted(const QString& type);
void onboardingPermissionSkipped(const QString& type);
void onboardingModelDownloadStarted(const QString& model);
void onboardingModelDownloadCompleted(const QString& model);
void onboardingModelDownloadFailed(const QString& model, const QString& error);
void onboardingAbandoned(qint64 lastStep, const QString& lastStepName);
void onboardingCompleted();
void ttsPlaybackStarted(const QString& provider, const QString& voice, double speed, const QString& sourceKind,
                        qint64 charCount, bool cached);
void ttsPlaybackFailed(const QString& provider, const QString& voice, const QString& sourceKind, const QString& errorCode);
// No previous voice: both "from" values empty.
void ttsVoiceChanged(const std::optional<std::pair<QString, QString>>& fromVoiceAndProvider, const QString& toVoice,
                     const QString& toProvider);
void ttsSpeedChanged(double from, double to);
void ttsFormatChanged(const QString& from, const QString& to);
void mediaReanalyzed(const QString& sourceType, const QString& profile);
void mediaEnqueued(const QString& sourceType, const QString& profile);
void mediaRetranscribed(const QString& sourceType, const QString& profile, bool hasProfileChange);
void mediaStageEntered(const QString& sourceType, const QString& stage, double durationSeconds);
void urlImportFailed(const QString& urlDomain, const QString& error);
void urlMetadataFetchFailed(const QString& urlDomain, const QString& error);
void ytdlpUpdated(const QString& fromVersion, const QString& toVersion);
void formattingInvoked(const QString& kind, const std::optional<QString>& language,
                       const std::optional<QString>& providerId, qint64 inputLen);
void formattingSkipped(const QString& reason, qint64 latencyMs);
void formattingFailed(const QString& errorKind, qint64 latencyMs, qint64 inputLen);
void googleDriveConnectFailed(const QString& reason);
void googleDriveConnected();
void googleDriveDisconnected();
// A rating outside 1 to 5 sends nothing; the comment is cut to 500 characters.
void reviewSubmitted(int rating, const std::optional<QString>& comment);
void reviewDismissed();
void commandPaletteOpened(const QString& source);
void commandPaletteResultActivated(const QString& kind, qint64 queryLength);
void updateApplied(const QString& fromVersion, const QString& toVersion);
void appLaunched();
void providerKeysMigrated(const QString& provider, const QString& outcome);
void updateStaged(const QString& version);

void transcriptionCompleted(const QString& model, double durationSeconds, double latencySeconds, qint64 wordCount,
                            bool grammarCorrected, const QString& language, bool vocabularyBiasCorrected,
                            qint64 vocabularyBiasCorrectionCount, bool autoFormatEnabled);
void transcriptionEmpty(const QString& model, double durationSeconds, double rms, const QString& language,
                        bool hadPromptTokens, bool retriedWithoutTokens, bool retrySucceeded);
void retranscriptionStarted(const QString& model, const QString& originalModel, bool isCloud, bool crossRuntime,
                            const QString& language, double durationSeconds);
void retranscriptionCompleted(const QString& model, const QString& originalModel, bool isCloud, bool crossRuntime,
                              const QString& language, double durationSeconds, double latencySeconds, qint64 wordCount,
                              bool textChanged);
void retranscriptionFailed(const QString& model, const QString& originalModel, bool isCloud, const QString& language,
                           const QString& stage);
void mediaTranscriptionStarted(const QString& sourceType, const QString& profile, double durationSeconds,
                               const QString& language, qint64 chunkCount);
void mediaTranscriptionCompleted(const QString& sourceType, const QString& profile, const QString& model,
                                 double durationSeconds, qint64 wordCount, qint64 chunkCount, const QString& language);
void fileTranscriptionCompleted(const QString& model, double durationSeconds, qint64 wordCount, qint64 chunkCount,
                                bool grammarCorrected, const QString& language, const QString& fileFormat);
void mediaTranscriptionFailed(const QString& sourceType, const QString& profile, const QString& error,
                              const QString& stageAtFailure, double durationSeconds);
void mediaAnalysisCompleted(const QString& sourceType, const QString& profile, const QString& provider,
                            const QString& model, qint64 bookCount, qint64 peopleCount, qint64 linkCount,
                            qint64 quoteCount, qint64 topicCount, qint64 otherMediaCount);
void mediaAnalysisConsolidated(const QString& sourceType, const QString& profile, const QString& provider,
                               const QString& model, qint64 chunkCount, qint64 bookCount, qint64 peopleCount,
                               qint64 linkCount, qint64 quoteCount, qint64 topicCount, qint64 otherMediaCount);
void mediaAnalysisFailed(const QString& sourceType, const QString& profile, const QString& provider,
                         const QString& model, const QString& error);
void formattingCompleted(qint64 latencyMs, qint64 inputLen, qint64 outputLen, bool changed);
void formattingRejected(const QString& reason, qint64 latencyMs, qint64 inputLen, qint64 outputLen);
void meetingTranscriptionStarted(const QString& meetingId, qint64 chunkCount, const QString& model,
                                 const QString& language, bool resumed);
void meetingTranscriptionCompleted(const QString& meetingId, double durationSeconds, qint64 wordCount,
                                   qint64 chunkCount, const std::optional<QString>& model, const QString& language);
void meetingDiarizationCompleted(const QString& meetingId, qint64 speakerCount, qint64 segmentCount,
                                 double durationSeconds);
void meetingSummaryStarted(const QString& meetingId, const QString& summarizationProvider,
                           const QString& summarizationModel, const QString& kind);
void meetingSummaryCompleted(const QString& meetingId, const QString& summarizationProvider,
                             const QString& summarizationModel, qint64 topicCount, qint64 actionItemCount);
void meetingSummaryFailed(const QString& meetingId, const QString& error, const QString& stage,
                          const QString& summarizationProvider, const QString& summarizationModel);
void ttsPlaybackCompleted(const QString& provider, const QString& voice, double speed, const QString& sourceKind,
                          qint64 durationMs, qint64 firstAudioMs, bool completed);
void ttsExportCompleted(const QString& provider, const QString& voice, const QString& format, qint64 charCount,
                        qint64 durationMs);

}  // namespace TelemetryService
