/*
 * Maps each LLMProvider to a lowercase stored key and a display label, and parses a stored key
 * back by comparing it with rawValue of every member of LLMProviders::all.
 */
#include "meetings/records/LLMProvider.h"

namespace LLMProviders {

QString rawValue(LLMProvider provider)
{
    switch (provider) {
    case LLMProvider::OpenAI: return QStringLiteral("openai");
    case LLMProvider::Anthropic: return QStringLiteral("anthropic");
    case LLMProvider::OpenRouter: return QStringLiteral("openrouter");
    case LLMProvider::Ollama: return QStringLiteral("ollama");
    }
    // Reached only for a value outside the four enumerators, such as one cast from an integer, and
    // yields an empty string.
    return {};
}

QString displayName(LLMProvider provider)
{
    switch (provider) {
    case LLMProvider::OpenAI: return QStringLiteral("OpenAI");
    case LLMProvider::Anthropic: return QStringLiteral("Anthropic (Claude)");
    case LLMProvider::OpenRouter: return QStringLiteral("OpenRouter");
    case LLMProvider::Ollama: return QStringLiteral("Ollama (Local)");
    }
    return {};
}

std::optional<LLMProvider> fromRaw(const QString& raw)
{
    // A new enumerator parses only once it is in both all and rawValue's switch.
    for (LLMProvider p : all) {
        if (rawValue(p) == raw)
            return p;
    }
    return std::nullopt;
}

}  // namespace LLMProviders
