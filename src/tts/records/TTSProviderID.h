#pragma once

#include <QString>

#include <array>
#include <optional>

// The text-to-speech back-ends.
enum class TTSProviderID {
    system,
    elevenLabs,
    deepgram,
    groq,
    cartesia,
};

namespace TTSProviderIDs {

const std::array<TTSProviderID, 5>& all();

QString rawValue(TTSProviderID provider);
std::optional<TTSProviderID> fromRawValue(const QString& rawValue);

// The name shown in user-facing texts, e.g. "Deepgram Aura".
QString displayName(TTSProviderID provider);

}  // namespace TTSProviderIDs
