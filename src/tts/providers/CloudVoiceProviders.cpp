/*
 * Implements four cloud speech providers on one pattern: each voices() or synthesize() that needs
 * a key asks the context for it through withKey, and builds the service request only inside that
 * callback. Synthesis goes through sendWithKey, which returns the TTSEventStream at once and fails
 * it when the keyring is silent or no key is stored. Fetched voice lists go through voicesWithKey,
 * which delivers an empty list when no key is stored. Two providers list voices over HTTP behind
 * their own TTSVoiceListCache, checked before any request; the other two return a fixed list as an
 * already finished future.
 */
#include "tts/providers/CloudVoiceProviders.h"

#include "base/WendleLog.h"
#include "cloud/CloudClock.h"
#include "cloud/CloudEndpoints.h"
#include "tts/TTSContentChunker.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPromise>
#include <QUrlQuery>

#include <cmath>

namespace {

// Wraps a fixed list in a finished future so it fits the same asynchronous voices() interface as
// the fetched lists.
QFuture<QList<TTSVoice>> ready(QList<TTSVoice> voices)
{
    return QtFuture::makeReadyFuture(std::move(voices));
}

// A synthesis whose key is read off the calling thread (the keyring may be
// slow to answer): `send` starts the request into the stream once the key is
// there; without one the stream fails with missingAPIKey (keyUnanswered when
// the keyring did not answer) and nothing is sent.
using Send = void (*)(const TTSCloudContext& context, const TTSRequest& request, const QString& key,
                      const std::shared_ptr<TTSEventStream>& stream);
// The stream is created and returned before the key is known, so the caller can hold or cancel it
// at once; the lambda keeps it alive through its shared pointer. The answered check comes before
// the key check, so a silent keyring is reported as keyUnanswered and never as a missing key.
std::shared_ptr<TTSEventStream> sendWithKey(const TTSCloudContext& context, TTSProviderID provider,
                                            const TTSRequest& request, Send send)
{
    auto stream = std::make_shared<TTSEventStream>();
    context.withKey(provider, [context, provider, request, stream, send](TTSCloudContext::StoredKey stored) {
        // A caller that cancelled while the key was being read gets neither a request nor a
        // failure.
        if (stream->isCancelled())
            return;
        if (!stored.answered) {
            WendleLog::log(QStringLiteral("TTS.%1: the keyring did not answer for the API key")
                               .arg(TTSProviderIDs::rawValue(provider)));
            stream->fail(std::make_exception_ptr(TTSProviderError::keyUnanswered(provider)));
            return;
        }
        const std::optional<QString>& key = stored.key;
        if (!key) {
            WendleLog::log(QStringLiteral("TTS.%1: missing API key").arg(TTSProviderIDs::rawValue(provider)));
            stream->fail(std::make_exception_ptr(TTSProviderError::missingAPIKey(provider)));
            return;
        }
        // Only here, with a key present, does any network request start.
        send(context, request, *key, stream);
    });
    return stream;
}

// The JSON body is not set here; each sender passes it separately to TTSHttp::synthesize.
QNetworkRequest jsonPost(const QUrl& url)
{
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    return request;
}

// Text length for the log lines, counted with TTSContentChunker::characterCount rather than
// QString::size().
QString chars(const QString& text)
{
    return QString::number(TTSContentChunker::characterCount(text));
}

// The answer of a voice-list request as log text: its status and, unless it
// is an authorisation failure, the start of its body.
QString failedListLine(const QString& what, const TTSHttp::Answer& answer, const QString& tail = {})
{
    // For 401 and 403 only the status is logged; any other status also logs up to 500 characters
    // of decoded body. tail is appended in both cases, for example "; falling back to v1".
    if (answer.status == 401 || answer.status == 403)
        return what + QStringLiteral(" returned HTTP %1; auth body suppressed").arg(answer.status) + tail;
    return what + QStringLiteral(" returned HTTP %1; body: ").arg(answer.status) + TTSHttp::bodyText(answer.body).left(500)
        + tail;
}

// Completes a voice list promise once.
struct VoicePromise {
    // Held by shared pointer so the copies captured by the key callback and the HTTP callback all
    // complete the same promise.
    std::shared_ptr<QPromise<QList<TTSVoice>>> promise = std::make_shared<QPromise<QList<TTSVoice>>>();
    // Started at construction, so the future reports running until deliver finishes it.
    VoicePromise() { promise->start(); }
    QFuture<QList<TTSVoice>> future() const { return promise->future(); }
    void deliver(QList<TTSVoice> voices) const
    {
        // The result is added before finish, so a finished future always carries a list.
        promise->addResult(std::move(voices));
        promise->finish();
    }
};

qint64 nowMs(const TTSCloudContext& context)
{
    // Without a clock the time is 0, so cache freshness is then judged as at time zero.
    return context.clock ? context.clock->now().count() : 0;
}

// A voice list whose key is read off the calling thread: `fetch` lists the
// voices once the key is there; without one the list is empty and nothing is
// asked.
using Fetch = void (*)(const TTSCloudContext& context, const std::shared_ptr<TTSVoiceListCache>& cache,
                       const QString& key, const VoicePromise& promise);
QFuture<QList<TTSVoice>> voicesWithKey(const TTSCloudContext& context, TTSProviderID provider,
                                       std::shared_ptr<TTSVoiceListCache> cache, Fetch fetch)
{
    VoicePromise promise;
    // Only stored.key is checked: whenever it is empty the future finishes with an empty list,
    // never with an error, so callers see no voices rather than a failure.
    context.withKey(provider, [context, provider, cache = std::move(cache), fetch, promise](TTSCloudContext::StoredKey stored) {
        const std::optional<QString>& key = stored.key;
        if (!key) {
            WendleLog::log(
                QStringLiteral("TTS.%1.voices: no API key, returning empty").arg(TTSProviderIDs::rawValue(provider)));
            promise.deliver({});
            return;
        }
        fetch(context, cache, *key, promise);
    });
    return promise.future();
}

}  // namespace

