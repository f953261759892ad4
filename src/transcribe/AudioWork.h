#pragma once

#include "dictation/AudioFileLoader.h"

#include <QFuture>
#include <QString>

#include <atomic>
#include <chrono>
#include <memory>
#include <vector>

// The audio loader's blocking reads on the worker pool, for coroutines that
// must not hold the main thread while a file is decoded.
namespace AudioWork {

// The file's duration, given up after `limit` or once `stop` is raised.
QFuture<AudioFileLoader::Result<double>> probeDuration(QString path, std::chrono::seconds limit,
                                                       std::shared_ptr<const std::atomic<bool>> stop);
QFuture<AudioFileLoader::Result<std::vector<AudioFileLoader::ChunkBoundary>>> planChunks(QString path);
QFuture<AudioFileLoader::Result<AudioFileLoader::AudioChunk>> loadChunk(QString path,
                                                                        AudioFileLoader::ChunkBoundary boundary);

}  // namespace AudioWork
