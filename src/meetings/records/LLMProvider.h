#pragma once

#include <QString>

#include <array>
#include <optional>

// The language-model back-ends used for summaries, note templates and analysis.
enum class LLMProvider { OpenAI, Anthropic, OpenRouter, Ollama };

namespace LLMProviders {

inline constexpr std::array<LLMProvider, 4> all = {LLMProvider::OpenAI, LLMProvider::Anthropic,
                                                   LLMProvider::OpenRouter, LLMProvider::Ollama};

QString rawValue(LLMProvider provider);
QString displayName(LLMProvider provider);
// Exact, case-sensitive.
std::optional<LLMProvider> fromRaw(const QString& raw);

}  // namespace LLMProviders
