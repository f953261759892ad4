#pragma once

#include "engines/parakeet/Checkpoint.h"
#include "engines/parakeet/Encoder.h"
#include "engines/parakeet/FrontEnd.h"
#include "engines/parakeet/ModelConfig.h"

#include <map>
#include <span>
#include <string>
#include <vector>

namespace wendle::parakeet::test {

using Matrix = std::vector<std::vector<double>>;  // rows

struct ReferenceToken {
    int id = 0;
    int frame = 0;
    int duration = 0;
};

// The model computed in double precision with plain loops straight from the
// checkpoint's own tensors (batch norm applied as such, both LSTM biases,
// convolutions index by index), written from the architecture and not from
// the engine.
class Reference {
public:
    Reference(const Checkpoint& checkpoint, const ModelConfig& config);

    // Frame-major log-mel features.
    Matrix features(std::span<const float> samples) const;
    Matrix subsample(const Matrix& features) const;
    // One conformer block. `positionSign` -1 scores each pair with the
    // relative position j - i instead of i - j: a deliberately wrong term.
    // Rows from `clip` on are padding, masked as NeMo masks them (negative:
    // none is).
    Matrix layer(int index, const Matrix& x, int positionSign = 1, int clip = -1) const;
    // The encoder over features whose first `clipFrames` rows are the
    // clip's (negative: all); the padding's frames are left out.
    Matrix encode(const Matrix& features, int clipFrames = -1) const;

    struct State {
        std::vector<std::vector<double>> hidden, cell;
        std::vector<double> output;  // prediction network output (before joint.pred)
    };
    State start() const;
    void predict(int token, State& state) const;
    std::vector<double> joint(const std::vector<double>& encoderFrame, const State& state) const;
    std::vector<ReferenceToken> decode(const Matrix& encoded) const;
    Matrix ctcLogProbabilities(const Matrix& encoded) const;
    // Sortformer: projection, post-norm transformer layers, then the
    // per-frame sigmoid activity of each speaker.
    Matrix speakerActivities(const Matrix& encoded) const;

private:
    const std::vector<double>& t(const std::string& name) const;
    bool has(const std::string& name) const { return tensors_.count(name) != 0; }
    std::vector<double> linear(const std::string& name, const std::vector<double>& x, bool bias) const;
    std::vector<double> layerNorm(const std::string& name, const std::vector<double>& x) const;

    ModelConfig config_;
    std::map<std::string, std::vector<double>> tensors_;
    std::map<std::string, std::vector<std::int64_t>> shapes_;
};

double maxDifference(const Matrix& a, const Matrix& b);

// Between the engine's rows and the reference's.
Matrix toMatrix(const Features& features);
Matrix toMatrix(const Frames& frames);
Features toFeatures(const Matrix& m);
Frames toFrames(const Matrix& m);

}  // namespace wendle::parakeet::test