// ---- Cartesia ----

std::optional<QList<TTSVoice>> CartesiaTTSProvider::parseVoices(const QByteArray& body)
{
    // Accepts either {"data": [...]} or a bare array; any other top-level shape gives nullopt. One
    // item whose id is not a string rejects the whole body, while an empty id only skips that
    // item. A missing name falls back to the id and a non-string language to "en", so {"id":"v1"}
    // gives a voice named v1 in en.
    const QJsonDocument document = QJsonDocument::fromJson(body);
    QJsonArray items;
    if (document.isObject() && document.object().value(QStringLiteral("data")).isArray())
        items = document.object().value(QStringLiteral("data")).toArray();
    else if (document.isArray())
        items = document.array();
    else
        return std::nullopt;
    QList<TTSVoice> voices;
    for (const QJsonValue& value : items) {
        // A non-object item becomes an empty object, whose missing id rejects the body just below.
        const QJsonObject item = value.toObject();
        if (!item.value(QStringLiteral("id")).isString())
            return std::nullopt;
        const QString id = item.value(QStringLiteral("id")).toString();
        if (id.isEmpty())
            continue;
        const QString name = item.value(QStringLiteral("name")).toString();
        const QJsonValue language = item.value(QStringLiteral("language"));
        voices.append(TTSVoice{id, TTSProviderID::cartesia, name.isEmpty() ? id : name,
                               language.isString() ? language.toString() : QStringLiteral("en"),
                               TTSVoice::QualityTier::premium});
    }
    return voices;
}

