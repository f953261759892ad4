#pragma once

#include "ModelWriter.h"

#include "engines/whisper/ModelFile.h"

#include <cstdint>
#include <string>
#include <vector>

namespace wendle::whisper::test {

// Writes a complete model file of the true layout with random weights and
// returns its path (inside `folder`, named `fileName`).
std::string writeTestModel(const TestModelRecipe& recipe, const std::string& folder,
                           const std::string& fileName = "ggml-test.bin");

// The bytes of a vocabulary file from the test data (header, filters, words).
std::vector<std::uint8_t> readTestdata(const std::string& relative);

// 16-bit PCM WAV from the test data as floats in [-1, 1].
std::vector<float> readWavSamples(const std::string& relative);

// A folder of its own below the test's scratch folder.
std::string freshFolder(const std::string& name);

// The tensors of one half of `model`, their bytes, and how many of the
// model's mapped pages this process holds.
std::vector<const Tensor*> tensorsOf(const ModelFile& model, ModelHalf half);
std::size_t halfBytes(const ModelFile& model, ModelHalf half);
std::size_t residentModelBytes(const ModelFile& model);

}  // namespace wendle::whisper::test
