#pragma once

#include "models/SpeechToolkit.h"

#include <QString>

#include <memory>

namespace wendle::whisper {
class HttpFetcher;
}

// The speech toolkit over our own engine in src/engines/parakeet: NeMo
// checkpoints fetched from the model hub, converted once into the engine's
// own file and memory-mapped at load.
class LiveSpeechToolkit : public SpeechToolkit {
public:
    struct Settings {
        // Base address of the model hub (tests use a fake hub on 127.0.0.1).
        QString hubUrl;
        // Each model gets a folder below this one.
        QString downloadBase;
        // Worker threads per recogniser; 0 uses every core.
        int threads = 0;
        // Carries https transfers; plain http needs none.
        std::shared_ptr<wendle::whisper::HttpFetcher> fetcher;
    };

    explicit LiveSpeechToolkit(Settings settings);

    // The app's settings: the hub at WENDLE_MODEL_HUB_URL (the public hub when
    // unset), <app data>/Models/Parakeet, and the network stack for https.
    static Settings defaultSettings();

    // Where a version's checkpoint lives below the hub's address, and where
    // its converted file goes.
    static QString hubPath(ParakeetVersion version);
    static QString diarizerHubPath();
    QString convertedPath(ParakeetVersion version) const;
    QString convertedPathOf(const QString& hubPath) const;

    bool hasParakeetModels(ParakeetVersion version) const override;
    QCoro::Task<void> downloadParakeet(ParakeetVersion version, std::function<void(double)> progress) override;
    QCoro::Task<std::shared_ptr<ParakeetRecogniser>> loadParakeet(ParakeetVersion version, bool fromCache) override;
    QCoro::Task<std::shared_ptr<CtcModels>> loadCtcModels() override;
    QCoro::Task<std::shared_ptr<CtcTokenizer>> loadCtcTokenizer() override;
    std::shared_ptr<KeywordSpotter> makeKeywordSpotter(std::shared_ptr<CtcModels> models, int blankTokenId) override;
    QCoro::Task<std::shared_ptr<VocabularyRescorer>> makeRescorer(std::shared_ptr<KeywordSpotter> spotter,
                                                                  VocabularyContext context) override;
    std::shared_ptr<SpeakerDiarizer> makeDiarizer() override;

private:
    Settings m_settings;
};
