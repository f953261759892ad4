#pragma once

#include "engines/whisper/ModelFile.h"

#include <cstddef>

namespace wendle::whisper {

class ThreadPool;

// Products of a few activation rows (a decoding step has one) with a stored
// weight matrix: y[m][j] = W[j] . x[m] + bias[j]. They are bound by memory,
// so each weight row is read once, in its stored type (half floats converted
// in registers, block types by integer dot products against activations
// quantised per block), by the one thread that owns it. Rows are split over
// the pool only as far as each thread gets enough bytes to pay for waking it.
void matVec(const float* x, std::size_t rows, const Tensor& weight, const float* bias, float* y, ThreadPool& pool);

}  // namespace wendle::whisper