namespace {

void fetchCartesiaVoices(const TTSCloudContext& context, const std::shared_ptr<TTSVoiceListCache>& cache,
                         const QString& key, const VoicePromise& promise)
{
    // A fresh cached list answers without any request; freshness is decided by TTSVoiceListCache
    // against nowMs.
    if (auto cached = cache->cachedIfFresh(nowMs(context))) {
        WendleLog::log(QStringLiteral("TTS.cartesia.voices: returning %1 cached voices").arg(cached->size()));
        promise.deliver(*cached);
        return;
    }
    QNetworkRequest request(context.endpoints.cartesiaVoicesURL());
    request.setRawHeader("Authorization", "Bearer " + key.toUtf8());
    request.setRawHeader("Cartesia-Version", "2026-03-01");
    // Status 0 is treated as a transport failure and logged with answer.error, 400 and up as a
    // service failure, and anything else is decoded. All failures end in an empty delivered list;
    // only a decoded list, even an empty one, is stored in the cache.
    TTSHttp::get(context, request, [promise, cache, context](const TTSHttp::Answer& answer) {
        std::optional<QList<TTSVoice>> voices;
        if (answer.status == 0) {
            WendleLog::log(QStringLiteral("TTS.cartesia /voices request failed: ") + answer.error);
        } else if (answer.status >= 400) {
            WendleLog::log(failedListLine(QStringLiteral("TTS.cartesia /voices"), answer));
        } else {
            voices = CartesiaTTSProvider::parseVoices(answer.body);
            if (!voices)
                WendleLog::log(QStringLiteral(
                    "TTS.cartesia /voices decode failed (neither wrapped nor bare-array shape matched)"));
        }
        if (!voices) {
            WendleLog::log(QStringLiteral("TTS.cartesia.voices: fetch failed, returning empty"));
            promise.deliver({});
            return;
        }
        WendleLog::log(QStringLiteral("TTS.cartesia.voices: fetched %1 voices from API").arg(voices->size()));
        cache->store(*voices, nowMs(context));
        promise.deliver(*voices);
    });
}

}  // namespace

QFuture<QList<TTSVoice>> CartesiaTTSProvider::voices()
{
    // m_cache outlives each call, so a list cached by one call serves later calls until it goes
    // stale.
    return voicesWithKey(m_context, TTSProviderID::cartesia, m_cache, &fetchCartesiaVoices);
}

TTSAudioFormat CartesiaTTSProvider::outputFormat(const TTSRequest& request) const
{
    // WAV is kept only when asked for; any other requested format comes back as MP3, the same
    // choice sendCartesia makes for the container.
    return request.format == TTSAudioFormat::wav ? TTSAudioFormat::wav : TTSAudioFormat::mp3;
}

namespace {

void sendCartesia(const TTSCloudContext& context, const TTSRequest& request, const QString& key,
                  const std::shared_ptr<TTSEventStream>& stream)
{
    WendleLog::log(QStringLiteral("TTS.cartesia: synthesize voice=%1 chars=%2 model=sonic-3.6")
                       .arg(request.voice.id, chars(request.text)));
    // One flag picks both container and encoding, so the body asks either for WAV with 16-bit
    // little-endian PCM or for MP3, at 44100 Hz either way; a voice without a language is sent as
    // "en".
    const bool wav = request.format == TTSAudioFormat::wav;
    const QJsonObject body{
        {QStringLiteral("transcript"), request.text},
        {QStringLiteral("model_id"), QStringLiteral("sonic-3.6")},
        {QStringLiteral("voice"), QJsonObject{{QStringLiteral("mode"), QStringLiteral("id")},
                                              {QStringLiteral("id"), request.voice.id}}},
        {QStringLiteral("output_format"),
         QJsonObject{{QStringLiteral("container"), wav ? QStringLiteral("wav") : QStringLiteral("mp3")},
                     {QStringLiteral("encoding"), wav ? QStringLiteral("pcm_s16le") : QStringLiteral("mp3")},
                     {QStringLiteral("sample_rate"), 44100}}},
        {QStringLiteral("language"), request.voice.language.value_or(QStringLiteral("en"))}};
    QNetworkRequest http = jsonPost(context.endpoints.cartesiaBytesURL());
    http.setRawHeader("Authorization", "Bearer " + key.toUtf8());
    http.setRawHeader("Cartesia-Version", "2026-03-01");
    // The body is sent as compact JSON, and the answer goes into the stream the caller already
    // holds.
    TTSHttp::synthesize(context, TTSProviderID::cartesia, http, QJsonDocument(body).toJson(QJsonDocument::Compact),
                        stream);
}

}  // namespace

std::shared_ptr<TTSEventStream> CartesiaTTSProvider::synthesize(const TTSRequest& request)
{
    return sendWithKey(m_context, TTSProviderID::cartesia, request, &sendCartesia);
}

// ---- Deepgram ----

