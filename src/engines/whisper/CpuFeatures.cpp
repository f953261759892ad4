#include "engines/whisper/CpuFeatures.h"

#include <atomic>

namespace wendle::whisper {

namespace {

std::atomic<bool> forcedPortable{false};

bool hasAvx2FmaF16c()
{
    static const bool yes =
        __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") && __builtin_cpu_supports("f16c");
    return yes;
}

}  // namespace

KernelSet activeKernels()
{
    if (forcedPortable.load(std::memory_order_relaxed) || !hasAvx2FmaF16c())
        return KernelSet::Portable;
    return KernelSet::Avx2;
}

bool hasAvx512()
{
    static const bool yes = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
    return yes;
}

void forcePortableKernels(bool portable)
{
    forcedPortable.store(portable, std::memory_order_relaxed);
}

}  // namespace wendle::whisper
