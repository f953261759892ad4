#include "engines/whisper/CompressionRatio.h"

#include <zlib.h>

#include <vector>

namespace wendle::whisper {

int zlibSize(std::string_view text)
{
    uLongf size = compressBound(uLong(text.size()));
    thread_local std::vector<Bytef> stream;
    if (stream.size() < size)
        stream.resize(size);
    // compressBound always leaves room, so compress2 can only fail for lack of memory.
    if (compress2(stream.data(), &size, reinterpret_cast<const Bytef*>(text.data()), uLong(text.size()),
                  Z_DEFAULT_COMPRESSION)
        != Z_OK)
        return int(text.size()) + 11;  // a stored block: no compression at all
    return int(size);
}

float compressionRatio(std::string_view text)
{
    if (text.empty())
        return 0.0f;
    return float(text.size()) / float(zlibSize(text));
}

}  // namespace wendle::whisper