QList<TTSVoice> DeepgramAuraProvider::staticVoices()
{
    QList<TTSVoice> voices;
    // Ids are built from the display names, for example "Asteria" gives aura-2-asteria-en.
    for (const char* name : {"Thalia", "Asteria", "Hera", "Atlas", "Helena", "Luna", "Orion", "Stella", "Perseus",
                             "Andromeda", "Arcas", "Zeus"}) {
        const QString display = QString::fromLatin1(name);
        voices.append(TTSVoice{QStringLiteral("aura-2-%1-en").arg(display.toLower()), TTSProviderID::deepgram, display,
                               QStringLiteral("en"), TTSVoice::QualityTier::enhanced});
    }
    return voices;
}

QFuture<QList<TTSVoice>> DeepgramAuraProvider::voices()
{
    // Returned without reading any key, so this list is there even when no key is stored.
    return ready(staticVoices());
}

TTSAudioFormat DeepgramAuraProvider::outputFormat(const TTSRequest& request) const
{
    return request.format == TTSAudioFormat::wav ? TTSAudioFormat::wav : TTSAudioFormat::mp3;
}

namespace {

void sendDeepgram(const TTSCloudContext& context, const TTSRequest& request, const QString& key,
                  const std::shared_ptr<TTSEventStream>& stream)
{
    WendleLog::log(QStringLiteral("TTS.deepgram: synthesize voice=%1 chars=%2 format=%3")
                       .arg(request.voice.id, chars(request.text), TTSAudioFormats::rawValue(request.format)));
    // Model and encoding travel in the query string and the body carries only the text; for WAV
    // the query asks linear16 at 24000 Hz, for MP3 no sample rate is sent.
    QUrl url = context.endpoints.deepgramSpeakURL();
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("model"), request.voice.id);
    const bool wav = request.format == TTSAudioFormat::wav;
    query.addQueryItem(QStringLiteral("encoding"), wav ? QStringLiteral("linear16") : QStringLiteral("mp3"));
    if (wav)
        query.addQueryItem(QStringLiteral("sample_rate"), QStringLiteral("24000"));
    url.setQuery(query);
    QNetworkRequest http = jsonPost(url);
    // This service takes the key with the Token scheme, not Bearer.
    http.setRawHeader("Authorization", "Token " + key.toUtf8());
    TTSHttp::synthesize(context, TTSProviderID::deepgram, http,
                        QJsonDocument(QJsonObject{{QStringLiteral("text"), request.text}}).toJson(QJsonDocument::Compact),
                        stream);
}

}  // namespace

std::shared_ptr<TTSEventStream> DeepgramAuraProvider::synthesize(const TTSRequest& request)
{
    return sendWithKey(m_context, TTSProviderID::deepgram, request, &sendDeepgram);
}

// ---- ElevenLabs ----

namespace {

QString labelText(const QJsonValue& value)
{
    if (value.isString())
        return value.toString();
    if (value.isDouble()) {
        const double number = value.toDouble();
        return number == std::floor(number) && std::abs(number) < 1e15 ? QString::number(qint64(number))
                                                                        : QString::number(number);
    }
    if (value.isBool())
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return {};
}

}  // namespace

std::optional<QList<TTSVoice>> ElevenLabsTTSProvider::parseVoices(const QByteArray& body)
{
    // Needs a top-level object holding a voices array, else nullopt. A non-string voice_id rejects
    // the whole body and an empty one skips the item.
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject() || !document.object().value(QStringLiteral("voices")).isArray())
        return std::nullopt;
    QList<TTSVoice> voices;
    for (const QJsonValue& value : document.object().value(QStringLiteral("voices")).toArray()) {
        const QJsonObject item = value.toObject();
        if (!item.value(QStringLiteral("voice_id")).isString())
            return std::nullopt;
        const QString id = item.value(QStringLiteral("voice_id")).toString();
        if (id.isEmpty())
            continue;
        std::optional<QString> language;
        const QJsonObject labels = item.value(QStringLiteral("labels")).toObject();
        // The first non-empty of labels.language and labels.accent becomes the language, so labels
        // {"accent":"british"} gives british; with neither the voice has no language.
        for (const QString& label : {QStringLiteral("language"), QStringLiteral("accent")}) {
            const QString text = labelText(labels.value(label));
            if (!text.isEmpty()) {
                language = text;
                break;
            }
        }
        const QString name = item.value(QStringLiteral("name")).toString();
        // Voices in the premade category rank premium, all others enhanced.
        const bool premade = item.value(QStringLiteral("category")).toString() == QStringLiteral("premade");
        voices.append(TTSVoice{id, TTSProviderID::elevenLabs, name.isEmpty() ? id : name, language,
                               premade ? TTSVoice::QualityTier::premium : TTSVoice::QualityTier::enhanced});
    }
    return voices;
}

