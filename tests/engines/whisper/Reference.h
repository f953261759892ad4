#pragma once

#include "engines/whisper/ModelFile.h"
#include "engines/whisper/TensorType.h"

#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

// A plain, obviously correct Whisper written with direct loops in double
// precision, to check the engine against stage by stage.
namespace wendle::whisper::ref {

std::vector<float> dequantize(TensorType type, const std::uint8_t* data, std::size_t count);

// Log-mel spectrogram (bins x frames) with a direct DFT.
std::vector<float> logMel(std::span<const float> samples, const std::vector<float>& filters, int bins, int& frames);

class Model {
public:
    explicit Model(const ModelFile& file);

    // Encoder output (1500 x state) of the 3000 frames from `seek` of a
    // bins x frames spectrogram.
    std::vector<double> encode(const std::vector<float>& mel, int frames, int seek) const;
    // Logits after the last of `tokens`, computed from scratch.
    std::vector<double> logits(const std::vector<double>& audio, const std::vector<int>& tokens) const;

    int vocabSize() const { return vocab_; }

private:
    const std::vector<double>& w(const std::string& name) const;
    std::vector<double> attention(const std::string& prefix, const std::vector<double>& x, int rows,
                                  const std::vector<double>& kv, int kvRows, bool causal, int heads) const;
    std::vector<double> linear(const std::string& name, const std::vector<double>& x, int rows, int in, int out,
                               bool bias) const;
    std::vector<double> norm(const std::string& name, std::vector<double> x, int rows) const;
    std::vector<double> mlp(const std::string& prefix, const std::vector<double>& x, int rows) const;

    std::unordered_map<std::string, std::vector<double>> weights_;
    int state_, audioHeads_, textHeads_, audioLayers_, textLayers_, mels_, vocab_;
};

// Timestamp-rule greedy decoding the straightforward way: after each token
// rebuild the logits from scratch, mask, take the best.
std::vector<int> greedyDecode(const Model& model, const std::vector<double>& audio, std::vector<int> prefix,
                              int maxTokens, int endOfText, int timestampBegin, const std::vector<int>& suppressed);

}  // namespace wendle::whisper::ref
