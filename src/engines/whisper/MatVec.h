#pragma once

#include "engines/whisper/ModelFile.h"

#include <cstddef>
#include <span>

namespace wendle::whisper {

class ThreadPool;

// One product of a group that shares its activations: y[m][j] = W[j] . x[m]
// + bias[j] for every row j of W (bias may be null).
struct MatVecProduct {
    const Tensor* weight = nullptr;
    const float* bias = nullptr;
    float* y = nullptr;
};

// Products of a few activation rows (a decoding step has one) with stored
// weight matrices of one row length. They are bound by memory, so each
// weight row is read once, in its stored type (half floats converted in
// registers, block types by integer dot products against activations
// quantised per block, once for the whole group), by the one thread that
// owns it. The rows of all products go out to the pool in one hand-out (the
// query, key and value projections of a step are one job, not three), and
// only as far as each thread gets enough bytes to pay for waking it.
void matVecs(const float* x, std::size_t rows, std::span<const MatVecProduct> products, ThreadPool& pool);

void matVec(const float* x, std::size_t rows, const Tensor& weight, const float* bias, float* y, ThreadPool& pool);

}  // namespace wendle::whisper