double ElevenLabsTTSProvider::serviceSpeed(double speed)
{
    // NaN would pass through std::clamp unchanged, so it is mapped to the lower bound first; other
    // speeds are pinned, e.g. 1.5 gives 1.2 and 0.5 gives 0.7.
    if (std::isnan(speed))
        return 0.7;
    return std::clamp(speed, 0.7, 1.2);
}

namespace {

void fetchElevenLabsVoices(const TTSCloudContext& context, const std::shared_ptr<TTSVoiceListCache>& cache,
                           const QString& key, const VoicePromise& promise)
{
    if (auto cached = cache->cachedIfFresh(nowMs(context))) {
        WendleLog::log(QStringLiteral("TTS.elevenlabs.voices: returning %1 cached voices").arg(cached->size()));
        promise.deliver(*cached);
        return;
    }
    // Builds both list requests the same way and logs the URL; the key is captured by value for
    // the later callbacks.
    const auto listRequest = [key](const QUrl& url) {
        WendleLog::log(QStringLiteral("TTS.elevenlabs: GET ") + url.toString());
        QNetworkRequest request(url);
        request.setRawHeader("xi-api-key", key.toUtf8());
        return request;
    };
    // One list request's voices, or nothing (logged) when it failed.
    const auto judge = [](const QString& what, const TTSHttp::Answer& answer,
                          const QString& tail) -> std::optional<QList<TTSVoice>> {
        if (answer.status == 0) {
            WendleLog::log(what + QStringLiteral(" request failed: ") + answer.error + tail);
            return std::nullopt;
        }
        if (answer.status >= 400) {
            WendleLog::log(failedListLine(what, answer, tail));
            return std::nullopt;
        }
        auto voices = ElevenLabsTTSProvider::parseVoices(answer.body);
        if (!voices)
            WendleLog::log(what + QStringLiteral(" decode failed: not a voice list") + tail);
        return voices;
    };
    // Unlike fetchCartesiaVoices, an empty decoded list counts as failure here: it is not cached
    // and the caller gets an empty list.
    const auto deliver = [promise, cache, context](std::optional<QList<TTSVoice>> voices) {
        if (!voices || voices->isEmpty()) {
            WendleLog::log(QStringLiteral("TTS.elevenlabs.voices: fetch failed, returning empty"));
            promise.deliver({});
            return;
        }
        WendleLog::log(QStringLiteral("TTS.elevenlabs.voices: fetched %1 voices from API").arg(voices->size()));
        cache->store(*voices, nowMs(context));
        promise.deliver(*voices);
    };
    // The v2 list is tried first; a failed, undecodable or empty v2 answer triggers one v1
    // request, whose result is final. The [=] lambdas copy judge, deliver and listRequest so they
    // stay valid after this function returns.
    TTSHttp::get(context, listRequest(context.endpoints.elevenLabsV2VoicesURL()),
                 [=](const TTSHttp::Answer& v2) {
                     auto voices = judge(QStringLiteral("ElevenLabs /v2/voices"), v2, QStringLiteral("; falling back to v1"));
                     if (voices && !voices->isEmpty()) {
                         deliver(voices);
                         return;
                     }
                     TTSHttp::get(context,
                                  listRequest(endpointAt(context.endpoints.elevenLabs, QStringLiteral("/v1/voices"))),
                                  [=](const TTSHttp::Answer& v1) {
                                      deliver(judge(QStringLiteral("ElevenLabs /v1/voices"), v1, QString()));
                                  });
                 });
}

}  // namespace

