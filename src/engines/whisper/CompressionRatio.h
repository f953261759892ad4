#pragma once

#include <string_view>

namespace wendle::whisper {

// Text bytes divided by the size of their zlib stream. Repetition loops in a
// transcript compress far better than speech, which is what the fallback
// rule looks for. The stream size is that of a deflate block with the fixed
// Huffman codes over a greedy LZ77 parse (32 KiB window, matches of 3 to 258
// bytes), plus zlib's header and checksum; for transcript-sized texts this is
// close to what a zlib library produces. Empty text gives 0.
float compressionRatio(std::string_view text);

// The compressed size in bytes that the ratio uses.
int estimatedZlibSize(std::string_view text);

}  // namespace wendle::whisper
