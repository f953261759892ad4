#pragma once

#include "engines/whisper/ModelFile.h"

#include <cstddef>

namespace wendle::whisper {

class ThreadPool;

// Y[m][n] = sum_k X[m][k] * W[n][k] + bias[n] for a weight matrix stored in
// any tensor type (rows of length K). Stored blocks are expanded into floats
// a tile at a time, right before the product that uses them.
void linear(const float* x, std::size_t rows, const Tensor& weight, const Tensor* bias, float* y, ThreadPool& pool);

// Row-wise layer normalisation (eps 1e-5) with weight and bias, in place.
void layerNorm(float* x, std::size_t rows, std::size_t width, const LayerNormWeights& norm);

// The exact (erf) GELU, in place.
void gelu(float* x, std::size_t count);

// Row-wise softmax over `width` values, in place.
void softmaxRows(float* x, std::size_t rows, std::size_t width, std::size_t stride);

// Multi-head attention of `queries` (rows x width) over `keyCount` keys and
// values (width wide, row stride `kvStride`): out = softmax(Q K^T / sqrt(d)) V
// per head. With `causalOffset` >= 0 query row r sees keys up to
// causalOffset + r only.
void attention(const float* queries, std::size_t rows, const float* keys, const float* values, std::size_t keyCount,
               std::size_t kvStride, std::size_t width, std::size_t heads, long causalOffset, float* out,
               ThreadPool& pool);

// Makes OpenBLAS run each call on the calling thread: parallelism comes from
// our own pool, and concurrent transcriptions must not share BLAS threads.
void useSingleThreadedBlas();

}  // namespace wendle::whisper
