#pragma once

// The steps of the job-based providers, reachable for tests of each step.

#include "cloud/CloudTranscriptionService.h"

#include <optional>

namespace CloudTranscriptionService {

QCoro::Task<QString> uploadAssemblyAIAudio(CloudAudio audio, QString apiKey, CloudContext context);
QCoro::Task<QString> createAssemblyAITranscript(QString uploadURL, QString apiKey, Language language,
                                                CloudContext context);
QCoro::Task<QString> pollAssemblyAITranscript(QString id, QString apiKey, CloudContext context);

QCoro::Task<QString> uploadSonioxFile(CloudAudio audio, QString apiKey, QString model, CloudContext context);
QCoro::Task<QString> createSonioxTranscription(QString fileId, QString apiKey, QString model, Language language,
                                               CloudContext context);
QCoro::Task<QString> pollSonioxTranscription(QString id, QString apiKey, QString model, CloudContext context);
// Deletes the transcription (when given) and then the file; never throws.
QCoro::Task<> deleteSonioxResources(QString fileId, std::optional<QString> transcriptionId, QString apiKey,
                                    CloudContext context);
QCoro::Task<> deleteSonioxResource(QUrl url, QString apiKey, QString kind, CloudContext context);

// The Soniox error types that mean the account has run out of funds.
bool isSonioxOutOfFunds(const QString& errorType);

QCoro::Task<QString> createSpeechmaticsJob(CloudAudio audio, QString apiKey, QString languageCode, QString model,
                                           CloudContext context);
QCoro::Task<QString> pollSpeechmaticsJob(QString jobId, QString apiKey, QString model, CloudContext context);
QCoro::Task<QString> fetchSpeechmaticsTranscript(QString jobId, QString apiKey, QString model,
                                                 CloudContext context);

}  // namespace CloudTranscriptionService