QFuture<QList<TTSVoice>> ElevenLabsTTSProvider::voices()
{
    return voicesWithKey(m_context, TTSProviderID::elevenLabs, m_cache, &fetchElevenLabsVoices);
}

namespace {

void sendElevenLabs(const TTSCloudContext& context, const TTSRequest& request, const QString& key,
                    const std::shared_ptr<TTSEventStream>& stream)
{
    WendleLog::log(QStringLiteral("TTS.elevenlabs: synthesize voice=%1 chars=%2 format=%3")
                       .arg(request.voice.id, chars(request.text), TTSAudioFormats::rawValue(request.format)));
    // The voice id is percent-encoded because it becomes one path segment.
    const QUrl url = endpointAt(context.endpoints.elevenLabs,
                                QStringLiteral("/v1/text-to-speech/")
                                    + QString::fromUtf8(QUrl::toPercentEncoding(request.voice.id))
                                    + QStringLiteral("/stream"));
    // Only text, voice and speed come from the request, speed clamped by serviceSpeed; the output
    // format is fixed to MP3, as outputFormat reports.
    const QJsonObject body{{QStringLiteral("text"), request.text},
                           {QStringLiteral("model_id"), QStringLiteral("eleven_flash_v2_5")},
                           {QStringLiteral("voice_settings"),
                            QJsonObject{{QStringLiteral("stability"), 0.5},
                                        {QStringLiteral("similarity_boost"), 0.75},
                                        {QStringLiteral("speed"), ElevenLabsTTSProvider::serviceSpeed(request.speed)}}},
                           {QStringLiteral("output_format"), QStringLiteral("mp3_44100_128")}};
    QNetworkRequest http = jsonPost(url);
    http.setRawHeader("xi-api-key", key.toUtf8());
    TTSHttp::synthesize(context, TTSProviderID::elevenLabs, http, QJsonDocument(body).toJson(QJsonDocument::Compact),
                        stream);
}

}  // namespace

std::shared_ptr<TTSEventStream> ElevenLabsTTSProvider::synthesize(const TTSRequest& request)
{
    return sendWithKey(m_context, TTSProviderID::elevenLabs, request, &sendElevenLabs);
}

// ---- Groq ----

QList<TTSVoice> GroqPlayAIProvider::staticVoices()
{
    QList<TTSVoice> voices;
    // Ids are the lower-cased display names, e.g. Autumn gives autumn.
    for (const char* name : {"Autumn", "Diana", "Hannah", "Austin", "Daniel", "Troy"}) {
        const QString display = QString::fromLatin1(name);
        voices.append(TTSVoice{display.toLower(), TTSProviderID::groq, display, QStringLiteral("en"),
                               TTSVoice::QualityTier::standard});
    }
    return voices;
}

QFuture<QList<TTSVoice>> GroqPlayAIProvider::voices()
{
    return ready(staticVoices());
}

namespace {

void sendGroq(const TTSCloudContext& context, const TTSRequest& request, const QString& key,
              const std::shared_ptr<TTSEventStream>& stream)
{
    WendleLog::log(QStringLiteral("TTS.groq: synthesize voice=%1 chars=%2 model=canopylabs/orpheus-v1-english")
                       .arg(request.voice.id, chars(request.text)));
    // The response format is WAV whatever request.format asks, as outputFormat reports.
    const QJsonObject body{{QStringLiteral("model"), QStringLiteral("canopylabs/orpheus-v1-english")},
                           {QStringLiteral("voice"), request.voice.id},
                           {QStringLiteral("input"), request.text},
                           {QStringLiteral("response_format"), QStringLiteral("wav")}};
    QNetworkRequest http = jsonPost(context.endpoints.groqSpeechURL());
    http.setRawHeader("Authorization", "Bearer " + key.toUtf8());
    TTSHttp::synthesize(context, TTSProviderID::groq, http, QJsonDocument(body).toJson(QJsonDocument::Compact),
                        stream);
}

}  // namespace

std::shared_ptr<TTSEventStream> GroqPlayAIProvider::synthesize(const TTSRequest& request)
{
    return sendWithKey(m_context, TTSProviderID::groq, request, &sendGroq);
}

