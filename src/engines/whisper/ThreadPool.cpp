#include "engines/whisper/ThreadPool.h"

#include <algorithm>

namespace wendle::whisper {

int ThreadPool::defaultThreads()
{
    return std::max(1u, std::thread::hardware_concurrency());
}

ThreadPool::ThreadPool(int threads)
{
    const int total = threads > 0 ? threads : defaultThreads();
    for (int i = 1; i < total; ++i)
        workers_.emplace_back([this, i] { workerLoop(std::size_t(i)); });
}

ThreadPool::~ThreadPool()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& w : workers_)
        w.join();
}

void ThreadPool::workerLoop(std::size_t)
{
    std::size_t seen = 0;
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
        if (stopping_)
            return;
        seen = generation_;
        while (nextTask_ < taskCount_) {
            const std::size_t index = nextTask_++;
            const auto* task = task_;
            lock.unlock();
            (*task)(index);
            lock.lock();
            if (--unfinished_ == 0)
                done_.notify_all();
        }
    }
}

void ThreadPool::run(std::size_t tasks, const std::function<void(std::size_t)>& task)
{
    if (tasks == 0)
        return;
    if (workers_.empty() || tasks == 1) {
        for (std::size_t i = 0; i < tasks; ++i)
            task(i);
        return;
    }
    std::unique_lock lock(mutex_);
    task_ = &task;
    taskCount_ = tasks;
    nextTask_ = 0;
    unfinished_ = tasks;
    ++generation_;
    wake_.notify_all();
    while (nextTask_ < taskCount_) {
        const std::size_t index = nextTask_++;
        lock.unlock();
        task(index);
        lock.lock();
        --unfinished_;
    }
    done_.wait(lock, [&] { return unfinished_ == 0; });
    task_ = nullptr;
    taskCount_ = 0;
}

void ThreadPool::parallelFor(std::size_t count, const std::function<void(std::size_t, std::size_t)>& fn,
                             std::size_t grain)
{
    const std::size_t pieces = std::min<std::size_t>(count / std::max<std::size_t>(grain, 1), std::size_t(size()));
    if (pieces <= 1) {
        if (count > 0)
            fn(0, count);
        return;
    }
    if (pieces == 0)
        return;
    run(pieces, [&](std::size_t piece) {
        const std::size_t begin = count * piece / pieces;
        const std::size_t end = count * (piece + 1) / pieces;
        if (begin < end)
            fn(begin, end);
    });
}

void ThreadPool::forEach(std::size_t count, const std::function<void(std::size_t)>& fn)
{
    run(count, fn);
}

}  // namespace wendle::whisper
