#pragma once

#include "engines/whisper/LogMel.h"
#include "engines/whisper/ModelFile.h"

#include <vector>

namespace wendle::whisper {

class ThreadPool;

// Buffers of one window's encoding, kept from window to window.
struct EncoderWorkspace {
    std::vector<float> columns, conv, h, q, k, v, a, up, row;
};

// Runs the audio encoder over the 30 s window of `mel` that starts at frame
// `seek`. Writes audioContext x audioState values, one row per position.
void encodeWindow(const ModelFile& model, const LogMel& mel, int seek, ThreadPool& pool, EncoderWorkspace& work,
                  std::vector<float>& out);

// The same with buffers of its own.
std::vector<float> encodeWindow(const ModelFile& model, const LogMel& mel, int seek, ThreadPool& pool);

}  // namespace wendle::whisper
