#pragma once

#include "models/SpeechToolkit.h"
#include "models/VocabularyRescoring.h"
#include "models/WhisperBackend.h"
#include "models/records/SpeakerTurn.h"

#include <QFuture>

#include <exception>
#include <functional>
#include <optional>

// Blocking engine calls run on the worker pool. The result carries the
// engine's own exception back to the awaiting coroutine, which rethrows it
// (a plain exception cannot cross a QFuture). The lambdas are made here, in
// plain functions, rather than inside the coroutines that await them.
template <typename T>
struct OffThreadResult {
    std::optional<T> value;
    std::exception_ptr error;

    T take()
    {
        if (error)
            std::rethrow_exception(error);
        return std::move(*value);
    }
};

QFuture<OffThreadResult<QList<WhisperResult>>> transcribeOffThread(std::shared_ptr<const WhisperModel> model,
                                                                   AudioSamples audio, WhisperDecoding decoding);
QFuture<OffThreadResult<ParakeetRecognition>> recogniseOffThread(std::shared_ptr<ParakeetRecogniser> recogniser,
                                                                 AudioSamples audio);
QFuture<OffThreadResult<bool>> cleanupOffThread(std::shared_ptr<ParakeetRecogniser> recogniser);
QFuture<OffThreadResult<VocabularyRescoringOutcome>> rescoreOffThread(
    std::shared_ptr<KeywordSpotter> spotter, std::shared_ptr<VocabularyRescorer> rescorer, VocabularyContext context,
    QString text, QList<TokenTiming> timings, AudioSamples samples);
// Any blocking call whose only outcome is success or its exception (model
// installs and loads that fill their results in through the closure).
QFuture<OffThreadResult<bool>> workOffThread(std::function<void()> work);
QFuture<OffThreadResult<QList<DiarizedSpeaker>>> diarizeOffThread(std::shared_ptr<SpeakerDiarizer> diarizer,
                                                                 QString audioFilePath);
