#pragma once

#include "engines/whisper/ModelFile.h"
#include "engines/whisper/PageBuffer.h"

#include <cstddef>

namespace wendle::whisper {

class ThreadPool;

// Y[m][n] = sum_k X[m][k] * W[n][k] + bias[n] for a weight matrix stored in
// any tensor type (rows of length K). Stored blocks are expanded into floats
// a tile at a time, right before the product that uses them.
void linear(const float* x, std::size_t rows, const Tensor& weight, const Tensor* bias, float* y, ThreadPool& pool);

// What a product does with its destination rows: overwrite them, overwrite
// them with the GELU of the result, or add the result to what they hold.
enum class Epilogue { Store, Gelu, Accumulate };

// A float matrix of `rows` rows, `stride` values apart.
struct FloatRows {
    const float* data;
    std::size_t rows, stride;
};

// Y[m][j] = epilogue(sum_k X[m][k] * W[j][k] + bias[j]) for float weights W
// of `width` rows (one per output column) and a row length that matches X.
// Used where every weight meets many rows (the encoder): the pool splits the
// rows and the weights into a few large tiles, and the bias and GELU run on
// each tile while it is still in the core's cache. `bias` may be null.
void product(FloatRows x, const float* w, std::size_t width, std::size_t length, const float* bias, float* y,
             std::size_t yStride, Epilogue epilogue, ThreadPool& pool);

// A weight matrix as floats: the stored rows themselves for f32, else
// expanded (split over the pool) into `store` from float `offset` on. Grows
// `store` if it is too small, which may move what it held.
const float* floatWeights(const Tensor& w, PageBuffer& store, std::size_t offset, ThreadPool& pool);

// Row-wise layer normalisation (eps 1e-5) with weight and bias, in place.
void layerNorm(float* x, std::size_t rows, std::size_t width, const LayerNormWeights& norm);

// The same from `from` into `to` (rows `width` apart in both), the rows
// split over the pool.
void layerNorm(const float* from, float* to, std::size_t rows, std::size_t width, const LayerNormWeights& norm,
               ThreadPool& pool);

// The exact (erf) GELU, in place.
void gelu(float* x, std::size_t count);

// Row-wise softmax over `width` values, in place.
void softmaxRows(float* x, std::size_t rows, std::size_t width, std::size_t stride);

// The unnormalised softmax of one row in place: each value becomes
// exp(value - peak), peak being the largest; returns the peak and the sum
// of the results (what combines softmaxes taken over parts of a row).
struct ExpSum {
    float peak, sum;
};
ExpSum expShifted(float* v, std::size_t width);

// Multiplies `count` values by `factor` in place (normalises what expShifted
// left).
void scaleValues(float* v, std::size_t count, float factor);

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
