/*
 * Converts each CanonicalProvider to its raw text and back. all() lists the providers, rawValue()
 * names each one, and fromRawValue() finds a provider by testing every entry of all() against
 * rawValue(). The three must stay in step: a provider missing from all() can never be parsed.
 */
#include "app/CanonicalProvider.h"

namespace CanonicalProviders {

const std::array<CanonicalProvider, 14>& all()
{
    // Built once and returned by reference. Its size must match both the enum and the header's
    // declared return type.
    static constexpr std::array<CanonicalProvider, 14> providers{
        CanonicalProvider::openai,       CanonicalProvider::anthropic, CanonicalProvider::openrouter,
        CanonicalProvider::deepgram,     CanonicalProvider::elevenlabs, CanonicalProvider::groq,
        CanonicalProvider::assemblyai,   CanonicalProvider::xai,        CanonicalProvider::mistral,
        CanonicalProvider::cohere,       CanonicalProvider::speechmatics, CanonicalProvider::qwen,
        CanonicalProvider::soniox,       CanonicalProvider::cartesia,
    };
    return providers;
}

QString rawValue(CanonicalProvider provider)
{
    switch (provider) {
    case CanonicalProvider::openai: return QStringLiteral("openai");
    case CanonicalProvider::anthropic: return QStringLiteral("anthropic");
    case CanonicalProvider::openrouter: return QStringLiteral("openrouter");
    case CanonicalProvider::deepgram: return QStringLiteral("deepgram");
    case CanonicalProvider::elevenlabs: return QStringLiteral("elevenlabs");
    case CanonicalProvider::groq: return QStringLiteral("groq");
    case CanonicalProvider::assemblyai: return QStringLiteral("assemblyai");
    case CanonicalProvider::xai: return QStringLiteral("xai");
    case CanonicalProvider::mistral: return QStringLiteral("mistral");
    case CanonicalProvider::cohere: return QStringLiteral("cohere");
    case CanonicalProvider::speechmatics: return QStringLiteral("speechmatics");
    case CanonicalProvider::qwen: return QStringLiteral("qwen");
    case CanonicalProvider::soniox: return QStringLiteral("soniox");
    case CanonicalProvider::cartesia: return QStringLiteral("cartesia");
    }
    // Reached only if `provider` holds a value that no case names, such as an integer cast to the
    // enum.
    return {};
}

std::optional<CanonicalProvider> fromRawValue(const QString& text)
{
    // A linear scan of fourteen entries. For example, "groq" matches at the sixth entry, while
    // "Groq" matches none and falls through to nullopt.
    for (const CanonicalProvider provider : all()) {
        if (rawValue(provider) == text)
            return provider;
    }
    return std::nullopt;
}

}  // namespace CanonicalProviders
