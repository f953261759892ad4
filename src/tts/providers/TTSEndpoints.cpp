/*
 * Builds each service's request URL from its host field through endpointAt, so changing one host
 * moves every path on it.
 */
#include "tts/providers/TTSEndpoints.h"

#include "cloud/CloudEndpoints.h"

#include <QUrlQuery>

TTSEndpoints TTSEndpoints::allAt(const QUrl& base)
{
    // Fields initialise in declaration order, cartesia, deepgram, elevenLabs, groq, so every host
    // gets the base.
    return TTSEndpoints{base, base, base, base};
}

QUrl TTSEndpoints::cartesiaVoicesURL() const
{
    return endpointAt(cartesia, QStringLiteral("/voices"));
}

QUrl TTSEndpoints::cartesiaBytesURL() const
{
    return endpointAt(cartesia, QStringLiteral("/tts/bytes"));
}

QUrl TTSEndpoints::deepgramSpeakURL() const
{
    return endpointAt(deepgram, QStringLiteral("/v1/speak"));
}

QUrl TTSEndpoints::elevenLabsV1URL() const
{
    return endpointAt(elevenLabs, QStringLiteral("/v1"));
}

QUrl TTSEndpoints::elevenLabsV2VoicesURL() const
{
    QUrl url = endpointAt(elevenLabs, QStringLiteral("/v2/voices"));
    // setQuery replaces the whole query, so anything endpointAt left on the URL is dropped.
    url.setQuery(QStringLiteral("page_size=100"));
    return url;
}

QUrl TTSEndpoints::groqSpeechURL() const
{
    return endpointAt(groq, QStringLiteral("/openai/v1/audio/speech"));
}
