/*
 * Runs one AssemblyAI transcription as three awaited steps: upload the clip as a WAV, create a
 * transcript job that points at the upload, then poll the job until it finishes. Every request
 * carries the API key in the authorization header and goes through sendExpectingSuccess, which
 * always reports the fixed assemblyModel name. JobPolling::pollJob drives the polling with a check
 * callable built outside any coroutine. Each check decodes the job status and returns done or
 * pending, or it throws. The text that comes back is cleaned before it is returned.
 */
#include "cloud/JobProviders.h"

#include "cloud/CloudLog.h"
#include "cloud/CloudResponses.h"
#include "cloud/JobPolling.h"
#include "cloud/ProviderRequests.h"
#include "models/records/TranscriptionText.h"

#include <QJsonArray>

namespace CloudTranscriptionService {
namespace {

using namespace ProviderRequests;

// AssemblyAI errors always name this model, whichever catalogue id asked.
const QString assemblyModel = QStringLiteral("assemblyai-stt-3-7");

QString assemblyName()
{
    return displayName(CloudTranscriptionProvider::assemblyAI);
}

QCoro::Task<JobPollResult> checkAssemblyAIStatus(QUrl statusURL, QString apiKey, CloudContext context)
{
    const QString name = assemblyName();
    CloudRequest request = get(statusURL);
    request.header("authorization", apiKey.toUtf8());
    const QByteArray body = co_await sendExpectingSuccess(std::move(request), name, assemblyModel, context);
    const auto status = CloudResponses::decodeAssemblyAIStatus(body);
    // A completed job with no text yields an empty transcript, not an error.
    if (status.status == QLatin1String("completed"))
        co_return JobPollResult::done(status.text.value_or(QString()));
    // The service's own reason goes only to the log; the user always sees the same fixed message.
    if (status.status == QLatin1String("error")) {
        if (status.error)
            logCloudError(assemblyName(), *status.error);
        throw CloudTranscriptionError::requestFailed(QStringLiteral(
            "AssemblyAI couldn't process the audio. Try again, or switch providers in Settings > Speech."));
    }
    // Any other status string counts as still pending, and polling goes on.
    co_return JobPollResult::pending();
}

// Built outside any coroutine body: GCC 12 mishandles lambdas there that
// capture the coroutine's parameters by copy.
JobPolling::Check assemblyAIStatusCheck(const QUrl& statusURL, const QString& apiKey)
{
    // The URL and key are copied into the callable so they outlive this call. Each check uses the
    // context that pollJob hands it, not one captured here.
    return [=](CloudContext checkContext) { return checkAssemblyAIStatus(statusURL, apiKey, checkContext); };
}

}  // namespace

QCoro::Task<QString> transcribeAssemblyAI(CloudAudio audio, QString modelId, Language language, CloudContext context)
{
    // The catalogue model is ignored: the job body always names the same two speech models.
    Q_UNUSED(modelId);
    // The key is read once and then reused for all three steps.
    const QString key = requireAPIKey(CloudTranscriptionProvider::assemblyAI, context);
    const QString uploadURL = co_await uploadAssemblyAIAudio(audio, key, context);
    const QString id = co_await createAssemblyAITranscript(uploadURL, key, language, context);
    const QString text = co_await pollAssemblyAITranscript(id, key, context);
    co_return TranscriptionText::cleanTranscription(text);
}

QCoro::Task<QString> uploadAssemblyAIAudio(CloudAudio audio, QString apiKey, CloudContext context)
{
    const QString name = assemblyName();
    // The samples are written with a 16000 Hz header and are not resampled here, so the clip must
    // already be at that rate.
    CloudRequest request{"POST", context.endpoints.assemblyAIUploadURL(), {}, AudioPayload::wavData(*audio, 16000)};
    // The WAV goes up as the raw body, not as a multipart form.
    request.header("authorization", apiKey.toUtf8()).header("Content-Type", "application/octet-stream");
    const QByteArray body = co_await sendExpectingSuccess(std::move(request), name, assemblyModel, context);
    co_return CloudResponses::decodeAssemblyAIUploadURL(body);
}

QCoro::Task<QString> createAssemblyAITranscript(QString uploadURL, QString apiKey, Language language,
                                                CloudContext context)
{
    QJsonObject job{
        {QStringLiteral("audio_url"), uploadURL},
        {QStringLiteral("speech_models"), QJsonArray{QStringLiteral("assemblyai-stt-3-7"), QStringLiteral("universal-2")}},
        {QStringLiteral("speaker_labels"), false},
    };
    // A known provider code pins the language; with no code, the service is asked to detect it.
    if (const auto code = providerLanguageCode(language))
        job.insert(QStringLiteral("language_code"), *code);
    else
        job.insert(QStringLiteral("language_detection"), true);
    const QString name = assemblyName();
    CloudRequest request = jsonPost(context.endpoints.assemblyAITranscriptURL(), job);
    request.header("authorization", apiKey.toUtf8());
    const QByteArray body = co_await sendExpectingSuccess(std::move(request), name, assemblyModel, context);
    co_return CloudResponses::decodeId(body);
}

QCoro::Task<QString> pollAssemblyAITranscript(QString id, QString apiKey, CloudContext context)
{
    // The job id becomes one path segment, for example "/v2/transcript" with "abc" gives
    // "/v2/transcript/abc".
    const QUrl statusURL = appendingPathComponent(context.endpoints.assemblyAITranscriptURL(), id);
    const QString name = assemblyName();
    JobPolling::Check check = assemblyAIStatusCheck(statusURL, apiKey);
    co_return co_await JobPolling::pollJob(name, JobPolling::defaultDeadline, JobPolling::defaultInterval, context,
                                           std::move(check));
}

}  // namespace CloudTranscriptionService
