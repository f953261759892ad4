/*
 * Gives each language-model provider its stored raw name and its display name. A raw name is
 * parsed back by trying every provider in all() in turn.
 */
#include "app/LLMProvider.h"

namespace LLMProviders {

const std::array<LLMProvider, 4>& all()
{
    static constexpr std::array<LLMProvider, 4> providers{
        LLMProvider::openai, LLMProvider::anthropic, LLMProvider::openrouter, LLMProvider::ollama};
    return providers;
}

QString rawValue(LLMProvider provider)
{
    switch (provider) {
    case LLMProvider::openai: return QStringLiteral("openai");
    case LLMProvider::anthropic: return QStringLiteral("anthropic");
    case LLMProvider::openrouter: return QStringLiteral("openrouter");
    case LLMProvider::ollama: return QStringLiteral("ollama");
    }
    // Reached only for a value outside the four named cases, and then yields an empty string.
    return {};
}

std::optional<LLMProvider> fromRawValue(const QString& text)
{
    for (const LLMProvider provider : all()) {
        // Case-sensitive, so "OpenAI" gives none; only the lowercase raw value matches.
        if (rawValue(provider) == text)
            return provider;
    }
    return std::nullopt;
}

QString displayName(LLMProvider provider)
{
    switch (provider) {
    case LLMProvider::openai: return QStringLiteral("OpenAI");
    case LLMProvider::anthropic: return QStringLiteral("Anthropic (Claude)");
    case LLMProvider::openrouter: return QStringLiteral("OpenRouter");
    case LLMProvider::ollama: return QStringLiteral("Ollama (Local)");
    }
    return {};
}

}  // namespace LLMProviders
