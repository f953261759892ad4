#pragma once

#include <QString>

#include <optional>

// Which engine runs a catalogue model. Stored and exchanged by its raw value.
enum class ModelRuntime {
    whisperEngine,
    parakeet,
    cloudTranscription,
};

QString toRawValue(ModelRuntime runtime);
std::optional<ModelRuntime> modelRuntimeFromRawValue(const QString& raw);
