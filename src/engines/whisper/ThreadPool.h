#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <thread>
#include <type_traits>
#include <vector>

namespace wendle::whisper {

// A non-owning reference to a callable, for work handed to the pool: unlike
// std::function it never allocates, so a decoding step allocates nothing.
template <typename Signature>
class FunctionRef;

template <typename Result, typename... Args>
class FunctionRef<Result(Args...)> {
public:
    template <typename Callable>
        requires(!std::is_same_v<std::remove_cvref_t<Callable>, FunctionRef>)
    FunctionRef(Callable&& callable)  // NOLINT: converts like std::function
        : object_(const_cast<void*>(static_cast<const void*>(&callable)))
        , call_([](void* object, Args... args) -> Result {
            return (*static_cast<std::remove_reference_t<Callable>*>(object))(std::forward<Args>(args)...);
        })
    {
    }
    Result operator()(Args... args) const { return call_(object_, std::forward<Args>(args)...); }

private:
    void* object_;
    Result (*call_)(void*, Args...);
};

// A fork-join pool: parallelFor splits a range over the workers and the
// calling thread and returns when every piece is done. One transcription owns
// one pool, so concurrent transcriptions never wait on each other's work.
//
// A decoding step hands out dozens of jobs of a few microseconds each, often
// on a machine whose cores are busy with other programs. So the hand-off
// must cost far less than the work, and no thread may ever wait on another
// that the system holds back:
// - pieces are claimed with one atomic operation, and the caller waits only
//   for pieces that were claimed, never for a worker that is slow to wake
//   (it then simply does more pieces itself);
// - idle workers poll for a new job for a few tens of microseconds (the gaps
//   inside a step), then sleep on a futex, so that they give their cores
//   back instead of burning the time slices the busy threads need; they
//   stop polling at once when the system preempts them;
// - sleepers are woken one at a time, each by a thread that has just joined
//   the job while pieces were left, so only threads that get a core join;
// - the caller, once its own pieces are done, polls briefly for the claimed
//   rest and then sleeps until the last piece's thread wakes it;
// - when the caller waits long on a piece whose thread the system held back,
//   the pool looks at how many cores the machine's other runnable threads
//   leave free; on a loaded machine jobs then admit only that many threads
//   (the caller at least), so that extra threads cost little instead of
//   stalling steps, and more again as cores come free. A late thread on an
//   idle machine (a slow wake-up, a core the hypervisor took for a moment)
//   takes no threads away.
class ThreadPool {
public:
    // How many cores the runnable threads outside this pool leave free, given
    // how many of its own threads are awake (they count among the runnable).
    using FreeCores = std::function<int(int ownAwake)>;

    // `threads`: total threads including the caller; <= 0: all cores.
    explicit ThreadPool(int threads, FreeCores freeCores = systemFreeCores);
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    int size() const { return int(workers_.size()) + 1; }
    // Threads a job may have now (the caller included).
    int admittedThreads() const { return admitted_.load(std::memory_order_relaxed); }

    // Calls fn(begin, end) on disjoint pieces covering [0, count), each of
    // at least `grain` items (waking a thread costs more than tiny pieces).
    // Pieces shrink as the range is used up: long runs first, then pieces of
    // `grain`, so that a thread the system holds back delays the call by one
    // small piece at most.
    void parallelFor(std::size_t count, FunctionRef<void(std::size_t, std::size_t)> fn, std::size_t grain = 1);
    // Calls fn(index) for every index in [0, count), one task per index,
    // handed out dynamically (for pieces of uneven cost).
    void forEach(std::size_t count, FunctionRef<void(std::size_t)> fn);

    static int defaultThreads();
    // The machine's cores less the runnable threads that are not `ownAwake`
    // (the kernel's count of runnable threads, /proc/loadavg).
    static int systemFreeCores(int ownAwake);

private:
    void workerLoop();
    void run(std::size_t tasks, FunctionRef<void(std::size_t)> task);
    // Runs pieces of the job `ticket` names until none is left to claim (a
    // worker only if the job still admits a thread); returns the last ticket
    // seen.
    std::uint64_t work(std::uint64_t ticket, bool caller);
    // Publishes a job to the workers that are polling; work() wakes sleepers.
    void publish(std::uint64_t ticket);
    // Returns once every claimed piece of the current job is finished;
    // whether the caller had to sleep for them.
    bool waitForPieces();
    // After a stall, and now and then while fewer threads are admitted:
    // admits as many threads as the machine has cores free.
    void adjustAdmission(bool stalled);

    std::vector<std::thread> workers_;
    // The current job. The caller writes task_ and then publishes the job in
    // ticket_: its generation, its piece count and the next piece to claim.
    // A thread reads task_ only after claiming a piece, and the caller waits
    // for every claimed piece before it writes task_ again.
    const FunctionRef<void(std::size_t)>* task_ = nullptr;
    alignas(64) std::atomic<std::uint64_t> ticket_{0};
    // Pieces of the current job not yet finished; the caller sleeps on it.
    alignas(64) std::atomic<std::uint32_t> unfinished_{0};
    std::atomic<bool> callerAsleep_{false};
    // Counts published jobs; idle workers sleep on it.
    alignas(64) std::atomic<std::uint32_t> jobs_{0};
    std::atomic<int> sleepers_{0};
    // Threads that joined the current job (the caller first) and how many
    // may; only the caller changes the latter.
    alignas(64) std::atomic<int> joined_{0};
    std::atomic<int> admitted_{0};
    FreeCores freeCores_;
    std::chrono::steady_clock::time_point lastLook_{};
    std::atomic<bool> stopping_{false};
};

}  // namespace wendle::whisper
