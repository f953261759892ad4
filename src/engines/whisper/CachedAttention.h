#pragma once

#include <cstddef>
#include <cstdint>

namespace wendle::whisper {

class ThreadPool;

// Multi-head attention of `rows` query rows (`width` wide) over `keyCount`
// keys and values stored as half floats head by head: head h's row for
// position j is the d = width / heads halves at (h * keyCount + j) * d, so a
// head's keys and values are each one contiguous stream (the decoder's
// cross-attention caches). out = softmax(Q K^T / sqrt(d)) V per head; with
// `causalOffset` >= 0 query row r sees keys up to causalOffset + r only.
// A single query row reads each cached half once; longer query blocks (a
// prompt) expand a head's keys and values to floats for the matrix products.
void cachedAttention(const float* queries, std::size_t rows, const std::uint16_t* keys, const std::uint16_t* values,
                     std::size_t keyCount, std::size_t width, std::size_t heads, long causalOffset, float* out,
                     ThreadPool& pool);

}  // namespace wendle::whisper
