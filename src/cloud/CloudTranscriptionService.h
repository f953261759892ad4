#pragma once

#include "cloud/CloudContext.h"
#include "cloud/CloudTranscriptionError.h"
#include "models/records/CloudTranscriptionProvider.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>
#include <vector>

// Speech-to-text through the eleven cloud providers. Stateless: every call
// reads its key, encodes its audio and builds its requests anew. Failures are
// thrown: CloudTranscriptionError (with the user text), CloudCancelledError,
// or CloudDecodingError for an answer that does not match its shape.
namespace CloudTranscriptionService {

// 32-bit float samples, 16,000 Hz, one channel; shared so retries and steps
// never copy the clip.
using CloudAudio = std::shared_ptr<const std::vector<float>>;
// A language code of the app's catalogue, "auto", or nothing.
using Language = std::optional<QString>;

// The text of the clip, after clean-up, from the provider that serves modelId.
// Transient failures are tried again up to three attempts, 1 s and 4 s apart.
QCoro::Task<QString> transcribe(std::vector<float> audio, QString modelId, Language language,
                                CloudContext context = CloudContext::live());

// The provider's stored key; throws missingAPIKey when none is stored or it
// is blank.
QString requireAPIKey(CloudTranscriptionProvider provider, const CloudContext& context = CloudContext::live());

// The model name the provider's API expects for a catalogue id; unknown ids
// are returned unchanged.
QString providerModelName(const QString& modelId);

// The error of a failed HTTP answer: keywords of the body first, then the
// status. provider is a display name, model the name the caller chose.
CloudTranscriptionError classifyError(int status, const QByteArray& data, const QString& provider,
                                      const QString& model);

// The code a provider receives for a language: nothing for a missing language
// or "auto" (the service detects it), else the recogniser's code from the
// language catalogue, or the code itself when the catalogue lacks it.
std::optional<QString> providerLanguageCode(const Language& language);

// One provider request each; the dispatch runs one per attempt.
QCoro::Task<QString> transcribeOpenAICompatible(CloudAudio audio, CloudTranscriptionProvider provider, QUrl endpoint,
                                                QString model, Language language, CloudContext context);
QCoro::Task<QString> transcribeDeepgram(CloudAudio audio, QString modelId, Language language, CloudContext context);
QCoro::Task<QString> transcribeElevenLabs(CloudAudio audio, QString modelId, CloudContext context);
QCoro::Task<QString> transcribeXAI(CloudAudio audio, QString modelId, Language language, CloudContext context);
QCoro::Task<QString> transcribeMistral(CloudAudio audio, QString modelId, Language language, CloudContext context);
QCoro::Task<QString> transcribeCohere(CloudAudio audio, QString modelId, Language language, CloudContext context);
QCoro::Task<QString> transcribeQwen(CloudAudio audio, QString modelId, Language language, CloudContext context);
QCoro::Task<QString> transcribeAssemblyAI(CloudAudio audio, QString modelId, Language language, CloudContext context);
QCoro::Task<QString> transcribeSoniox(CloudAudio audio, QString modelId, Language language, CloudContext context);
QCoro::Task<QString> transcribeSpeechmatics(CloudAudio audio, QString modelId, Language language,
                                            CloudContext context);

// The largest WAV (header included) one Qwen request may carry.
inline constexpr qsizetype qwenMaxWavBytes = 7'000'000;

}  // namespace CloudTranscriptionService
