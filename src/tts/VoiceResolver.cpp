/*
 * Matches a requested voice name against the available voices, from strict to loose:
 * provider-qualified id, then bare id, then display name ignoring case. Fallbacks apply when
 * nothing matches.
 */
#include "tts/VoiceResolver.h"

namespace VoiceResolver {

std::optional<TTSVoice> resolveExact(const QString& requested, const QList<TTSVoice>& available)
{
    const qsizetype colon = requested.indexOf(u':');
    const QString idPart = colon < 0 ? requested : requested.mid(colon + 1);
    if (colon >= 0) {
        // For "p:v", the prefix is lowercased. When it names a known provider, only that
        // provider's voice with id v matches here; otherwise the later passes use v alone.
        if (const auto provider = TTSProviderIDs::fromRawValue(requested.left(colon).toLower())) {
            for (const TTSVoice& voice : available) {
                if (voice.provider == *provider && voice.id == idPart)
                    return voice;
            }
        }
    }
    for (const TTSVoice& voice : available) {
        if (voice.id == idPart)
            return voice;
    }
    const QString lowered = idPart.toLower();
    // Display names are compared case-insensitively with the part after the colon.
    for (const TTSVoice& voice : available) {
        if (voice.displayName.toLower() == lowered)
            return voice;
    }
    return std::nullopt;
}

std::optional<TTSVoice> resolve(const QString& requested, const QList<TTSVoice>& available)
{
    if (available.isEmpty())
        return std::nullopt;
    if (auto exact = resolveExact(requested, available))
        return exact;
    // With no match, the first system voice is used, else the first voice listed.
    for (const TTSVoice& voice : available) {
        if (voice.provider == TTSProviderID::system)
            return voice;
    }
    return available.first();
}

TTSVoice storedOrDefault(const QString& storedId, const QList<TTSVoice>& voices, const TTSVoice& systemDefault)
{
    // The stored id matches under any provider; the first listed voice with that id wins.
    for (const TTSVoice& voice : voices) {
        if (voice.id == storedId)
            return voice;
    }
    for (const TTSVoice& voice : voices) {
        if (voice.id == systemDefault.id && voice.provider == systemDefault.provider)
            return voice;
    }
    // An empty list returns the system default itself, although it is not listed.
    return voices.isEmpty() ? systemDefault : voices.first();
}

}  // namespace VoiceResolver
