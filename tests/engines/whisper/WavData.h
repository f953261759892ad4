#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace wendle::whisper::test {

// Samples of a 16 kHz mono WAV (16-bit PCM or 32-bit float) as floats in
// [-1, 1]; none with `error` set for anything else.
std::optional<std::vector<float>> parseWav(const std::vector<std::uint8_t>& bytes, std::string& error);

}  // namespace wendle::whisper::test
