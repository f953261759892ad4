#pragma once

#include "engines/parakeet/TensorRecord.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace wendle::parakeet {

// Reads the pickled state dictionary of a PyTorch checkpoint (data.pkl) into
// tensor records. A pickle is a program; this reader runs none of it. It
// knows the opcodes that a saved state dictionary uses and the five globals
// it names (the ordered dictionary, the tensor and parameter rebuilders and
// the storage types) and interprets them as data. Any other opcode or
// global, a malformed stream or a dictionary entry that is not a tensor is
// refused with an error naming `label` and, where known, the tensor.
std::vector<TensorRecord> readStateDictionary(std::span<const std::uint8_t> pickle, const std::string& label);

}  // namespace wendle::parakeet
