#pragma once

#include "app/LLMProvider.h"

#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace TranscriptionPipeline {

// The language-model settings one job works with, taken when it starts.
struct LLMConfig {
    LLMProvider provider = LLMProvider::openai;
    QString model;
    std::optional<QString> apiKey;
    std::optional<QString> host;  // Ollama's address; the local default when absent
};

}  // namespace TranscriptionPipeline

// Sends one analytics event by name with its properties. Whoever hands it in
// decides whether analytics are on and adds what every event carries.
using TranscriptionAnalytics = std::function<void(const QString& event, const QVariantMap& properties)>;
