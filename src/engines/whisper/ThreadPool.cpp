#include "engines/whisper/ThreadPool.h"

#include <immintrin.h>

#include <algorithm>

namespace wendle::whisper {

namespace {

// Some ten microseconds of polling before an idle worker sleeps: long enough
// to span the serial bits between the products of a decoding step, short
// enough that on a busy machine idle workers give their cores back quickly.
constexpr int kSpinsBeforeSleep = 2000;
// The caller waiting for a claimed piece yields now and then, so that on a
// busy machine it does not keep the thread holding that piece from running.
constexpr int kSpinsBeforeYield = 1000;
constexpr std::size_t kPiecesPerThread = 4;

// A ticket packs the job's generation (24 bits), its piece count and the
// next piece to claim (20 bits each).
constexpr int kIndexBits = 20;
constexpr std::uint64_t kIndexMask = (std::uint64_t(1) << kIndexBits) - 1;
constexpr std::size_t kMaxTasks = std::size_t(kIndexMask);

std::uint64_t generationOf(std::uint64_t ticket) { return ticket >> (2 * kIndexBits); }
std::size_t countOf(std::uint64_t ticket) { return std::size_t((ticket >> kIndexBits) & kIndexMask); }
std::size_t indexOf(std::uint64_t ticket) { return std::size_t(ticket & kIndexMask); }

}  // namespace

int ThreadPool::defaultThreads()
{
    return std::max(1u, std::thread::hardware_concurrency());
}

ThreadPool::ThreadPool(int threads)
{
    const int total = threads > 0 ? threads : defaultThreads();
    for (int i = 1; i < total; ++i)
        workers_.emplace_back([this] { workerLoop(); });
}

ThreadPool::~ThreadPool()
{
    stopping_.store(true, std::memory_order_release);
    publish(ticket_.load(std::memory_order_relaxed) + (std::uint64_t(1) << (2 * kIndexBits)));
    for (auto& w : workers_)
        w.join();
}

std::uint64_t ThreadPool::work(std::uint64_t ticket)
{
    while (indexOf(ticket) < countOf(ticket)) {
        if (!ticket_.compare_exchange_weak(ticket, ticket + 1, std::memory_order_acquire, std::memory_order_acquire))
            continue;  // `ticket` now holds the current value, possibly of a newer job
        (*task_)(indexOf(ticket));
        unfinished_.fetch_sub(1, std::memory_order_release);
        ticket = ticket_.load(std::memory_order_acquire);
    }
    return ticket;
}

void ThreadPool::publish(std::uint64_t ticket)
{
    ticket_.store(ticket, std::memory_order_seq_cst);
    if (sleepers_.load(std::memory_order_seq_cst) > 0) {
        { std::lock_guard lock(sleepMutex_); }
        sleep_.notify_all();
    }
}

void ThreadPool::workerLoop()
{
    std::uint64_t seen = generationOf(ticket_.load(std::memory_order_acquire));
    for (;;) {
        // Checked on every round: work() may have run into the final ticket.
        if (stopping_.load(std::memory_order_acquire))
            return;
        std::uint64_t ticket = ticket_.load(std::memory_order_acquire);
        for (int spin = 0; generationOf(ticket) == seen && spin < kSpinsBeforeSleep; ++spin) {
            _mm_pause();
            ticket = ticket_.load(std::memory_order_acquire);
        }
        if (generationOf(ticket) == seen) {
            // Announce the sleep before the last look at the ticket: either
            // this thread sees the new job or publish() sees the sleeper.
            sleepers_.fetch_add(1, std::memory_order_seq_cst);
            std::unique_lock lock(sleepMutex_);
            sleep_.wait(lock, [&] { return generationOf(ticket_.load(std::memory_order_seq_cst)) != seen; });
            sleepers_.fetch_sub(1, std::memory_order_relaxed);
            continue;
        }
        seen = generationOf(work(ticket));
    }
}

void ThreadPool::run(std::size_t tasks, FunctionRef<void(std::size_t)> task)
{
    if (workers_.empty() || tasks <= 1) {
        for (std::size_t i = 0; i < tasks; ++i)
            task(i);
        return;
    }
    // Very long lists go out in chunks that fit a ticket.
    for (std::size_t first = 0; first < tasks; first += kMaxTasks) {
        const std::size_t count = std::min(kMaxTasks, tasks - first);
        auto shifted = [&](std::size_t i) { task(first + i); };
        const FunctionRef<void(std::size_t)> chunk = shifted;
        task_ = &chunk;
        unfinished_.store(count, std::memory_order_relaxed);
        const std::uint64_t generation = generationOf(ticket_.load(std::memory_order_relaxed)) + 1;
        const std::uint64_t ticket = (generation << (2 * kIndexBits)) | (std::uint64_t(count) << kIndexBits);
        publish(ticket);
        work(ticket);
        for (int spin = 1; unfinished_.load(std::memory_order_acquire) != 0; ++spin) {
            _mm_pause();
            if (spin % kSpinsBeforeYield == 0)
                std::this_thread::yield();
        }
        task_ = nullptr;
    }
}

void ThreadPool::parallelFor(std::size_t count, FunctionRef<void(std::size_t, std::size_t)> fn, std::size_t grain)
{
    const std::size_t pieces =
        std::min<std::size_t>(count / std::max<std::size_t>(grain, 1), kPiecesPerThread * std::size_t(size()));
    if (pieces <= 1 || workers_.empty()) {
        if (count > 0)
            fn(0, count);
        return;
    }
    run(pieces, [&](std::size_t piece) {
        const std::size_t begin = count * piece / pieces;
        const std::size_t end = count * (piece + 1) / pieces;
        if (begin < end)
            fn(begin, end);
    });
}

void ThreadPool::forEach(std::size_t count, FunctionRef<void(std::size_t)> fn)
{
    run(count, fn);
}

}  // namespace wendle::whisper
