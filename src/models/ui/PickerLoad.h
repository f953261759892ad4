#pragma once

#include "models/ModelManaging.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

// The central-state fields a load from the model picker reads and writes.
struct PickerLoadState {
    std::function<std::optional<QString>()> loadingModelId;
    std::function<void(const std::optional<QString>&)> setLoadingModelId;
    std::function<bool()> dictating;
    std::function<void()> cancelAutoSwitch;
    std::function<void(const std::optional<QString>&)> setLoadedModelId;
    std::function<void(const QString&)> setSelectedModelId;
    std::function<void()> resetSetupState;  // back to idle
    std::function<void(const QString&)> setLastError;
    std::function<PersonalDictionary()> personalDictionary;
};

// Loads a model chosen in the picker: refused while another load or a
// dictation runs; on success sets up vocabulary biasing and records the model;
// on failure records "Failed to load model: " and the error. Never throws.
QCoro::Task<void> loadFromPicker(ModelManaging& manager, PickerLoadState state, QString modelId);
