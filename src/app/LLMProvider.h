#pragma once

#include <QString>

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

}  // namespace LLMProviders
