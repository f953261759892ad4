#pragma once

#include <QString>

#include <memory>

namespace wendle::whisper {
class HttpFetcher;
}

// Where an on-device engine fetches its models and how it runs them; the
// Whisper backend and the speech toolkit take the same settings.
struct LocalEngineSettings {
    // Base address of the model hub (tests use a fake hub on 127.0.0.1).
    QString hubUrl;
    // Each fetched model gets a folder below this one.
    QString downloadBase;
    // Worker threads per recogniser; 0 uses every core.
    int threads = 0;
    // Carries https transfers; plain http needs none.
    std::shared_ptr<wendle::whisper::HttpFetcher> fetcher;

    // The app's settings: the hub at WENDLE_MODEL_HUB_URL (the public hub when
    // unset), <app data>/Models/<folder>, and the network stack for https.
    static LocalEngineSettings forAppFolder(const QString& folder);
};
