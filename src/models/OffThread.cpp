/*
 * Wraps each blocking engine call in runOffThread on the shared worker pool. Each lambda takes
 * ownership of its shared pointers, so the engine objects outlive the job. Any exception travels
 * back inside the OffThreadResult and is rethrown by the awaiting coroutine's take().
 */
#include "models/OffThread.h"

QFuture<OffThreadResult<QList<WhisperResult>>> transcribeOffThread(std::shared_ptr<const WhisperModel> model,
                                                                   AudioSamples audio, WhisperDecoding decoding)
{
    return runOffThread([model = std::move(model), audio = std::move(audio), decoding = std::move(decoding)] {
        return model->transcribe(audio, decoding);
    });
}

QFuture<OffThreadResult<ParakeetRecognition>> recogniseOffThread(std::shared_ptr<ParakeetRecogniser> recogniser,
                                                                 std::shared_ptr<const AudioSamples> audio,
                                                                 RecognitionCancel cancel)
{
    return runOffThread([recogniser = std::move(recogniser), audio = std::move(audio), cancel = std::move(cancel)] {
        // Decodes with the recogniser's own decoder layer count; an empty cancel becomes a null
        // pointer, which transcribe accepts as never raised.
        return recogniser->transcribe(*audio, recogniser->decoderLayerCount(), cancel.get());
    });
}

QFuture<OffThreadResult<bool>> cleanupOffThread(std::shared_ptr<ParakeetRecogniser> recogniser)
{
    return runOffThread([recogniser = std::move(recogniser)] {
        recogniser->cleanup();
        // The true carries no information; it only gives the future a value, so a failure is known
        // only by the exception take() rethrows.
        return true;
    });
}

QFuture<OffThreadResult<VocabularyRescoringOutcome>> rescoreOffThread(
    std::shared_ptr<KeywordSpotter> spotter, std::shared_ptr<VocabularyRescorer> rescorer, VocabularyContext context,
    QString text, QList<TokenTiming> timings, std::shared_ptr<const AudioSamples> samples)
{
    // Captures by copy: the text, timings and context are copied into the job, while the samples
    // stay shared through their pointer.
    return runOffThread([=] { return rescoreWithVocabulary(*spotter, *rescorer, context, text, timings, *samples); });
}

QFuture<OffThreadResult<bool>> workOffThread(std::function<void()> work)
{
    return runOffThread([work = std::move(work)] {
        work();
        return true;
    });
}

QFuture<OffThreadResult<QList<DiarizedSpeaker>>> diarizeOffThread(std::shared_ptr<SpeakerDiarizer> diarizer,
                                                                 QString audioFilePath)
{
    return runOffThread([diarizer = std::move(diarizer), audioFilePath = std::move(audioFilePath)] {
        return diarizer->process(audioFilePath);
    });
}
