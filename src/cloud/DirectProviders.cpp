// The providers that answer the transcription request itself with the text.

#include "cloud/CloudTranscriptionService.h"

#include "cloud/CloudResponses.h"
#include "cloud/ProviderRequests.h"
#include "models/records/TranscriptionText.h"

#include <QJsonArray>
#include <QUrlQuery>

namespace CloudTranscriptionService {
namespace {

using AudioPayload::FormFields;
using namespace ProviderRequests;

// Encodes the shared clip as WAV at 16,000 Hz, the rate the CloudAudio samples carry. Each attempt
// encodes it again, because every call starts afresh.
QByteArray wavOf(const CloudAudio& audio)
{
    return AudioPayload::wavData(*audio, 16000);
}

// The shape shared by the providers that take a multipart form with
// "Authorization: Bearer" and answer {"text": ...}.
QCoro::Task<QString> transcribeBearerForm(CloudAudio audio, CloudTranscriptionProvider provider, QUrl endpoint,
                                          QString model, FormFields fields, CloudContext context, QString key)
{
    // The audio goes into a form part named "file", next to the provider's own text fields.
    const auto form = AudioPayload::buildWavForm(fields, QStringLiteral("file"), wavOf(audio));
    CloudRequest request = multipartPost(endpoint, form);
    request.header("Authorization", bearer(key));
    const QString name = displayName(provider);
    const QByteArray body = co_await sendExpectingSuccess(std::move(request), name, model, context);
    // The body from sendExpectingSuccess is decoded as a {"text": ...} answer and cleaned before
    // it is returned.
    co_return TranscriptionText::cleanTranscription(CloudResponses::decodeTextResponse(body).text);
}

}  // namespace

QCoro::Task<QString> transcribeOpenAICompatible(CloudAudio audio, CloudTranscriptionProvider provider, QUrl endpoint,
                                                QString model, Language language, CloudContext context)
{
    // The key is read first, so a missing key fails before any audio is encoded. Since
    // missingAPIKey is not transient, withRetry stops there.
    const QString key = requireAPIKey(provider, context);
    FormFields fields{{QStringLiteral("model"), model}, {QStringLiteral("response_format"), QStringLiteral("json")}};
    // With no code, meaning no language or "auto", no language field is sent at all.
    if (const auto code = providerLanguageCode(language)) {
        // Only the model "gpt-transcribe" takes the code as the list field "languages[]"; every
        // other model on this path gets a plain "language" field.
        const bool multiLanguageField = model == QLatin1String("gpt-transcribe");
        fields.append({multiLanguageField ? QStringLiteral("languages[]") : QStringLiteral("language"), *code});
    }
    co_return co_await transcribeBearerForm(audio, provider, endpoint, model, fields, context, key);
}

QCoro::Task<QString> transcribeDeepgram(CloudAudio audio, QString modelId, Language language, CloudContext context)
{
    const QString key = requireAPIKey(CloudTranscriptionProvider::deepgram, context);
    const QString model = providerModelName(modelId);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("model"), model);
    query.addQueryItem(QStringLiteral("smart_format"), QStringLiteral("true"));
    // A known language is sent as language=<code>. Otherwise the provider is asked to detect it,
    // giving model=nova-3&smart_format=true&detect_language=true.
    if (const auto code = providerLanguageCode(language))
        query.addQueryItem(QStringLiteral("language"), *code);
    else
        query.addQueryItem(QStringLiteral("detect_language"), QStringLiteral("true"));
    QUrl url = context.endpoints.deepgramListenURL();
    url.setQuery(query);

    // Here the WAV is the raw request body rather than a form part, so the content type is set by
    // hand.
    CloudRequest request{"POST", url, {}, wavOf(audio)};
    // This provider takes the key under a "Token" scheme instead of Bearer.
    request.header("Authorization", "Token " + key.toUtf8()).header("Content-Type", "audio/wav");
    const QString name = displayName(CloudTranscriptionProvider::deepgram);
    const QByteArray body = co_await sendExpectingSuccess(std::move(request), name, model, context);
    co_return TranscriptionText::cleanTranscription(CloudResponses::decodeDeepgram(body).transcript());
}

QCoro::Task<QString> transcribeElevenLabs(CloudAudio audio, QString modelId, CloudContext context)
{
    const QString key = requireAPIKey(CloudTranscriptionProvider::elevenLabs, context);
    const QString model = providerModelName(modelId);
    // The form carries only the model, because this path takes no language argument, so a chosen
    // language has no effect here.
    const auto form = AudioPayload::buildWavForm({{QStringLiteral("model_id"), model}}, QStringLiteral("file"),
                                                 wavOf(audio));
    CloudRequest request = multipartPost(context.endpoints.elevenLabsSpeechToTextURL(), form);
    request.header("xi-api-key", key.toUtf8());
    const QString name = displayName(CloudTranscriptionProvider::elevenLabs);
    const QByteArray body = co_await sendExpectingSuccess(std::move(request), name, model, context);
    co_return TranscriptionText::cleanTranscription(CloudResponses::decodeTextResponse(body).text);
}

