/*
 * Runs a Speechmatics batch job. It needs a language code, uploads the audio as a WAV form with a
 * JSON config naming the model and language, polls the job until "done" and fetches its plain-text
 * transcript. A "rejected" job throws a generic failure. Nothing is deleted once the job ends.
 */
#include "cloud/JobProviders.h"

#include "cloud/CloudLog.h"
#include "cloud/CloudResponses.h"
#include "cloud/JobPolling.h"
#include "cloud/ProviderRequests.h"
#include "models/records/TranscriptionText.h"

#include <QJsonDocument>
#include <QStringDecoder>
#include <QUrlQuery>

namespace CloudTranscriptionService {
namespace {

using namespace ProviderRequests;

QString speechmaticsName()
{
    return displayName(CloudTranscriptionProvider::speechmatics);
}

QString utf8OrEmpty(const QByteArray& bytes)
{
    // Decodes statelessly and strictly: any invalid UTF-8 makes the whole result empty rather than
    // carrying replacement characters. So a bad transcript body reads as empty, and a bad config
    // counts as a serialization failure.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    return utf8.hasError() ? QString() : text;
}

QCoro::Task<JobPollResult> checkSpeechmaticsJob(QUrl jobURL, QString jobId, QString apiKey, QString model,
                                                CloudContext context)
{
    const QString name = speechmaticsName();
    CloudRequest request = authorized(get(jobURL), apiKey);
    const QByteArray body = co_await sendExpectingSuccess(std::move(request), name, model, context);
    const auto status = CloudResponses::decodeSpeechmaticsStatus(body);
    // The transcript is fetched within this same check, so the poll ends holding the cleaned text.
    if (status.status == QLatin1String("done")) {
        QString text = co_await fetchSpeechmaticsTranscript(jobId, apiKey, model, context);
        co_return JobPollResult::done(std::move(text));
    }
    if (status.status == QLatin1String("rejected")) {
        // Only the first error's message is logged, and only when it is present; the thrown text
        // stays generic.
        if (status.errors && !status.errors->isEmpty() && status.errors->first().message)
            logCloudError(speechmaticsName(), *status.errors->first().message);
        throw CloudTranscriptionError::requestFailed(QStringLiteral(
            "Speechmatics couldn't process the audio. Try again, or switch providers in Settings > Speech."));
    }
    // Any status besides "done" and "rejected" is reported as pending.
    co_return JobPollResult::pending();
}

// Built outside any coroutine body: GCC 12 mishandles lambdas there that
// capture the coroutine's parameters by copy.
JobPolling::Check speechmaticsJobCheck(const QUrl& jobURL, const QString& jobId, const QString& apiKey,
                                       const QString& model)
{
    // Captures by copy, so each check owns its strings; the context arrives on each call from
    // pollJob.
    return [=](CloudContext checkContext) { return checkSpeechmaticsJob(jobURL, jobId, apiKey, model, checkContext); };
}

}  // namespace

QCoro::Task<QString> transcribeSpeechmatics(CloudAudio audio, QString modelId, Language language,
                                            CloudContext context)
{
    // The language is checked before the key is read or any request is sent.
    const auto code = providerLanguageCode(language);
    if (!code)
        throw CloudTranscriptionError::requestFailed(QStringLiteral(
            "Speechmatics needs an explicit language. Pick one under Settings > Speech > Language, or switch to a different cloud model."));
    const QString key = requireAPIKey(CloudTranscriptionProvider::speechmatics, context);
    const QString model = providerModelName(modelId);
    const QString jobId = co_await createSpeechmaticsJob(audio, key, *code, model, context);
    co_return co_await pollSpeechmaticsJob(jobId, key, model, context);
}

QCoro::Task<QString> createSpeechmaticsJob(CloudAudio audio, QString apiKey, QString languageCode, QString model,
                                           CloudContext context)
{
    const QJsonObject config{
        {QStringLiteral("type"), QStringLiteral("transcription")},
        {QStringLiteral("transcription_config"),
         QJsonObject{{QStringLiteral("model"), model}, {QStringLiteral("language"), languageCode}}},
    };
    // An empty result here means the compact JSON failed strict decoding, so the job is refused
    // before any upload.
    const QString configText = utf8OrEmpty(QJsonDocument(config).toJson(QJsonDocument::Compact));
    if (configText.isEmpty())
        throw CloudTranscriptionError::requestFailed(QStringLiteral("Speechmatics config serialization failed."));
    // The config travels as a "config" text field next to the audio, which goes under "data_file".
    const auto form = AudioPayload::buildWavForm({{QStringLiteral("config"), configText}}, QStringLiteral("data_file"),
                                                 AudioPayload::wavData(*audio, 16000));
    const QString name = speechmaticsName();
    CloudRequest request = authorized(multipartPost(context.endpoints.speechmaticsJobsURL(), form), apiKey);
    const QByteArray body = co_await sendExpectingSuccess(std::move(request), name, model, context);
    co_return CloudResponses::decodeId(body);
}

QCoro::Task<QString> pollSpeechmaticsJob(QString jobId, QString apiKey, QString model, CloudContext context)
{
    // The job URL is <jobs>/<jobId>; fetchSpeechmaticsTranscript adds /transcript below it.
    const QUrl jobURL = appendingPathComponent(context.endpoints.speechmaticsJobsURL(), jobId);
    const QString name = speechmaticsName();
    JobPolling::Check check = speechmaticsJobCheck(jobURL, jobId, apiKey, model);
    co_return co_await JobPolling::pollJob(name, JobPolling::defaultDeadline, JobPolling::defaultInterval, context,
                                           std::move(check));
}

QCoro::Task<QString> fetchSpeechmaticsTranscript(QString jobId, QString apiKey, QString model, CloudContext context)
{
    QUrl url = appendingPathComponent(appendingPathComponent(context.endpoints.speechmaticsJobsURL(), jobId),
                                      QStringLiteral("transcript"));
    // ?format=txt together with Accept: text/plain asks for plain text, which is strictly decoded
    // and then passed through cleanTranscription.
    url.setQuery(QUrlQuery{{QStringLiteral("format"), QStringLiteral("txt")}});
    CloudRequest request = authorized(get(url), apiKey);
    request.header("Accept", "text/plain");
    const QString name = speechmaticsName();
    const QByteArray body = co_await sendExpectingSuccess(std::move(request), name, model, context);
    co_return TranscriptionText::cleanTranscription(utf8OrEmpty(body));
}

}  // namespace CloudTranscriptionService
