#pragma once

#include "models/SpeechToolkit.h"

// The speech toolkit as it stands on Linux: not available yet. Every fetch or
// load fails with a text that says so, and no model counts as present.
class UnavailableSpeechToolkit : public SpeechToolkit {
public:
    bool hasParakeetModels(ParakeetVersion) const override { return false; }
    QCoro::Task<void> downloadParakeet(ParakeetVersion version, std::function<void(double)> progress) override;
    QCoro::Task<std::shared_ptr<ParakeetRecogniser>> loadParakeet(ParakeetVersion version, bool fromCache) override;
    QCoro::Task<std::shared_ptr<CtcModels>> loadCtcModels() override;
    QCoro::Task<std::shared_ptr<CtcTokenizer>> loadCtcTokenizer() override;
    std::shared_ptr<KeywordSpotter> makeKeywordSpotter(std::shared_ptr<CtcModels> models, int blankTokenId) override;
    QCoro::Task<std::shared_ptr<VocabularyRescorer>> makeRescorer(std::shared_ptr<KeywordSpotter> spotter,
                                                                  VocabularyContext context) override;
    std::shared_ptr<SpeakerDiarizer> makeDiarizer() override;
};
