#include "transcribe/AudioWork.h"

#include <QtConcurrent/QtConcurrentRun>

namespace AudioWork {

QFuture<AudioFileLoader::Result<std::vector<AudioFileLoader::ChunkBoundary>>> planChunks(QString path)
{
    return QtConcurrent::run([path = std::move(path)] { return AudioFileLoader::computeChunkBoundaries(path); });
}

QFuture<AudioFileLoader::Result<AudioFileLoader::AudioChunk>> loadChunk(QString path,
                                                                        AudioFileLoader::ChunkBoundary boundary)
{
    return QtConcurrent::run([path = std::move(path), boundary] { return AudioFileLoader::loadChunk(path, boundary); });
}

}  // namespace AudioWork
