/*
 * Converts runtime and accuracy-tier enums to and from their stored raw names, and decides whether
 * a model accepts a language code. Both directions search the same two pair tables linearly
 * through two shared templates, so each enumerator needs a table entry: one without an entry
 * converts to an empty string, and its name cannot be read back.
 */
#include "models/records/ModelInfo.h"

#include <array>
#include <utility>

namespace {

constexpr std::array<std::pair<ModelRuntime, const char*>, 3> kRuntimeNames{{
    {ModelRuntime::whisperEngine, "whisperEngine"},
    {ModelRuntime::parakeet, "parakeet"},
    {ModelRuntime::cloudTranscription, "cloudTranscription"},
}};

constexpr std::array<std::pair<ModelInfo::AccuracyTier, const char*>, 6> kTierNames{{
    {ModelInfo::AccuracyTier::basic, "basic"},
    {ModelInfo::AccuracyTier::good, "good"},
    {ModelInfo::AccuracyTier::balanced, "balanced"},
    {ModelInfo::AccuracyTier::high, "high"},
    {ModelInfo::AccuracyTier::excellent, "excellent"},
    {ModelInfo::AccuracyTier::best, "best"},
}};

template <typename Enum, std::size_t N>
QString nameOf(const std::array<std::pair<Enum, const char*>, N>& table, Enum value)
{
    // Linear scan; a value with no entry falls through to the empty QString below.
    for (const auto& [candidate, name] : table) {
        if (candidate == value)
            return QString::fromLatin1(name);
    }
    return {};
}

template <typename Enum, std::size_t N>
std::optional<Enum> valueOf(const std::array<std::pair<Enum, const char*>, N>& table, const QString& raw)
{
    for (const auto& [candidate, name] : table) {
        // Exact, case-sensitive comparison: "Basic" or " basic" finds no tier and gives nullopt.
        if (raw == QLatin1String(name))
            return candidate;
    }
    return std::nullopt;
}

}  // namespace

QString toRawValue(ModelRuntime runtime) { return nameOf(kRuntimeNames, runtime); }

std::optional<ModelRuntime> modelRuntimeFromRawValue(const QString& raw) { return valueOf(kRuntimeNames, raw); }

QString toRawValue(ModelInfo::AccuracyTier tier) { return nameOf(kTierNames, tier); }

std::optional<ModelInfo::AccuracyTier> accuracyTierFromRawValue(const QString& raw) { return valueOf(kTierNames, raw); }

bool ModelInfo::supportsLanguage(const QString& language, const RecogniserCodeLookup& lookup) const
{
    // Tested before the language set, so even a model with a restricted set accepts "auto".
    if (language == QLatin1String("auto"))
        return true;
    if (!supportedLanguages)
        return true;
    // When the lookup yields a code, only that mapped code is tested, never the original; without
    // a lookup, or when it returns nothing, the given code is tested as is.
    std::optional<QString> mapped = lookup ? lookup(language) : std::nullopt;
    return supportedLanguages->contains(mapped.value_or(language));
}
