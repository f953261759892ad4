#pragma once

#include "tts/records/TTSProviderID.h"

#include <QJsonObject>
#include <QString>

#include <optional>

// One voice of one provider. Equality takes every field; identity in lists is
// `id` together with `provider`.
struct TTSVoice {
    enum class QualityTier { premium, enhanced, standard };

    QString id;
    TTSProviderID provider = TTSProviderID::system;
    QString displayName;
    std::optional<QString> language;
    QualityTier qualityTier = QualityTier::standard;

    bool operator==(const TTSVoice&) const = default;

    QJsonObject toJson() const;
    // Nothing when a required key is missing or a provider or tier is unknown.
    static std::optional<TTSVoice> fromJson(const QJsonObject& object);
};

namespace TTSQualityTiers {

QString rawValue(TTSVoice::QualityTier tier);
std::optional<TTSVoice::QualityTier> fromRawValue(const QString& rawValue);

}  // namespace TTSQualityTiers
