#pragma once

#include "models/records/ModelRuntime.h"

#include <QSet>
#include <QString>

#include <functional>
#include <optional>

// Maps a language code to the code the recognisers take, or nothing when the
// language catalogue does not know the code (the code is then tested as is).
using RecogniserCodeLookup = std::function<std::optional<QString>(const QString& code)>;

// One speech model of the catalogue. Other records keep only its id.
struct ModelInfo {
    // Coarse accuracy grades, lowest first; the declaration order is the sort order.
    enum class AccuracyTier {
        basic,
        good,
        balanced,
        high,
        excellent,
        best,
    };

    QString id;
    QString name;
    QString provider;  // display text of the maker or host, not a cloud provider
    ModelRuntime runtime = ModelRuntime::whisperEngine;
    qint64 sizeBytes = 0;
    QString description;
    AccuracyTier accuracyTier = AccuracyTier::basic;
    std::optional<QSet<QString>> supportedLanguages;  // absent: every language

    // "auto" is accepted by every model. Any other code is first mapped through
    // `lookup` (when given) to its recogniser code.
    bool supportsLanguage(const QString& language, const RecogniserCodeLookup& lookup = {}) const;

    bool isLocal() const { return runtime != ModelRuntime::cloudTranscription; }

    friend bool operator==(const ModelInfo&, const ModelInfo&) = default;
};

QString toRawValue(ModelInfo::AccuracyTier tier);
std::optional<ModelInfo::AccuracyTier> accuracyTierFromRawValue(const QString& raw);
