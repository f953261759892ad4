#pragma once

#include "engines/parakeet/ConvertedFile.h"
#include "engines/parakeet/Encoder.h"
#include "engines/parakeet/EncoderWeights.h"

#include <memory>
#include <span>
#include <string>
#include <vector>

namespace wendle::parakeet {

struct TransformerLayerWeights {
    const Tensor* query = nullptr;
    const Tensor* queryBias = nullptr;
    const Tensor* key = nullptr;
    const Tensor* keyBias = nullptr;
    const Tensor* value = nullptr;
    const Tensor* valueBias = nullptr;
    const Tensor* out = nullptr;
    const Tensor* outBias = nullptr;
    LayerNormWeights attentionNorm;  // layer_norm_1, after the residual
    const Tensor* up = nullptr;
    const Tensor* upBias = nullptr;
    const Tensor* down = nullptr;
    const Tensor* downBias = nullptr;
    LayerNormWeights feedForwardNorm;  // layer_norm_2
};

struct SortformerWeights {
    const Tensor* projection = nullptr;  // encoder width -> transformer width
    const Tensor* projectionBias = nullptr;
    std::vector<TransformerLayerWeights> layers;
    const Tensor* hidden = nullptr;  // first_hidden_to_hidden
    const Tensor* hiddenBias = nullptr;
    const Tensor* speakers = nullptr;  // single_hidden_to_spks
    const Tensor* speakersBias = nullptr;
};

SortformerWeights bindSortformer(const ConvertedFile& file);

// One speaker's stretch of speech, in encoder frames [first, end).
struct SpeakerSegment {
    int firstFrame = 0;
    int endFrame = 0;
};

// The Sortformer diarizer: the FastConformer encoder, a projection, post-norm
// transformer layers and per-frame sigmoid activities of its speakers.
class SortformerModel {
public:
    static std::shared_ptr<const SortformerModel> load(const std::string& path);

    const ModelConfig& config() const { return file_->config(); }
    int speakers() const { return config().sortformer.speakers; }
    double frameDuration() const;

    // Per-frame activities (rows of `speakers` values in 0..1) of the
    // encoder output, and of audio taken whole.
    Frames activities(const Frames& encoded, ThreadPool& pool) const;
    Frames activities(std::span<const float> samples, ThreadPool& pool) const;

    // Long audio in windows of `windowSeconds` overlapping by
    // `overlapSeconds`, so memory stays bounded. The model orders speakers
    // by when they first speak within each window, so each window's
    // speakers are matched to the ones before by how well their activities
    // agree over the overlap; the overlap's frames come from the earlier
    // window.
    Frames activitiesInWindows(std::span<const float> samples, ThreadPool& pool, double windowSeconds = 90.0,
                               double overlapSeconds = 10.0) const;

private:
    SortformerModel() = default;

    std::shared_ptr<const ConvertedFile> file_;
    EncoderWeights encoderWeights_;
    SortformerWeights weights_;
    // The encoder's working memory, kept from window to window.
    mutable whisper::ArenaShelf arenas_;
};

// Runs of frames whose activity exceeds 0.5, per speaker.
std::vector<std::vector<SpeakerSegment>> speakerSegments(const Frames& activities);

// The order of `next`'s speakers that agrees best with `previous` over
// `frames` rows (previous's last rows against next's first): result[i] is
// the speaker of `next` that continues speaker i.
std::vector<int> matchSpeakers(const Frames& previous, const Frames& next, int frames);

}  // namespace wendle::parakeet
