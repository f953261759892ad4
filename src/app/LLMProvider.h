#pragma once

#include "app/CanonicalProvider.h"

#include <QString>
#include <QStringList>

#include <array>
#include <optional>

// The language-model back-ends used for summaries, note templates and analysis.
enum class LLMProvider {
    openai,
    anthropic,
    openrouter,
    ollama,
};

namespace LLMProviders {

const std::array<LLMProvider, 4>& all();

QString rawValue(LLMProvider provider);

// Exact, case-sensitive match on the raw value.
std::optional<LLMProvider> fromRawValue(const QString& rawValue);

// The name shown inside user-facing texts, e.g. "Anthropic (Claude)".
QString displayName(LLMProvider provider);

// Whether callers load a stored key before using the provider.
bool requiresAPIKey(LLMProvider provider);

// The keychain item of the provider's key; none for the local server.
std::optional<CanonicalProvider> canonical(LLMProvider provider);

// The model the settings select when no earlier choice fits.
QString defaultModel(LLMProvider provider);

}  // namespace LLMProviders

// The curated summary models of a language-model provider; the first is the
// provider's default. Empty for providers that accept any model.
QStringList curatedSummarizationModels(LLMProvider provider);
