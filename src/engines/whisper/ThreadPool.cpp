#include "engines/whisper/ThreadPool.h"

#include <immintrin.h>
#include <fcntl.h>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <utility>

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
// A job stalled when the caller, done with its own pieces, waited longer
// than both this and its own share for a piece another thread held: that
// thread was held back. The pool then asks how loaded the machine is, and
// while it admits fewer threads than it has, asks again this often.
constexpr auto kStallFloor = std::chrono::microseconds(1000);
constexpr auto kLoadLookInterval = std::chrono::milliseconds(20);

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

// A gap this long between two looks at the clock while polling means the
// system took the core away: it has more runnable threads than cores, and
// polling on only takes time from the threads that hold the work.
constexpr auto kPreempted = std::chrono::microseconds(20);

// Polls `done` with pauses until it holds, `limit` has passed or the thread
// was preempted.
template <typename Done>
bool pollFor(Clock::duration limit, Done done)
{
    auto last = Clock::now();
    const auto deadline = last + limit;
    for (;;) {
        for (int i = 0; i < 16; ++i) {
            if (done())
                return true;
            _mm_pause();
        }
        const auto now = Clock::now();
        if (now >= deadline || now - last > kPreempted)
            return done();
        last = now;
    }
}

}  // namespace

int ThreadPool::defaultThreads()
{
    return std::max(1u, std::thread::hardware_concurrency());
}

int ThreadPool::systemFreeCores(int ownAwake)
{
    const int cores = defaultThreads();
    // "0.52 0.58 0.59 3/1234 5678": the fourth field counts the runnable
    // threads now, the reader among them.
    const int fd = ::open("/proc/loadavg", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return cores;
    char text[128];
    const ssize_t length = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (length <= 0)
        return cores;
    text[length] = '\0';
    double loads[3];
    int runnable = 0;
    if (std::sscanf(text, "%lf %lf %lf %d/", &loads[0], &loads[1], &loads[2], &runnable) != 4)
        return cores;
    return cores - std::max(0, runnable - ownAwake);
}

ThreadPool::ThreadPool(int threads, FreeCores freeCores)
    : freeCores_(std::move(freeCores))
{
    const int total = threads > 0 ? threads : defaultThreads();
    admitted_.store(total, std::memory_order_relaxed);
    for (int i = 1; i < total; ++i)
        workers_.emplace_back([this] { workerLoop(); });
}

ThreadPool::~ThreadPool()
{
    stopping_.store(true, std::memory_order_seq_cst);
    publish(ticket_.load(std::memory_order_relaxed) + (std::uint64_t(1) << (2 * kIndexBits)));
    futexWake(jobs_, INT_MAX);
    for (auto& w : workers_)
        w.join();
}

std::uint64_t ThreadPool::work(std::uint64_t ticket, bool caller)
{
    if (!caller && indexOf(ticket) < countOf(ticket)
        && joined_.fetch_add(1, std::memory_order_relaxed) >= admitted_.load(std::memory_order_relaxed))
        return ticket;  // the job has all the threads it may have
    bool first = true;
    std::uint32_t done = 0;
    while (indexOf(ticket) < countOf(ticket)) {
        if (!ticket_.compare_exchange_weak(ticket, ticket + 1, std::memory_order_acquire, std::memory_order_acquire))
            continue;  // `ticket` now holds the current value, possibly of a newer job
        // Sleepers are woken one by one, each by a thread that has just
        // joined the job while pieces were left: only as many threads as
        // really get a core join in, and a job is never held up by waking
        // threads that the system cannot run.
        if (first && indexOf(ticket) + 1 < countOf(ticket)
            && joined_.load(std::memory_order_relaxed) < admitted_.load(std::memory_order_relaxed)
            && sleepers_.load(std::memory_order_seq_cst) > 0)
            futexWake(jobs_, 1);
        first = false;
        (*task_)(indexOf(ticket));
        ++done;
        ticket = ticket_.load(std::memory_order_acquire);
    }
    // The pieces done are counted off once, when none is left to claim:
    // every count is a cache line taken from the other threads. No newer job
    // can have been claimed from meanwhile, since the caller publishes one
    // only after every piece of this one is counted off. The last count
    // wakes the caller if it went to sleep; the order of the two operations
    // against the caller's pairs them up (either it sees the count at zero
    // or this thread sees it asleep).
    if (done > 0 && unfinished_.fetch_sub(done, std::memory_order_seq_cst) == done
        && callerAsleep_.load(std::memory_order_seq_cst))
        futexWake(unfinished_, 1);
    return ticket;
}

void ThreadPool::publish(std::uint64_t ticket)
{
    ticket_.store(ticket, std::memory_order_seq_cst);
    jobs_.fetch_add(1, std::memory_order_seq_cst);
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
        seen = generationOf(work(ticket_.load(std::memory_order_acquire), false));
    }
}

