/*
 * Runs a Soniox transcription in steps: upload the audio as a WAV form to get a file id, create a
 * transcription for that file, poll its status until it completes and fetch the transcript, then
 * delete the transcription and the file. transcribeSoniox chains these steps and starts the
 * deletion after the poll on both success and failure, and also when creation fails. The deletion
 * gets a copy of the context with no cancellation token. An "error" job status becomes an
 * out-of-credits or a request-failed error.
 */
#include "cloud/JobProviders.h"

#include "cloud/CancellationToken.h"
#include "cloud/CloudLog.h"
#include "cloud/CloudResponses.h"
#include "cloud/JobPolling.h"
#include "cloud/ProviderRequests.h"
#include "models/records/TranscriptionText.h"

#include <QJsonArray>
#include <QSet>

namespace CloudTranscriptionService {
namespace {

using namespace ProviderRequests;

QString sonioxName()
{
    return displayName(CloudTranscriptionProvider::soniox);
}

CloudRequest deleteRequest(const QUrl& url)
{
    return CloudRequest{"DELETE", url, {}, {}};
}

QUrl statusURLFor(const CloudContext& context, const QString& transcriptionId)
{
    return appendingPathComponent(context.endpoints.sonioxTranscriptionsURL(), transcriptionId);
}

// One poll. "completed" fetches the transcript and cleans it, with a transcript that cannot be
// decoded becoming an empty string. "error" logs any message and throws. Any other status is
// reported as pending.
QCoro::Task<JobPollResult> checkSonioxTranscription(QUrl statusURL, QUrl transcriptURL, QString apiKey, QString model,
                                                    CloudContext context)
{
    const QString name = sonioxName();
    CloudRequest statusRequest = authorized(get(statusURL), apiKey);
    const QByteArray statusBody = co_await sendExpectingSuccess(std::move(statusRequest), name, model, context);
    const auto status = CloudResponses::decodeSonioxStatus(statusBody);
    if (status.status == QLatin1String("completed")) {
        CloudRequest transcriptRequest = authorized(get(transcriptURL), apiKey);
        const QByteArray transcriptBody =
            co_await sendExpectingSuccess(std::move(transcriptRequest), name, model, context);
        co_return JobPollResult::done(
            TranscriptionText::cleanTranscription(CloudResponses::decodeSonioxTranscript(transcriptBody).value_or(QString())));
    }
    if (status.status == QLatin1String("error")) {
        if (status.errorMessage)
            logCloudError(sonioxName(), *status.errorMessage);
        // The three out-of-funds error types give an out-of-credits error; any other error type,
        // or none, gives the generic failure.
        if (status.errorType && isSonioxOutOfFunds(*status.errorType))
            throw CloudTranscriptionError::outOfCredits(sonioxName());
        throw CloudTranscriptionError::requestFailed(
            QStringLiteral("Soniox couldn't process the audio. Try again, or switch providers in Settings > Speech."));
    }
    co_return JobPollResult::pending();
}

// Built outside any coroutine body: GCC 12 mishandles lambdas there that
// capture the coroutine's parameters by copy.
JobPolling::Check sonioxStatusCheck(const QUrl& statusURL, const QUrl& transcriptURL, const QString& apiKey,
                                    const QString& model)
{
    // Copies the URLs, key and model into the check so each poll owns them, while pollJob supplies
    // the context on every call.
    return [=](CloudContext checkContext) {
        return checkSonioxTranscription(statusURL, transcriptURL, apiKey, model, checkContext);
    };
}

// The clean-up outlives the flow: it must not be stopped by the caller's
// cancellation, nor be silenced as a poll check.
void startBackgroundCleanup(QString fileId, std::optional<QString> transcriptionId, QString apiKey,
                            CloudContext context)
{
    // The context is a by-value copy, so clearing its token and flag leaves the caller's own
    // context untouched.
    context.cancel.reset();
    context.isPollingJob = false;
    deleteSonioxResources(fileId, transcriptionId, apiKey, context);
}

}  // namespace

bool isSonioxOutOfFunds(const QString& errorType)
{
    // Only these three strings count; any other error type returns false.
    static const QSet<QString> outOfFunds{QStringLiteral("organization_balance_exhausted"),
                                          QStringLiteral("organization_monthly_budget_exhausted"),
                                          QStringLiteral("project_monthly_budget_exhausted")};
    return outOfFunds.contains(errorType);
}

QCoro::Task<QString> transcribeSoniox(CloudAudio audio, QString modelId, Language language, CloudContext context)
{
    const QString key = requireAPIKey(CloudTranscriptionProvider::soniox, context);
    const QString model = providerModelName(modelId);
    // If the upload throws, nothing exists yet to delete, so the exception passes straight out.
    const QString fileId = co_await uploadSonioxFile(audio, key, model, context);

    QString transcriptionId;
    try {
        // A failed create still leaves the uploaded file behind, so the file is deleted with no
        // transcription id.
        transcriptionId = co_await createSonioxTranscription(fileId, key, model, language, context);
    } catch (...) {
        startBackgroundCleanup(fileId, std::nullopt, key, context);
        throw;
    }
    try {
        QString text = co_await pollSonioxTranscription(transcriptionId, key, model, context);
        // Cleanup is started before the text is returned, and on failure as well, so the job and
        // the file are removed either way.
        startBackgroundCleanup(fileId, transcriptionId, key, context);
        co_return text;
    } catch (...) {
        startBackgroundCleanup(fileId, transcriptionId, key, context);
        throw;
    }
}

QCoro::Task<QString> uploadSonioxFile(CloudAudio audio, QString apiKey, QString model, CloudContext context)
{
    const auto form = AudioPayload::buildWavForm({}, QStringLiteral("file"), AudioPayload::wavData(*audio, 16000));
    const QString name = sonioxName();
    CloudRequest request = authorized(multipartPost(context.endpoints.sonioxFilesURL(), form), apiKey);
    const QByteArray body = co_await sendExpectingSuccess(std::move(request), name, model, context);
    co_return CloudResponses::decodeId(body);
}

QCoro::Task<QString> createSonioxTranscription(QString fileId, QString apiKey, QString model, Language language,
                                               CloudContext context)
{
    // language_hints is only sent when the language maps to a provider code; otherwise the job
    // names just the file and the model.
    QJsonObject job{{QStringLiteral("file_id"), fileId}, {QStringLiteral("model"), model}};
    if (const auto code = providerLanguageCode(language))
        job.insert(QStringLiteral("language_hints"), QJsonArray{*code});
    const QString name = sonioxName();
    CloudRequest request = authorized(jsonPost(context.endpoints.sonioxTranscriptionsURL(), job), apiKey);
    const QByteArray body = co_await sendExpectingSuccess(std::move(request), name, model, context);
    co_return CloudResponses::decodeId(body);
}

QCoro::Task<QString> pollSonioxTranscription(QString id, QString apiKey, QString model, CloudContext context)
{
    const QUrl statusURL = statusURLFor(context, id);
    // The transcript lives under the status URL, at <transcriptions>/<id>/transcript.
    const QUrl transcriptURL = appendingPathComponent(statusURL, QStringLiteral("transcript"));
    const QString name = sonioxName();
    JobPolling::Check check = sonioxStatusCheck(statusURL, transcriptURL, apiKey, model);
    co_return co_await JobPolling::pollJob(name, JobPolling::defaultDeadline, JobPolling::defaultInterval, context,
                                           std::move(check));
}

QCoro::Task<> deleteSonioxResources(QString fileId, std::optional<QString> transcriptionId, QString apiKey,
                                    CloudContext context)
{
    // The transcription is deleted before the file, each delete awaited in turn; with no id only
    // the file delete is sent.
    if (transcriptionId) {
        const QUrl transcriptionURL = statusURLFor(context, *transcriptionId);
        const QString kind = QStringLiteral("transcription");
        co_await deleteSonioxResource(transcriptionURL, apiKey, kind, context);
    }
    const QUrl fileURL = appendingPathComponent(context.endpoints.sonioxFilesURL(), fileId);
    const QString kind = QStringLiteral("file");
    co_await deleteSonioxResource(fileURL, apiKey, kind, context);
}

QCoro::Task<> deleteSonioxResource(QUrl url, QString apiKey, QString kind, CloudContext context)
{
    try {
        CloudRequest request = authorized(deleteRequest(url), apiKey);
        const QString name = sonioxName();
        const CloudResponse response = co_await CloudTransport::send(std::move(request), name, context);
        // A 404 means the resource is already gone and stays quiet, while other non-2xx statuses
        // are logged. Cancellation is swallowed and any std::exception is logged, so these
        // failures never reach the cleanup's caller.
        if (response.status != 404 && !response.isSuccess())
            logCloudError(sonioxName(), QStringLiteral("DELETE %1 failed: HTTP %2").arg(kind).arg(response.status));
    } catch (const CloudCancelledError&) {
    } catch (const std::exception& error) {
        logCloudError(sonioxName(), QStringLiteral("DELETE %1 failed: %2").arg(kind, QString::fromUtf8(error.what())));
    }
}

}  // namespace CloudTranscriptionService
