#pragma once

#include <string_view>

namespace wendle::whisper {

// Text bytes divided by the size of their zlib stream at the default level.
// Repetition loops in a transcript compress far better than speech, which is
// what the fallback rule looks for. Empty text gives 0.
float compressionRatio(std::string_view text);

// The size in bytes of the zlib stream (header, deflate data and checksum)
// the ratio divides by.
int zlibSize(std::string_view text);

}  // namespace wendle::whisper
