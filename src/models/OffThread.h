#pragma once

#include "models/SpeechToolkit.h"
#include "models/VocabularyRescoring.h"
#include "models/WhisperBackend.h"
#include "models/OffThreadResult.h"
#include "models/records/SpeakerTurn.h"

#include <QFuture>

#include <exception>
#include <functional>
#include <optional>

// The engine's blocking calls, each on the worker pool. Samples that more
// than one call reads are shared, not copied: an hour of them is 230 MB.
QFuture<OffThreadResult<QList<WhisperResult>>> transcribeOffThread(std::shared_ptr<const WhisperModel> model,
                                                                   AudioSamples audio, WhisperDecoding decoding);
QFuture<OffThreadResult<ParakeetRecognition>> recogniseOffThread(std::shared_ptr<ParakeetRecogniser> recogniser,
                                                                 std::shared_ptr<const AudioSamples> audio,
                                                                 RecognitionCancel cancel = {});
QFuture<OffThreadResult<bool>> cleanupOffThread(std::shared_ptr<ParakeetRecogniser> recogniser);
QFuture<OffThreadResult<VocabularyRescoringOutcome>> rescoreOffThread(
    std::shared_ptr<KeywordSpotter> spotter, std::shared_ptr<VocabularyRescorer> rescorer, VocabularyContext context,
    QString text, QList<TokenTiming> timings, std::shared_ptr<const AudioSamples> samples);
// Any blocking call whose only outcome is success or its exception (model
// installs and loads that fill their results in through the closure).
QFuture<OffThreadResult<bool>> workOffThread(std::function<void()> work);
QFuture<OffThreadResult<QList<DiarizedSpeaker>>> diarizeOffThread(std::shared_ptr<SpeakerDiarizer> diarizer,
                                                                 QString audioFilePath);
