#pragma once

#include "models/LocalEngineSettings.h"
#include "models/WhisperBackend.h"

#include <QString>

#include <memory>

// The Whisper backend of the app: our engine in src/engines/whisper, with
// fetched models kept under the app's data folder.
class LiveWhisperBackend : public WhisperBackend {
public:
    using Settings = LocalEngineSettings;

    explicit LiveWhisperBackend(Settings settings);

    // The app's settings, with models below <app data>/Models/Whisper.
    static Settings defaultSettings();

    std::optional<QString> placeOfCopy(const QString& variant) const override;
    std::optional<WhisperStoredCopy> storedCopy(const QString& variant) const override;
    QCoro::Task<std::shared_ptr<const WhisperModel>> create(WhisperCreateRequest request) override;

private:
    Settings m_settings;
};
