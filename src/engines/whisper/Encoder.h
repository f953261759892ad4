#pragma once

#include "engines/whisper/LogMel.h"
#include "engines/whisper/ModelFile.h"

#include <vector>

namespace wendle::whisper {

class ThreadPool;

// Runs the audio encoder over the 30 s window of `mel` that starts at frame
// `seek`. Returns audioContext x audioState values, one row per position.
std::vector<float> encodeWindow(const ModelFile& model, const LogMel& mel, int seek, ThreadPool& pool);

}  // namespace wendle::whisper
