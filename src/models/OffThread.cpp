#include "models/OffThread.h"

#include <QtConcurrent/QtConcurrentRun>

namespace {

template <typename F>
auto runCapturing(F work) -> QFuture<OffThreadResult<decltype(work())>>
{
    using T = decltype(work());
    return QtConcurrent::run([work = std::move(work)]() mutable {
        OffThreadResult<T> result;
        try {
            result.value.emplace(work());
        } catch (...) {
            result.error = std::current_exception();
        }
        return result;
    });
}

}  // namespace

QFuture<OffThreadResult<QList<WhisperResult>>> transcribeOffThread(std::shared_ptr<const WhisperModel> model,
                                                                   AudioSamples audio, WhisperDecoding decoding)
{
    return runCapturing([model = std::move(model), audio = std::move(audio), decoding = std::move(decoding)] {
        return model->transcribe(audio, decoding);
    });
}

QFuture<OffThreadResult<ParakeetRecognition>> recogniseOffThread(std::shared_ptr<ParakeetRecogniser> recogniser,
                                                                 AudioSamples audio)
{
    return runCapturing([recogniser = std::move(recogniser), audio = std::move(audio)] {
        return recogniser->transcribe(audio, recogniser->decoderLayerCount());
    });
}

QFuture<OffThreadResult<bool>> cleanupOffThread(std::shared_ptr<ParakeetRecogniser> recogniser)
{
    return runCapturing([recogniser = std::move(recogniser)] {
        recogniser->cleanup();
        return true;
    });
}

QFuture<OffThreadResult<VocabularyRescoringOutcome>> rescoreOffThread(
    std::shared_ptr<KeywordSpotter> spotter, std::shared_ptr<VocabularyRescorer> rescorer, VocabularyContext context,
    QString text, QList<TokenTiming> timings, AudioSamples samples)
{
    return runCapturing([=] { return rescoreWithVocabulary(*spotter, *rescorer, context, text, timings, samples); });
}

QFuture<OffThreadResult<bool>> workOffThread(std::function<void()> work)
{
    return runCapturing([work = std::move(work)] {
        work();
        return true;
    });
}

QFuture<OffThreadResult<QList<DiarizedSpeaker>>> diarizeOffThread(std::shared_ptr<SpeakerDiarizer> diarizer,
                                                                 QString audioFilePath)
{
    return runCapturing([diarizer = std::move(diarizer), audioFilePath = std::move(audioFilePath)] {
        return diarizer->process(audioFilePath);
    });
}
