#pragma once

#include "engines/whisper/TensorType.h"
#include "engines/whisper/WhisperError.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace wendle::whisper {

inline constexpr std::uint32_t kModelMagic = 0x67676d6c;  // "ggml"

// The eleven numbers at the head of a model file.
struct HyperParams {
    std::int32_t vocabSize = 0;
    std::int32_t audioContext = 0;
    std::int32_t audioState = 0;
    std::int32_t audioHeads = 0;
    std::int32_t audioLayers = 0;
    std::int32_t textContext = 0;
    std::int32_t textState = 0;
    std::int32_t textHeads = 0;
    std::int32_t textLayers = 0;
    std::int32_t melBins = 0;
    std::int32_t fileType = 0;
};

// A view of one stored tensor. Extents follow the file: ne[0] is the
// fastest-varying (a row), so a [rows x cols] matrix has ne = {cols, rows}.
struct Tensor {
    std::string name;
    TensorType type = TensorType::F32;
    std::array<std::int64_t, 4> ne{1, 1, 1, 1};
    const std::uint8_t* data = nullptr;
    // The values as floats, for tensors used whole in every step (biases,
    // norm weights, small convolutions): the stored values themselves where
    // the file holds aligned f32, else an expansion the model keeps. Empty
    // for the large matrices, which are read row by row in their own type.
    std::span<const float> values;

    std::int64_t elements() const { return ne[0] * ne[1] * ne[2] * ne[3]; }
    std::int64_t rowLength() const { return ne[0]; }
    std::int64_t rows() const { return ne[1] * ne[2] * ne[3]; }
    std::size_t bytesPerRow() const { return rowBytes(type, std::size_t(ne[0])); }
    std::size_t bytes() const { return bytesPerRow() * std::size_t(rows()); }
    const std::uint8_t* row(std::int64_t r) const { return data + std::size_t(r) * bytesPerRow(); }
    // The whole tensor expanded to floats (tests, small tensors).
    std::vector<float> toFloats() const;
};

struct AttentionWeights {
    const Tensor* query = nullptr;
    const Tensor* queryBias = nullptr;
    const Tensor* key = nullptr;
    const Tensor* value = nullptr;
    const Tensor* valueBias = nullptr;
    const Tensor* out = nullptr;
    const Tensor* outBias = nullptr;
};

struct LayerNormWeights {
    const Tensor* weight = nullptr;
    const Tensor* bias = nullptr;
};

struct LayerWeights {
    LayerNormWeights attentionNorm;
    AttentionWeights attention;
    LayerNormWeights crossNorm;   // decoder only
    AttentionWeights cross;       // decoder only
    LayerNormWeights mlpNorm;
    const Tensor* mlpUp = nullptr;
    const Tensor* mlpUpBias = nullptr;
    const Tensor* mlpDown = nullptr;
    const Tensor* mlpDownBias = nullptr;
};

// The two halves of the model. A transcription runs them in turn: the
// encoder once per window, then the decoder for the window's tokens.
enum class ModelHalf { Encoder, Decoder };

// Whether `tensor` is one of `half`'s weights (named "encoder." or "decoder.").
bool inHalf(const Tensor& tensor, ModelHalf half);

// A loaded model file: hyperparameters, mel filters, the vocabulary's byte
// strings and the weights, kept in their stored type. The file is mapped
// read-only and shared by every user of the model; nothing in it changes
// after loading, so any number of threads may read it at once.
class ModelFile {
public:
    ~ModelFile();
    ModelFile(const ModelFile&) = delete;
    ModelFile& operator=(const ModelFile&) = delete;

    static Result<std::shared_ptr<const ModelFile>> load(const std::string& path);

    const std::string& path() const { return path_; }
    const HyperParams& hparams() const { return hparams_; }
    int filterBins() const { return filterBins_; }          // FFT bins per mel filter (201)
    const std::vector<float>& melFilters() const { return melFilters_; }  // melBins x filterBins
    const std::vector<std::string>& vocabulary() const { return vocabulary_; }
    const std::vector<Tensor>& tensors() const { return tensors_; }
    const Tensor* find(const std::string& name) const;
    std::uint64_t weightBytes() const { return weightBytes_; }

    // Lets go of this process's pages of `half`'s weights. They stay in the
    // system's file cache, and the next read maps them back with a page fault
    // but no disk read; meanwhile they count against the cache, which the
    // kernel can shrink, rather than against this process. Safe while other
    // threads read those weights: they only fault the pages back.
    void releasePages(ModelHalf half) const;

    // Named weights, resolved and shape-checked at load.
    const Tensor& encoderPositions() const { return *encoderPositions_; }
    const Tensor& conv1() const { return *conv1_; }
    const Tensor& conv1Bias() const { return *conv1Bias_; }
    const Tensor& conv2() const { return *conv2_; }
    const Tensor& conv2Bias() const { return *conv2Bias_; }
    const LayerNormWeights& encoderNorm() const { return encoderNorm_; }
    const std::vector<LayerWeights>& encoderLayers() const { return encoderLayers_; }
    const Tensor& decoderPositions() const { return *decoderPositions_; }
    const Tensor& tokenEmbedding() const { return *tokenEmbedding_; }
    const LayerNormWeights& decoderNorm() const { return decoderNorm_; }
    const std::vector<LayerWeights>& decoderLayers() const { return decoderLayers_; }

private:
    ModelFile() = default;
    Status parse();
    Status resolveWeights();

    std::string path_;
    void* mapping_ = nullptr;
    std::size_t mappingSize_ = 0;
    HyperParams hparams_;
    int filterBins_ = 0;
    std::vector<float> melFilters_;
    std::vector<std::string> vocabulary_;
    std::vector<Tensor> tensors_;
    std::vector<std::vector<float>> expanded_;  // what the tensors' values view
    std::uint64_t weightBytes_ = 0;

    const Tensor* encoderPositions_ = nullptr;
    const Tensor* conv1_ = nullptr;
    const Tensor* conv1Bias_ = nullptr;
    const Tensor* conv2_ = nullptr;
    const Tensor* conv2Bias_ = nullptr;
    LayerNormWeights encoderNorm_;
    std::vector<LayerWeights> encoderLayers_;
    const Tensor* decoderPositions_ = nullptr;
    const Tensor* tokenEmbedding_ = nullptr;
    LayerNormWeights decoderNorm_;
    std::vector<LayerWeights> decoderLayers_;
};

}  // namespace wendle::whisper
