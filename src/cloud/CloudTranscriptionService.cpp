/*
 * Routes a transcription to the provider that serves a catalogue model and runs it under the retry
 * loop. transcribe finds the provider by model id and wraps the clip in a shared pointer. It then
 * hands withRetry a callable that dispatches to that provider's request function on every attempt,
 * and it logs the outcome with the elapsed time. requireAPIKey, providerModelName, classifyError
 * and providerLanguageCode are the helpers those request functions share: key lookup,
 * catalogue-to-API model names, mapping a failed HTTP answer to an error, and the language code to
 * send. No state is kept between calls apart from the static name table.
 */
#include "cloud/CloudTranscriptionService.h"

#include "base/WendleLog.h"
#include "cloud/CloudLanguage.h"
#include "cloud/CloudRetry.h"

#include <QHash>
#include <QStringDecoder>

namespace CloudTranscriptionService {
namespace {

// With maxAttempts 3 this gives: attempt 1 fails transiently, wait 1 s; attempt 2 fails, wait 4 s;
// attempt 3 failing is rethrown. A list shorter than the attempts would reuse its last delay.
const std::vector<std::chrono::milliseconds> retryDelays{std::chrono::seconds(1), std::chrono::seconds(4)};
constexpr int maxAttempts = 3;

// Walks the providers in allCases order and returns the first one whose model ids contain modelId.
// It gives none when no provider lists the id.
std::optional<CloudTranscriptionProvider> providerServing(const QString& modelId)
{
    for (const CloudTranscriptionProvider provider : CloudTranscriptionProviders::allCases()) {
        if (modelIds(provider).contains(modelId))
            return provider;
    }
    return std::nullopt;
}

QCoro::Task<QString> runProvider(CloudTranscriptionProvider provider, CloudAudio audio, QString modelId,
                                 Language language, CloudContext context)
{
    using P = CloudTranscriptionProvider;
    // The openAI and groq cases share one request function that differs only in its endpoint, and
    // they receive the API model name here. Every other case receives the catalogue id and
    // translates it itself.
    switch (provider) {
    case P::openAI:
        return transcribeOpenAICompatible(audio, provider, context.endpoints.openAITranscriptionsURL(),
                                          providerModelName(modelId), language, context);
    case P::groq:
        return transcribeOpenAICompatible(audio, provider, context.endpoints.groqTranscriptionsURL(),
                                          providerModelName(modelId), language, context);
    case P::deepgram:
        return transcribeDeepgram(audio, modelId, language, context);
    case P::assemblyAI:
        return transcribeAssemblyAI(audio, modelId, language, context);
    case P::elevenLabs:
        return transcribeElevenLabs(audio, modelId, context);
    case P::xai:
        return transcribeXAI(audio, modelId, language, context);
    case P::mistral:
        return transcribeMistral(audio, modelId, language, context);
    case P::cohere:
        return transcribeCohere(audio, modelId, language, context);
    case P::speechmatics:
        return transcribeSpeechmatics(audio, modelId, language, context);
    case P::qwen:
        return transcribeQwen(audio, modelId, language, context);
    case P::soniox:
        return transcribeSoniox(audio, modelId, language, context);
    }
    // Reached only by a value outside the enumerators, since each listed provider has its own
    // case.
    Q_UNREACHABLE();
}

// Built outside the coroutine body: GCC 12 mishandles lambdas that capture a
// coroutine's own parameters by copy.
std::function<QCoro::Task<QString>()> attemptOf(CloudTranscriptionProvider provider, const CloudAudio& audio,
                                                const QString& modelId, const Language& language,
                                                const CloudContext& context)
{
    // The callable owns copies of all five arguments, and copying the clip copies only its shared
    // pointer. Each call starts a fresh request, which is what lets withRetry run it again.
    return [=] { return runProvider(provider, audio, modelId, language, context); };
}

qint64 elapsedMs(const CloudContext& context, std::chrono::milliseconds start)
{
    // Difference of two readings of the context's clock, the same clock withRetry sleeps on, so
    // the logged time includes any retry waits.
    return (context.clock->now() - start).count();
}

}  // namespace

QCoro::Task<QString> transcribe(std::vector<float> audio, QString modelId, Language language, CloudContext context)
{
    const auto provider = providerServing(modelId);
    // An unknown model fails before any key is read or request is sent. modelUnavailable is not
    // transient, so it is never retried.
    if (!provider)
        throw CloudTranscriptionError::modelUnavailable(modelId);
    const QString name = displayName(*provider);
    const auto start = context.clock->now();
    // The samples are moved once into a shared const clip; every attempt then copies only the
    // pointer.
    const CloudAudio clip = std::make_shared<const std::vector<float>>(std::move(audio));

    try {
        auto attempt = attemptOf(*provider, clip, modelId, language, context);
        // withRetry works on its own copy of context. It checks the token before each attempt and
        // after each wait.
        const QString text = co_await CloudRetry::withRetry<QString>(maxAttempts, retryDelays, context, std::move(attempt));
        WendleLog::log(QStringLiteral("Cloud STT: provider=%1 model=%2 elapsed=%3ms chars=%4")
                           .arg(name, modelId)
                           .arg(elapsedMs(context, start))
                           .arg(text.size()));
        co_return text;
    } catch (const CloudCancelledError&) {
        // Cancellation is passed on as a fresh CloudCancelledError and skips the failure log line
        // below.
        throw CloudCancelledError();
    } catch (const std::exception& error) {
        // A CloudTranscriptionError's what() is its user text.
        WendleLog::log(QStringLiteral("Cloud STT FAILED: provider=%1 model=%2 elapsed=%3ms — %4")
                           .arg(name, modelId)
                           .arg(elapsedMs(context, start))
                           .arg(QString::fromUtf8(error.what())));
        // The original exception goes on unchanged, so callers still see its exact type, such as
        // CloudDecodingError.
        throw;
    }
}

QString requireAPIKey(CloudTranscriptionProvider provider, const CloudContext& context)
{
    // A context without a key source counts as having no key stored.
    const std::optional<QString> key = context.keys ? context.keys->loadKey(provider) : std::nullopt;
    // A whitespace-only key counts as missing. A stored key is returned trimmed, so " abc\n" is
    // sent as "abc".
    if (!key || key->trimmed().isEmpty())
        throw CloudTranscriptionError::missingAPIKey(displayName(provider));
    return key->trimmed();
}

QString providerModelName(const QString& modelId)
{
    // Built once, on the first call. For example, "deepgram-nova-3" maps to "nova-3".
    static const QHash<QString, QString> names{
        {QStringLiteral("openai-gpt-transcribe"), QStringLiteral("gpt-transcribe")},
        {QStringLiteral("deepgram-nova-3"), QStringLiteral("nova-3")},
        {QStringLiteral("assemblyai-stt-3-7"), QStringLiteral("assemblyai-stt-3-7")},
        {QStringLiteral("elevenlabs-scribe-v3"), QStringLiteral("scribe_v3")},
        {QStringLiteral("groq-whisper-large-v3-turbo"), QStringLiteral("whisper-large-v3-turbo")},
        {QStringLiteral("groq-whisper-large-v3"), QStringLiteral("whisper-large-v3")},
        {QStringLiteral("xai-grok-stt"), QStringLiteral("grok-voice-transcribe-2.0")},
        {QStringLiteral("mistral-voxtral-mini"), QStringLiteral("voxtral-mini-2602")},
        {QStringLiteral("cohere-transcribe"), QStringLiteral("cohere-transcribe-03-2026")},
        {QStringLiteral("speechmatics-enhanced"), QStringLiteral("enhanced")},
        {QStringLiteral("qwen3-asr-flash"), QStringLiteral("qwen3-asr-flash")},
        {QStringLiteral("soniox-stt-async-v5"), QStringLiteral("stt-async-v5")},
    };
    // An id not in the table is its own fallback and comes back unchanged.
    return names.value(modelId, modelId);
}

CloudTranscriptionError classifyError(int status, const QByteArray& data, const QString& provider,
                                      const QString& model)
{
    QString text;
    {
        // Decodes the whole body in one stateless call. A body that is not valid UTF-8 leaves text
        // empty, so only the status decides.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString decoded = utf8.decode(data);
        if (!utf8.hasError())
            text = decoded.toLower();
    }
    // Keywords are matched against the lowercased body, so letter case in the provider's answer
    // does not matter.
    const auto has = [&text](const char* word) { return text.contains(QLatin1String(word)); };
    // Body keywords win over the status. A 429 whose body mentions quota becomes outOfCredits,
    // which is never retried, rather than rateLimited.
    if (has("insufficient_quota") || has("billing") || has("quota"))
        return CloudTranscriptionError::outOfCredits(provider);
    if (has("invalid_api_key") || has("incorrect api key"))
        return CloudTranscriptionError::invalidAPIKey(provider);
    // Needs both "model" and a not-found phrase in the body; either one alone falls through to the
    // status checks.
    if (has("model") && (has("not found") || has("does not exist")))
        return CloudTranscriptionError::modelUnavailable(model);
    // From here the status alone decides. A 503 with a plain body becomes serverError(provider,
    // 503), which withRetry tries again.
    if (status == 401 || status == 403)
        return CloudTranscriptionError::invalidAPIKey(provider);
    if (status == 402)
        return CloudTranscriptionError::outOfCredits(provider);
    if (status == 404)
        return CloudTranscriptionError::modelUnavailable(model);
    if (status == 408)
        return CloudTranscriptionError::timedOut(provider);
    if (status == 429)
        return CloudTranscriptionError::rateLimited(provider);
    if (status >= 500 && status <= 599)
        return CloudTranscriptionError::serverError(provider, status);
    // Any other status, such as a 400 with no keyword, ends as a non-transient requestFailed with
    // a generic sentence.
    return CloudTranscriptionError::requestFailed(
        provider + QStringLiteral(" couldn't process the audio. Try again, or switch providers in Settings > Speech."));
}

std::optional<QString> providerLanguageCode(const Language& language)
{
    // "auto" is compared case-sensitively. A present but empty string is not treated as missing
    // and goes to the catalogue lookup.
    if (!language || *language == QLatin1String("auto"))
        return std::nullopt;
    return recogniserLanguageCode(*language);
}

}  // namespace CloudTranscriptionService
