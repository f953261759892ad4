#pragma once

#include "engines/whisper/Arena.h"
#include "engines/whisper/LogMel.h"
#include "engines/whisper/ModelFile.h"
#include "engines/whisper/PageBuffer.h"

#include <vector>

namespace wendle::whisper {

class ThreadPool;

// The working memory of one window's encoding. Its pages can be handed
// back between windows, while the decoder needs the memory.
struct EncoderWorkspace {
    Arena arena;         // the spectrogram rows and the activations
    PageBuffer weights;  // weights as floats, in the form the products take
    void release();
};

// Runs the audio encoder over the 30 s window of `mel` that starts at frame
// `seek`. Writes audioContext x audioState values, one row per position.
void encodeWindow(const ModelFile& model, const LogMel& mel, int seek, ThreadPool& pool, EncoderWorkspace& work,
                  std::vector<float>& out);

// The same with buffers of its own.
std::vector<float> encodeWindow(const ModelFile& model, const LogMel& mel, int seek, ThreadPool& pool);

}  // namespace wendle::whisper
