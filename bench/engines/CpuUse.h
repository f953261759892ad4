#pragma once

#include <time.h>

#include <algorithm>
#include <chrono>
#include <utility>

namespace wendle::bench {

// A stretch of work's wall time and the process's CPU use over it: 100 % is
// one core busy throughout, so n threads kept busy show n × 100 %, and
// threads that wait or sleep show less.
struct Measured {
    double seconds = 0;
    double cpuPercent = 0;
};

inline double processCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Times a call; `fn` returns nothing.
template <typename Fn>
Measured measure(Fn&& fn)
{
    const double cpu = processCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    std::forward<Fn>(fn)();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return {seconds, seconds > 0 ? 100.0 * (processCpuSeconds() - cpu) / seconds : 0.0};
}

// The fastest of `runs` measurements `timed` returns: other programs on the
// machine only ever slow a run down, so the best is the figure that compares.
template <typename Timed>
Measured fastestOf(int runs, Timed&& timed)
{
    Measured best{1e300, 0};
    for (int i = 0; i < runs; ++i) {
        const Measured m = timed();
        if (m.seconds < best.seconds)
            best = m;
    }
    return best;
}

}  // namespace wendle::bench
