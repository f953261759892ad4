#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace wendle::whisper {

// A fork-join pool: parallelFor splits a range over the workers and the
// calling thread and returns when every piece is done. One transcription owns
// one pool, so concurrent transcriptions never wait on each other's work.
class ThreadPool {
public:
    explicit ThreadPool(int threads);  // total threads including the caller; <= 0: all cores
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    int size() const { return int(workers_.size()) + 1; }

    // Calls fn(begin, end) on disjoint pieces covering [0, count), each of
    // at least `grain` items (waking a thread costs more than tiny pieces).
    void parallelFor(std::size_t count, const std::function<void(std::size_t, std::size_t)>& fn, std::size_t grain = 1);
    // Calls fn(index) for every index in [0, count), one task per index,
    // handed out dynamically (for pieces of uneven cost).
    void forEach(std::size_t count, const std::function<void(std::size_t)>& fn);

    static int defaultThreads();

private:
    void workerLoop(std::size_t index);
    void run(std::size_t tasks, const std::function<void(std::size_t)>& task);

    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    const std::function<void(std::size_t)>* task_ = nullptr;
    std::size_t taskCount_ = 0;
    std::size_t nextTask_ = 0;
    std::size_t unfinished_ = 0;
    std::size_t generation_ = 0;
    bool stopping_ = false;
};

}  // namespace wendle::whisper
