#pragma once

#include "engines/whisper/TensorType.h"

#include <cstdint>
#include <string>
#include <vector>

namespace wendle::whisper::test {

// Shape and storage of a generated model. The vocabulary, mel filters and the
// context lengths come from a real vocabulary file; widths and depths are
// small so that the plain reference runs in a moment.
struct TestModelRecipe {
    std::string vocabFile = "whisper/vocab-ggml-tiny.en.bin";  // under the test data folder
    int state = 32;
    int heads = 2;
    int audioLayers = 1;
    int textLayers = 1;
    TensorType matrixType = TensorType::F32;  // attention, MLP and token embedding
    std::uint32_t seed = 1;
    float weightScale = 1.0f;  // multiplies the random matrices
};

// Writes a complete model file of the true layout with random weights to
// `path`, around the header, filters and words of `vocabulary` (the bytes of
// a vocabulary file).
void writeModelFile(const TestModelRecipe& recipe, const std::vector<std::uint8_t>& vocabulary, const std::string& path);

}  // namespace wendle::whisper::test
