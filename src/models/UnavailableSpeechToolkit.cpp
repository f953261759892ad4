/*
 * Reports the speech toolkit as absent. Each Parakeet fetch or load, each CTC model or tokenizer
 * load, and each keyword-spotter or rescorer build throws ModelError of kind toolkitUnavailable.
 * makeDiarizer succeeds, and returns a diarizer that fails only when asked for models or to
 * process audio.
 */
#include "models/UnavailableSpeechToolkit.h"

#include "models/ModelError.h"

namespace {

class UnavailableDiarizer : public SpeakerDiarizer {
public:
    QCoro::Task<std::shared_ptr<SortformerModels>> fetchModels() override
    {
        // The co_return makes this a coroutine, so the throw is carried by the returned task and
        // surfaces where the caller awaits it.
        throw ModelError(ModelError::Kind::diarizerUnavailable);
        co_return {};
    }
    // Setting up and cleaning up do nothing, so a caller can prepare and release this diarizer
    // without an error.
    void initialise(std::shared_ptr<SortformerModels>) override {}
    QList<DiarizedSpeaker> process(const QString&) override { throw ModelError(ModelError::Kind::diarizerUnavailable); }
    void cleanup() override {}
};

}  // namespace

QCoro::Task<void> UnavailableSpeechToolkit::downloadParakeet(ParakeetVersion, std::function<void(double)>)
{
    throw ModelError(ModelError::Kind::toolkitUnavailable);
    co_return;
}

QCoro::Task<std::shared_ptr<ParakeetRecogniser>> UnavailableSpeechToolkit::loadParakeet(ParakeetVersion, bool)
{
    throw ModelError(ModelError::Kind::toolkitUnavailable);
    co_return {};
}

QCoro::Task<std::shared_ptr<CtcModels>> UnavailableSpeechToolkit::loadCtcModels()
{
    throw ModelError(ModelError::Kind::toolkitUnavailable);
    co_return {};
}

QCoro::Task<std::shared_ptr<CtcTokenizer>> UnavailableSpeechToolkit::loadCtcTokenizer()
{
    throw ModelError(ModelError::Kind::toolkitUnavailable);
    co_return {};
}

// This one is not a coroutine, so it throws at the call itself.
std::shared_ptr<KeywordSpotter> UnavailableSpeechToolkit::makeKeywordSpotter(std::shared_ptr<CtcModels>, int)
{
    throw ModelError(ModelError::Kind::toolkitUnavailable);
}

QCoro::Task<std::shared_ptr<VocabularyRescorer>> UnavailableSpeechToolkit::makeRescorer(std::shared_ptr<KeywordSpotter>,
                                                                                        VocabularyContext)
{
    throw ModelError(ModelError::Kind::toolkitUnavailable);
    co_return {};
}

std::shared_ptr<SpeakerDiarizer> UnavailableSpeechToolkit::makeDiarizer() { return std::make_shared<UnavailableDiarizer>(); }
