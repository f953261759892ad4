#pragma once

#include "dictation/AudioFileLoader.h"

#include <QFuture>
#include <QString>

#include <vector>

// The audio loader's blocking reads on the worker pool, for coroutines that
// must not hold the main thread while a file is decoded.
namespace AudioWork {

QFuture<AudioFileLoader::Result<std::vector<AudioFileLoader::ChunkBoundary>>> planChunks(QString path);
QFuture<AudioFileLoader::Result<AudioFileLoader::AudioChunk>> loadChunk(QString path,
                                                                        AudioFileLoader::ChunkBoundary boundary);

}  // namespace AudioWork