QCoro::Task<QString> transcribeXAI(CloudAudio audio, QString modelId, Language language, CloudContext context)
{
    const QString key = requireAPIKey(CloudTranscriptionProvider::xai, context);
    // The model is not a form field on this path; it reaches transcribeBearerForm, which hands it
    // to sendExpectingSuccess along with the provider's name.
    FormFields fields{{QStringLiteral("format"), QStringLiteral("true")}};
    if (const auto code = providerLanguageCode(language))
        fields.append({QStringLiteral("language"), *code});
    const QUrl endpoint = context.endpoints.xaiTranscriptionsURL();
    const QString model = providerModelName(modelId);
    co_return co_await transcribeBearerForm(audio, CloudTranscriptionProvider::xai, endpoint, model, fields, context, key);
}

QCoro::Task<QString> transcribeMistral(CloudAudio audio, QString modelId, Language language, CloudContext context)
{
    const QString key = requireAPIKey(CloudTranscriptionProvider::mistral, context);
    const QString model = providerModelName(modelId);
    FormFields fields{{QStringLiteral("model"), model}};
    if (const auto code = providerLanguageCode(language))
        fields.append({QStringLiteral("language"), *code});
    const QUrl endpoint = context.endpoints.mistralTranscriptionsURL();
    co_return co_await transcribeBearerForm(audio, CloudTranscriptionProvider::mistral, endpoint, model, fields, context,
                                            key);
}

QCoro::Task<QString> transcribeCohere(CloudAudio audio, QString modelId, Language language, CloudContext context)
{
    // Checked before the key, so a missing language fails without reading the keyring.
    // requestFailed is not transient, so no retry follows.
    const auto code = providerLanguageCode(language);
    if (!code)
        throw CloudTranscriptionError::requestFailed(QStringLiteral(
            "Cohere needs an explicit language. Pick one under Settings > Speech > Language, or switch to a different cloud model."));
    const QString key = requireAPIKey(CloudTranscriptionProvider::cohere, context);
    const QString model = providerModelName(modelId);
    const FormFields fields{{QStringLiteral("model"), model}, {QStringLiteral("language"), *code}};
    const QUrl endpoint = context.endpoints.cohereTranscriptionsURL();
    co_return co_await transcribeBearerForm(audio, CloudTranscriptionProvider::cohere, endpoint, model, fields, context,
                                            key);
}

QCoro::Task<QString> transcribeQwen(CloudAudio audio, QString modelId, Language language, CloudContext context)
{
    const QString key = requireAPIKey(CloudTranscriptionProvider::qwen, context);
    const QString model = providerModelName(modelId);
    const QByteArray wav = wavOf(audio);
    // Checked on the WAV before base64 encoding, which grows it by a third: a 7,000,000-byte WAV
    // becomes 9,333,336 characters in the data URI.
    if (wav.size() > qwenMaxWavBytes)
        throw CloudTranscriptionError::requestFailed(
            QStringLiteral("Audio chunk too large for Qwen (max ~3.5 minutes per request)."));

    const QString dataURI = QStringLiteral("data:audio/wav;base64,") + QString::fromLatin1(wav.toBase64());
    // enable_itn is always sent; language is added only for an explicit code.
    QJsonObject asrOptions{{QStringLiteral("enable_itn"), true}};
    if (const auto code = providerLanguageCode(language))
        asrOptions.insert(QStringLiteral("language"), *code);
    const QJsonObject message{
        {QStringLiteral("role"), QStringLiteral("user")},
        {QStringLiteral("content"), QJsonArray{QJsonObject{{QStringLiteral("audio"), dataURI}}}},
    };
    // The request is one JSON document: the model, input.messages holding one user message whose
    // content is the audio data URI, and parameters.asr_options.
    const QJsonObject document{
        {QStringLiteral("model"), model},
        {QStringLiteral("input"), QJsonObject{{QStringLiteral("messages"), QJsonArray{message}}}},
        {QStringLiteral("parameters"), QJsonObject{{QStringLiteral("asr_options"), asrOptions}}},
    };
    CloudRequest request = jsonPost(context.endpoints.qwenGenerationURL(), document);
    request.header("Authorization", bearer(key));
    const QString name = displayName(CloudTranscriptionProvider::qwen);
    const QByteArray body = co_await sendExpectingSuccess(std::move(request), name, model, context);
    // This answer has its own shape and decoder, unlike the {"text": ...} answers of the
    // form-based paths.
    co_return TranscriptionText::cleanTranscription(CloudResponses::decodeQwen(body).transcribedText());
}

}  // namespace CloudTranscriptionService
