#pragma once

#include "models/LocalEngineSettings.h"
#include "models/SpeechToolkit.h"

#include <QString>

#include <memory>

// The speech toolkit over our own engine in src/engines/parakeet: NeMo
// checkpoints fetched from the model hub, converted once into the engine's
// own file and memory-mapped at load.
class LiveSpeechToolkit : public SpeechToolkit {
public:
    using Settings = LocalEngineSettings;

    explicit LiveSpeechToolkit(Settings settings);

    // The app's settings, with models below <app data>/Models/Parakeet.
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