bool ThreadPool::waitForPieces()
{
    if (pollFor(kCallerPoll, [&] { return unfinished_.load(std::memory_order_acquire) == 0; }))
        return false;
    callerAsleep_.store(true, std::memory_order_seq_cst);
    for (;;) {
        const std::uint32_t left = unfinished_.load(std::memory_order_seq_cst);
        if (left == 0)
            break;
        futexWait(unfinished_, left);
    }
    callerAsleep_.store(false, std::memory_order_relaxed);
    return true;
}

void ThreadPool::adjustAdmission(bool stalled)
{
    const int admitted = admitted_.load(std::memory_order_relaxed);
    if (!stalled && admitted == size())
        return;
    const auto now = Clock::now();
    if (!stalled && now - lastLook_ < kLoadLookInterval)
        return;
    lastLook_ = now;
    const int awake = size() - sleepers_.load(std::memory_order_relaxed);
    const int free = std::clamp(freeCores_(awake), 1, size());
    // A stall on a machine with cores to spare was no sign of load.
    if (stalled && free >= admitted)
        return;
    admitted_.store(free, std::memory_order_relaxed);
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
        joined_.store(1, std::memory_order_relaxed);  // the caller; published with the ticket
        const auto started = Clock::now();
        publish(ticket);
        work(ticket, true);
        const auto ownDone = Clock::now();
        const bool slept = waitForPieces();
        const auto waited = Clock::now() - ownDone;
        adjustAdmission(slept && waited > std::max<Clock::duration>(kStallFloor, ownDone - started));
        task_ = nullptr;
    }
}

namespace {

// Pieces of [0, count) for `threads` threads: each of the first takes a
// share of what is left (half of an even split of it), so the early pieces
// are long runs that a thread reads straight through, and later ones shrink
// down to `least` items, so that the threads finish together; a thread that
// starts late or is held back finds only short pieces left.
class GuidedSplit {
public:
    GuidedSplit(std::size_t count, std::size_t threads, std::size_t least)
        : total_(count), least_(least), keep_(1.0 - 1.0 / (2.0 * double(threads)))
    {
        // Shrinking pieces while a share of what is left is at least `least`.
        const double share = double(count) / (2.0 * double(threads));
        if (share >= double(least))
            shrinking_ = std::size_t(std::floor(std::log(double(least) / share) / std::log(keep_))) + 1;
        tail_ = start(shrinking_);
        pieces_ = shrinking_ + (total_ - tail_ + least_ - 1) / least_;
    }
    std::size_t pieces() const { return pieces_; }
    // Where piece `i` begins; piece i ends where i + 1 begins.
    std::size_t start(std::size_t i) const
    {
        if (i <= shrinking_)
            return total_ - std::min(total_, std::size_t(std::llround(double(total_) * std::pow(keep_, double(i)))));
        return std::min(total_, tail_ + (i - shrinking_) * least_);
    }

private:
    std::size_t total_, least_;
    double keep_;
    std::size_t shrinking_ = 0, tail_ = 0, pieces_ = 0;
};

}  // namespace

void ThreadPool::parallelFor(std::size_t count, FunctionRef<void(std::size_t, std::size_t)> fn, std::size_t grain)
{
    const std::size_t least = std::max<std::size_t>(grain, 1);
    if (count <= least || workers_.empty()) {
        if (count > 0)
            fn(0, count);
        return;
    }
    const GuidedSplit split(count, std::size_t(size()), least);
    run(split.pieces(), [&](std::size_t piece) {
        const std::size_t begin = split.start(piece), end = split.start(piece + 1);
        if (begin < end)
            fn(begin, end);
    });
}

void ThreadPool::forEach(std::size_t count, FunctionRef<void(std::size_t)> fn)
{
    run(count, fn);
}

}  // namespace wendle::whisper
