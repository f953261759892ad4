#pragma once

#include <QString>

#include <array>
#include <optional>

// The providers that take an API key. Each has one keychain item, shared by
// every feature that talks to it; the raw value names the item.
enum class CanonicalProvider {
    openai,
    anthropic,
    openrouter,
    deepgram,
    elevenlabs,
    groq,
    assemblyai,
    xai,
    mistral,
    cohere,
    speechmatics,
    qwen,
    soniox,
    cartesia,
};

namespace CanonicalProviders {

// Every provider in declaration order.
const std::array<CanonicalProvider, 14>& all();

QString rawValue(CanonicalProvider provider);

// Exact, case-sensitive match on the raw value.
std::optional<CanonicalProvider> fromRawValue(const QString& rawValue);

}  // namespace CanonicalProviders
