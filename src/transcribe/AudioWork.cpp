/*
 * Wraps the audio loader's blocking calls in QtConcurrent::run, so each one returns a QFuture that
 * a coroutine can await. The arguments are moved into the task, so the caller's copies may go.
 */
#include "transcribe/AudioWork.h"

#include <QtConcurrent/QtConcurrentRun>

namespace AudioWork {

QFuture<AudioFileLoader::Result<double>> probeDuration(QString path, std::chrono::seconds limit,
                                                       std::shared_ptr<const std::atomic<bool>> stop)
{
    const audio::DecodeBounds bounds{std::chrono::steady_clock::now() + limit, stop.get()};
    // The lambda holds `stop`, so the flag that `bounds` points at stays alive until the probe
    // ends, even after every caller has let go of it.
    return QtConcurrent::run([path = std::move(path), bounds, stop = std::move(stop)] {
        return AudioFileLoader::fileDuration(path, bounds);
    });
}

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
