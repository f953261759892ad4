/*
 * Loads and binds a transducer model, then runs recognition. Samples go through the front end and
 * encoder, in overlapping windows when long, and the frames go through greedy TDT decoding. The
 * decoded ids become timed tokens and text. The CTC head, when the model has one, reuses the same
 * windowed encoding.
 */
#include "engines/parakeet/TransducerModel.h"

#include "engines/parakeet/AudioWindows.h"
#include "engines/parakeet/EngineError.h"

#include <cmath>

namespace wendle::parakeet {

std::shared_ptr<const TransducerModel> TransducerModel::load(const std::string& path)
{
    // Built with new because the constructor is private, which make_shared cannot reach.
    std::shared_ptr<TransducerModel> model(new TransducerModel());
    model->file_ = ConvertedFile::open(path);
    if (model->config().kind != ModelConfig::Kind::Transducer)
        throw EngineError(EngineError::Kind::BadModel, path + ": not a speech recognition model");
    model->tokenizer_ = std::make_unique<Tokenizer>(model->file_->tokenizer(), path + ": tokenizer");
    // The decoder's blank id is vocabularySize, so it must be the id right after the tokenizer's
    // last piece.
    if (model->tokenizer_->size() != model->config().transducer.vocabularySize)
        throw EngineError(EngineError::Kind::BadModel, path + ": the tokenizer does not match the vocabulary size");
    model->encoderWeights_ = bindEncoder(*model->file_);
    model->transducer_ = bindTransducer(*model->file_);
    return model;
}

double TransducerModel::frameDuration() const
{
    const auto& f = config().frontEnd;
    // For example, a hop of 160 samples, subsampling by 8 and 16000 samples per second give 0.08
    // seconds per frame.
    return double(f.hopLength) * config().encoder.subsamplingFactor / f.sampleRate;
}

Features TransducerModel::features(std::span<const float> samples, ThreadPool* pool) const
{
    return computeFeatures(samples, config().frontEnd, encoderWeights_.frontEnd, pool);
}

Frames TransducerModel::encode(const Features& features, ThreadPool& pool, CancelFlag cancel) const
{
    const whisper::ArenaShelf::Lease arena = arenas_.lease();
    return Encoder(config().encoder, encoderWeights_, *arena).encode(features, pool, cancel);
}

Frames TransducerModel::encodeInWindows(std::span<const float> samples, ThreadPool& pool, CancelFlag cancel,
                                        double windowSeconds, double overlapSeconds) const
{
    const double rate = config().frontEnd.sampleRate;
    const auto frameSamples = std::size_t(std::lround(frameDuration() * rate));
    const auto windows = audioWindows(samples.size(), std::size_t(windowSeconds * rate), std::size_t(overlapSeconds * rate),
                                      frameSamples);
    if (windows.size() == 1)
        return encode(features(samples, &pool), pool, cancel);
    // Half the overlap in encoder frames: with 0.08 s frames at 16000 samples per second, 8 s is
    // 128000 samples, or 100 frames of 1280 samples, so 50.
    const int halfOverlap = int(std::size_t(overlapSeconds * rate) / frameSamples / 2);
    Frames all;
    all.width = config().encoder.modelWidth;
    for (std::size_t w = 0; w < windows.size(); ++w) {
        const Frames current =
            encode(features(samples.subspan(windows[w].start, windows[w].length), &pool), pool, cancel);
        const int skip = w == 0 ? 0 : halfOverlap;  // this window's first frames give way to the one before
        // Stitched rows from this window's first frame plus skip onward are dropped and replaced
        // by this window's rows from skip on. With firstFrame 650 and skip 50, rows below 700 come
        // from the earlier window and the rest come from this one.
        const int keepTo = std::min(all.count, windows[w].firstFrame + skip);
        all.data.resize(std::size_t(keepTo) * std::size_t(all.width));
        for (int r = skip; r < current.count; ++r)
            all.data.insert(all.data.end(), current.row(r), current.row(r) + all.width);
        all.count = int(all.data.size()) / all.width;
    }
    return all;
}

Recognition TransducerModel::recognise(std::span<const float> samples, ThreadPool& pool, CancelFlag cancel) const
{
    const Frames encoded = encodeInWindows(samples, pool, cancel);
    const std::vector<DecodedToken> decoded = decoder().decode(encoded, pool, cancel);
    Recognition recognition;
    std::vector<int> ids;
    const double frame = frameDuration();
    for (const DecodedToken& token : decoded) {
        ids.push_back(token.id);
        // A token with duration 0 still spans one frame, so frame 10 at 0.08 s runs from 0.8 to
        // 0.88 seconds.
        recognition.tokens.push_back(RecognisedToken{token.id, tokenizer_->text(token.id), token.frame * frame,
                                                     (token.frame + std::max(token.duration, 1)) * frame,
                                                     token.confidence});
    }
    // The text comes from decoding all ids together, not from joining each token's text.
    recognition.text = tokenizer_->decode(ids);
    return recognition;
}

Frames TransducerModel::ctcLogProbabilities(std::span<const float> samples, ThreadPool& pool) const
{
    if (!hasCtcHead())
        throw EngineError(EngineError::Kind::InvalidArgument, file_->path() + ": this model has no CTC head");
    return parakeet::ctcLogProbabilities(encodeInWindows(samples, pool), transducer_, pool);
}

}  // namespace wendle::parakeet
