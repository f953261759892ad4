/*
 * Lists the five providers and converts each to its stored raw name, back again, and to the name
 * shown to users. fromRawValue walks all() and compares through rawValue, so a new provider must
 * be added to all() as well as to each switch.
 */
#include "tts/records/TTSProviderID.h"

namespace TTSProviderIDs {

const std::array<TTSProviderID, 5>& all()
{
    // A static constexpr array, so every call returns a reference to the same object; its order is
    // the order fromRawValue tries.
    static constexpr std::array<TTSProviderID, 5> providers{
        TTSProviderID::system, TTSProviderID::elevenLabs, TTSProviderID::deepgram,
        TTSProviderID::groq, TTSProviderID::cartesia};
    return providers;
}

QString rawValue(TTSProviderID provider)
{
    switch (provider) {
    case TTSProviderID::system: return QStringLiteral("system");
    case TTSProviderID::elevenLabs: return QStringLiteral("elevenlabs");
    case TTSProviderID::deepgram: return QStringLiteral("deepgram");
    case TTSProviderID::groq: return QStringLiteral("groq");
    case TTSProviderID::cartesia: return QStringLiteral("cartesia");
    }
    return {};
}

std::optional<TTSProviderID> fromRawValue(const QString& text)
{
    for (const TTSProviderID provider : all()) {
        if (rawValue(provider) == text)
            return provider;
    }
    // Unknown or empty text gives nothing; the display name "ElevenLabs" does not match the raw
    // name "elevenlabs".
    return std::nullopt;
}

QString displayName(TTSProviderID provider)
{
    switch (provider) {
    case TTSProviderID::system: return QStringLiteral("System (Local)");
    case TTSProviderID::elevenLabs: return QStringLiteral("ElevenLabs");
    case TTSProviderID::deepgram: return QStringLiteral("Deepgram Aura");
    case TTSProviderID::groq: return QStringLiteral("Groq PlayAI");
    case TTSProviderID::cartesia: return QStringLiteral("Cartesia");
    }
    return {};
}

}  // namespace TTSProviderIDs
