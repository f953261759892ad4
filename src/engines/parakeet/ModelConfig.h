#pragma once

#include <optional>
#include <string>
#include <vector>

namespace wendle::parakeet {

// The log-mel front end as the checkpoint's preprocessor section gives it.
struct FrontEndConfig {
    int sampleRate = 16000;
    int windowLength = 400;  // samples
    int hopLength = 160;     // samples
    int fftSize = 512;
    int melBins = 80;
    double preemphasis = 0.97;  // 0: none
    double logGuard = 5.960464477539063e-08;  // 2^-24, added before the log
    bool perFeatureNormalise = true;
};

// The FastConformer encoder: depthwise-striding subsampling, then conformer
// blocks with relative-position self-attention.
struct EncoderConfig {
    int featuresIn = 80;
    int layers = 0;
    int modelWidth = 0;
    int heads = 0;
    int feedForwardWidth = 0;  // modelWidth * ff_expansion_factor
    int convKernel = 0;
    int subsamplingFactor = 8;
    int subsamplingChannels = 256;
    bool xscaling = true;   // multiply the subsampled input by sqrt(modelWidth)
    bool useBias = true;    // linear layers and convolutions carry biases
};

// The TDT transducer: an LSTM prediction network and a joint network whose
// outputs are the tokens, the blank and the duration classes.
struct TransducerConfig {
    int vocabularySize = 0;  // tokens without the blank
    int predictionWidth = 0;
    int predictionLayers = 0;
    int jointWidth = 0;
    std::vector<int> durations;  // frames each duration class advances
};

// Sortformer's head: a transformer over the projected encoder output and
// per-speaker sigmoid activities.
struct SortformerConfig {
    int speakers = 4;
    int width = 0;       // transformer hidden size
    int innerWidth = 0;
    int heads = 0;
    int layers = 0;
};

struct ModelConfig {
    enum class Kind { Transducer, Diarizer };
    Kind kind = Kind::Transducer;
    FrontEndConfig frontEnd;
    EncoderConfig encoder;
    TransducerConfig transducer;        // Transducer only
    std::optional<int> ctcClasses;      // the hybrid model's CTC head, classes with blank
    SortformerConfig sortformer;        // Diarizer only
    std::string tokenizerFile;          // member name of the SentencePiece model; empty for the diarizer
};

// Parses a checkpoint's model_config.yaml. Throws EngineError naming `label`
// and the key that is missing or holds something this engine cannot run.
ModelConfig parseModelConfig(const std::string& yaml, const std::string& label);

}  // namespace wendle::parakeet
