#pragma once

#include "models/WhisperBackend.h"

#include <QString>

#include <memory>

namespace wendle::whisper {
class HttpFetcher;
}

// The Whisper backend of the app: our engine in src/engines/whisper, with
// fetched models kept under the app's data folder.
class LiveWhisperBackend : public WhisperBackend {
public:
    struct Settings {
        // Base address of the model hub (tests use a fake hub on 127.0.0.1).
        QString hubUrl;
        // Fetched variants go to one folder each below this one.
        QString downloadBase;
        // Worker threads per transcription; 0 uses every core.
        int threads = 0;
        // Carries https transfers; plain http needs none.
        std::shared_ptr<wendle::whisper::HttpFetcher> fetcher;
    };

    explicit LiveWhisperBackend(Settings settings);

    // The app's settings: the hub at WENDLE_MODEL_HUB_URL (the public hub when
    // unset), <app data>/Models/Whisper, and the network stack for https.
    static Settings defaultSettings();

    QCoro::Task<std::shared_ptr<const WhisperModel>> create(WhisperCreateRequest request) override;

private:
    Settings m_settings;
};
