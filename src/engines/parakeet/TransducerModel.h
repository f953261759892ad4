#pragma once

#include "engines/parakeet/CancelFlag.h"
#include "engines/parakeet/ConvertedFile.h"
#include "engines/parakeet/Encoder.h"
#include "engines/parakeet/EncoderWeights.h"
#include "engines/parakeet/TdtDecoder.h"
#include "engines/parakeet/Tokenizer.h"

#include <memory>
#include <span>
#include <string>
#include <vector>

namespace wendle::parakeet {

struct RecognisedToken {
    int id = 0;
    std::string text;  // the piece with its word-start mark as a space
    double start = 0.0;  // seconds
    double end = 0.0;
    float confidence = 0.0f;
};

struct Recognition {
    std::string text;
    std::vector<RecognisedToken> tokens;
};

// A converted Parakeet model, loaded and bound: immutable, so any number of
// threads may recognise with it at once (each with its own pool).
class TransducerModel {
public:
    // Throws EngineError naming the file (and tensor) when it is damaged or
    // not a transducer.
    static std::shared_ptr<const TransducerModel> load(const std::string& path);

    const ModelConfig& config() const { return file_->config(); }
    const Tokenizer& tokenizer() const { return *tokenizer_; }
    const ConvertedFile& file() const { return *file_; }
    // Seconds per encoder frame.
    double frameDuration() const;
    bool hasCtcHead() const { return transducer_.ctc != nullptr; }

    // The front end's features, split over `pool` when there is one.
    Features features(std::span<const float> samples, ThreadPool* pool = nullptr) const;
    // Encodes in working memory the model keeps, sized by the first call
    // and reused by the next.
    Frames encode(const Features& features, ThreadPool& pool, CancelFlag cancel = nullptr) const;
    // The encoder output of audio of any length: long audio is encoded in
    // windows of `windowSeconds` overlapping by `overlapSeconds`, so memory
    // stays bounded; at each seam the frames come from the window whose
    // middle is nearer, half the overlap from each side.
    Frames encodeInWindows(std::span<const float> samples, ThreadPool& pool, CancelFlag cancel = nullptr,
                           double windowSeconds = 60.0, double overlapSeconds = 8.0) const;
    Encoder encoder() const { return Encoder(config().encoder, encoderWeights_); }
    TdtDecoder decoder() const { return TdtDecoder(config().transducer, transducer_); }

    // Throws EngineError Cancelled once `cancel` is raised.
    Recognition recognise(std::span<const float> samples, ThreadPool& pool, CancelFlag cancel = nullptr) const;
    // The CTC head's per-frame log-probabilities; throws without a CTC head.
    Frames ctcLogProbabilities(std::span<const float> samples, ThreadPool& pool) const;

private:
    TransducerModel() = default;

    std::shared_ptr<const ConvertedFile> file_;
    std::unique_ptr<Tokenizer> tokenizer_;
    EncoderWeights encoderWeights_;
    TransducerWeights transducer_;
    // The encoder's working memory, kept from call to call.
    mutable whisper::ArenaShelf arenas_;
};

}  // namespace wendle::parakeet
