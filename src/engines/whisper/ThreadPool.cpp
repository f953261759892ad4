#include "engines/whisper/ThreadPool.h"

#include <immintrin.h>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>

namespace wendle::whisper {

namespace {

using Clock = std::chrono::steady_clock;

// How long an idle worker polls for the next job before it sleeps: the
// serial bits between the products of a decoding step take a few to a few
// tens of microseconds, a futex wake-up about as much.
constexpr auto kWorkerPoll = std::chrono::microseconds(50);
// How long the caller polls for claimed pieces before it sleeps: they are
// about as long as its own, so they are normally done by the time it looks;
// a piece still running after this is on a thread the system has paused,
// and the caller's core is better given to that thread.
constexpr auto kCallerPoll = std::chrono::microseconds(30);
constexpr std::size_t kPiecesPerThread = 4;

// A ticket packs the job's generation (24 bits), its piece count and the
// next piece to claim (20 bits each).
constexpr int kIndexBits = 20;
constexpr std::uint64_t kIndexMask = (std::uint64_t(1) << kIndexBits) - 1;
constexpr std::size_t kMaxTasks = std::size_t(kIndexMask);

std::uint64_t generationOf(std::uint64_t ticket) { return ticket >> (2 * kIndexBits); }
std::size_t countOf(std::uint64_t ticket) { return std::size_t((ticket >> kIndexBits) & kIndexMask); }
std::size_t indexOf(std::uint64_t ticket) { return std::size_t(ticket & kIndexMask); }

static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t)
              && std::atomic<std::uint32_t>::is_always_lock_free);

// Sleeps while `word` holds `expected` (or until woken).
void futexWait(std::atomic<std::uint32_t>& word, std::uint32_t expected)
{
    syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
}

void futexWake(std::atomic<std::uint32_t>& word, int count)
{
    syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
}

// Polls `done` with pauses until it holds or `limit` has passed.
template <typename Done>
bool pollFor(Clock::duration limit, Done done)
{
    const auto deadline = Clock::now() + limit;
    for (;;) {
        for (int i = 0; i < 16; ++i) {
            if (done())
                return true;
            _mm_pause();
        }
        if (Clock::now() >= deadline)
            return done();
    }
}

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
    stopping_.store(true, std::memory_order_seq_cst);
    publish(ticket_.load(std::memory_order_relaxed) + (std::uint64_t(1) << (2 * kIndexBits)), workers_.size());
    futexWake(jobs_, INT_MAX);
    for (auto& w : workers_)
        w.join();
}

std::uint64_t ThreadPool::work(std::uint64_t ticket)
{
    while (indexOf(ticket) < countOf(ticket)) {
        if (!ticket_.compare_exchange_weak(ticket, ticket + 1, std::memory_order_acquire, std::memory_order_acquire))
            continue;  // `ticket` now holds the current value, possibly of a newer job
        (*task_)(indexOf(ticket));
        // The last piece wakes the caller if it went to sleep; the order of
        // the two operations against the caller's pairs them up (either it
        // sees the count at zero or this thread sees it asleep).
        if (unfinished_.fetch_sub(1, std::memory_order_seq_cst) == 1 && callerAsleep_.load(std::memory_order_seq_cst))
            futexWake(unfinished_, 1);
        ticket = ticket_.load(std::memory_order_acquire);
    }
    return ticket;
}

void ThreadPool::publish(std::uint64_t ticket, std::size_t helpers)
{
    ticket_.store(ticket, std::memory_order_seq_cst);
    jobs_.fetch_add(1, std::memory_order_seq_cst);
    // Workers still polling take pieces without a wake-up; sleepers are
    // woken only for the pieces those leave.
    const std::size_t asleep = std::size_t(std::max(sleepers_.load(std::memory_order_seq_cst), 0));
    const std::size_t awake = workers_.size() - std::min(asleep, workers_.size());
    if (asleep > 0 && helpers > awake)
        futexWake(jobs_, int(std::min(asleep, helpers - awake)));
}

void ThreadPool::workerLoop()
{
    // Generation 0 is the empty ticket the pool starts with; a job published
    // before this thread got going is still new to it.
    std::uint64_t seen = 0;
    for (;;) {
        // Checked on every round: work() may have run into the final ticket.
        if (stopping_.load(std::memory_order_acquire))
            return;
        const bool newJob =
            pollFor(kWorkerPoll, [&] { return generationOf(ticket_.load(std::memory_order_acquire)) != seen; });
        if (!newJob) {
            // Announce the sleep before the last look at the ticket: either
            // this thread sees the new job or publish() sees the sleeper, and
            // a job published in between changes jobs_ so the wait returns.
            const std::uint32_t jobs = jobs_.load(std::memory_order_seq_cst);
            sleepers_.fetch_add(1, std::memory_order_seq_cst);
            if (generationOf(ticket_.load(std::memory_order_seq_cst)) == seen
                && !stopping_.load(std::memory_order_seq_cst))
                futexWait(jobs_, jobs);
            sleepers_.fetch_sub(1, std::memory_order_seq_cst);
            continue;
        }
        seen = generationOf(work(ticket_.load(std::memory_order_acquire)));
    }
}

void ThreadPool::waitForPieces()
{
    if (pollFor(kCallerPoll, [&] { return unfinished_.load(std::memory_order_acquire) == 0; }))
        return;
    callerAsleep_.store(true, std::memory_order_seq_cst);
    for (;;) {
        const std::uint32_t left = unfinished_.load(std::memory_order_seq_cst);
        if (left == 0)
            break;
        futexWait(unfinished_, left);
    }
    callerAsleep_.store(false, std::memory_order_relaxed);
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
        unfinished_.store(std::uint32_t(count), std::memory_order_relaxed);
        const std::uint64_t generation = generationOf(ticket_.load(std::memory_order_relaxed)) + 1;
        const std::uint64_t ticket = (generation << (2 * kIndexBits)) | (std::uint64_t(count) << kIndexBits);
        publish(ticket, std::min(workers_.size(), count - 1));
        work(ticket);
        waitForPieces();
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
