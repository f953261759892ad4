#pragma once

#include "CheckpointWriter.h"

#include <functional>
#include <string>
#include <vector>

namespace wendle::parakeet::test {

// The dimensions of a generated transducer; the defaults make a model small
// enough that the double-precision reference runs in milliseconds.
struct TinyTransducer {
    int melBins = 16;
    int fftSize = 64;
    int windowLength = 40;  // samples: 2.5 ms at 16 kHz keeps the FFT tiny
    int hopLength = 16;
    int modelWidth = 16;
    int heads = 2;
    int layers = 2;
    int feedForwardExpansion = 2;
    int convKernel = 5;
    int subsamplingChannels = 4;
    int subsamplingFactor = 8;
    int predictionWidth = 8;
    int predictionLayers = 2;
    int jointWidth = 12;
    std::vector<int> durations{0, 1, 2, 3, 4};
    bool ctc = false;
    bool useBias = true;
    bool xscaling = true;
    unsigned seed = 7;
};

// model_config.yaml with NeMo's sections and keys for these dimensions;
// `vocabulary` is the tokenizer's size.
std::string transducerConfig(const TinyTransducer& dims, int vocabulary, const std::string& tokenizerMember);
// Random weights under NeMo's tensor names, scaled so activations stay in a
// sane range through every layer; buffers (window, filter bank) as NeMo
// stores them.
StateDictionary transducerWeights(const TinyTransducer& dims, int vocabulary);
// The same tensors handed over one by one, for models too big to hold.
using TensorSink = std::function<void(const std::string& name, StoredTensor&& tensor)>;
void transducerWeights(const TinyTransducer& dims, int vocabulary, const TensorSink& sink);

// A .nemo of the dimensions written without holding the weights in memory
// (for benchmarks of the real shape); `scratch` holds the checkpoint while
// it is packed.
void streamTransducerNemo(const std::string& path, const TinyTransducer& dims, int vocabulary,
                          const std::string& scratch);

// A complete .nemo for the dimensions, written to `path`; `edit` may damage
// the weights first.
void writeTransducerNemo(const std::string& path, const TinyTransducer& dims,
                         const std::function<void(StateDictionary&)>& edit = {});

// Test audio: tone bursts of random pitch and loudness (some silent), each
// `shortest` to `longest` samples, over light noise, so that encoder frames
// differ from each other as in speech.
std::vector<float> toneBursts(double seconds, unsigned seed, int shortest = 320, int longest = 960);

// Sortformer's head over an encoder of TinyTransducer's dimensions.
struct TinySortformer {
    TinyTransducer encoder;
    int speakers = 4;
    int width = 8;
    int innerWidth = 16;
    int heads = 2;
    int layers = 2;
};

std::string sortformerConfig(const TinySortformer& dims);
StateDictionary sortformerWeights(const TinySortformer& dims);
void sortformerWeights(const TinySortformer& dims, const TensorSink& sink);
void writeSortformerNemo(const std::string& path, const TinySortformer& dims);
void streamSortformerNemo(const std::string& path, const TinySortformer& dims, const std::string& scratch);

}  // namespace wendle::parakeet::test
