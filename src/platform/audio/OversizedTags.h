#pragma once

#include "platform/audio/MediaInput.h"

#include <vector>

// Finds the tag blocks longer than limits::maxTagBlockBytes that the
// demuxers parse in one go (ID3v2 tags ahead of any stream, FLAC comment
// blocks, also as a Matroska track's private data, Ogg comment packets,
// Matroska tags) and gives the patches that make
// the demuxer read them as empty: an ID3v2 tag's first frame becomes padding,
// a FLAC comment block becomes padding, an Ogg comment packet (Vorbis, Opus,
// FLAC, Speex, Theora) lists no comments, with its pages' checksums made
// anew, and a Matroska tags element takes an identifier readers skip.
// Blocks within the limit give no patches. Reads headers, and Ogg pages to
// follow their packets; leaves the input's position anywhere.
namespace audio {

std::vector<BytePatch> oversizedTagPatches(MediaInput& input);

}  // namespace audio
