/*
 * Converts quality tiers to and from their text names, and writes voices to JSON and reads them
 * back. fromJson rejects an object unless id and displayName are strings and provider and
 * qualityTier match known raw names. Language may be a string, absent or null.
 */
#include "tts/records/TTSVoice.h"

namespace TTSQualityTiers {

QString rawValue(TTSVoice::QualityTier tier)
{
    switch (tier) {
    case TTSVoice::QualityTier::premium: return QStringLiteral("premium");
    case TTSVoice::QualityTier::enhanced: return QStringLiteral("enhanced");
    case TTSVoice::QualityTier::standard: return QStringLiteral("standard");
    }
    return {};
}

std::optional<TTSVoice::QualityTier> fromRawValue(const QString& text)
{
    for (const auto tier : {TTSVoice::QualityTier::premium, TTSVoice::QualityTier::enhanced,
                            TTSVoice::QualityTier::standard}) {
        if (rawValue(tier) == text)
            return tier;
    }
    return std::nullopt;
}

}  // namespace TTSQualityTiers

QJsonObject TTSVoice::toJson() const
{
    QJsonObject object{{QStringLiteral("id"), id},
                       {QStringLiteral("provider"), TTSProviderIDs::rawValue(provider)},
                       {QStringLiteral("displayName"), displayName},
                       {QStringLiteral("qualityTier"), TTSQualityTiers::rawValue(qualityTier)}};
    // A voice without a language writes no "language" key, which fromJson reads back as no
    // language.
    if (language)
        object.insert(QStringLiteral("language"), *language);
    return object;
}

std::optional<TTSVoice> TTSVoice::fromJson(const QJsonObject& object)
{
    const auto id = object.value(QStringLiteral("id"));
    const auto name = object.value(QStringLiteral("displayName"));
    if (!id.isString() || !name.isString())
        return std::nullopt;
    const auto provider = TTSProviderIDs::fromRawValue(object.value(QStringLiteral("provider")).toString());
    // A missing key reads as an empty string, which matches no raw name, so a missing provider or
    // tier also fails.
    const auto tier = TTSQualityTiers::fromRawValue(object.value(QStringLiteral("qualityTier")).toString());
    if (!provider || !tier)
        return std::nullopt;
    TTSVoice voice{id.toString(), *provider, name.toString(), std::nullopt, *tier};
    const auto language = object.value(QStringLiteral("language"));
    // Absent or null means no language; any other type, such as a number, rejects the whole voice
    // instead of dropping the field.
    if (language.isString())
        voice.language = language.toString();
    else if (!language.isUndefined() && !language.isNull())
        return std::nullopt;
    return voice;
}
