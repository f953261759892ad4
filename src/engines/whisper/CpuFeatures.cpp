/*
 * Chooses the kernel set at run time. The processor's features are probed once into function-local
 * statics, and a relaxed atomic override can lower the choice but never raise it above what the
 * processor runs.
 */
#include "engines/whisper/CpuFeatures.h"

#include <algorithm>
#include <atomic>

namespace wendle::whisper {

namespace {

// No set at all: the processor's own choice.
constexpr int kNotForced = -1;
// Holds int(KernelSet) or kNotForced; only relaxed loads and stores touch it.
std::atomic<int> forced{kNotForced};

bool hasAvx2FmaF16c()
{
    // A static, so the feature checks run once, on the first call, with thread-safe initialisation
    // from the language.
    static const bool yes =
        __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") && __builtin_cpu_supports("f16c");
    return yes;
}

// The block kernels need byte-granular masks (BW), their 256-bit forms (VL)
// and the u8 x s8 dot product (VNNI).
bool hasAvx512Vnni()
{
    static const bool yes = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")
                            && __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vnni");
    return yes;
}

KernelSet bestAvailable()
{
    if (!hasAvx2FmaF16c())
        return KernelSet::Portable;
    // AVX-512 is chosen only on top of AVX2, FMA and F16C, because that set uses the AVX2 kernels
    // for everything else.
    return hasAvx512Vnni() ? KernelSet::Avx512 : KernelSet::Avx2;
}

}  // namespace

KernelSet activeKernels()
{
    const KernelSet best = bestAvailable();
    const int set = forced.load(std::memory_order_relaxed);
    // std::min depends on the enumerators' order Portable < Avx2 < Avx512: forcing Avx512 on an
    // AVX2-only machine gives Avx2.
    return set == kNotForced ? best : std::min(KernelSet(set), best);
}

bool avx2KernelsActive()
{
    return activeKernels() >= KernelSet::Avx2;
}

bool kernelsAvailable(KernelSet set)
{
    return set <= bestAvailable();
}

std::vector<KernelSet> availableKernelSets()
{
    std::vector<KernelSet> sets;
    for (KernelSet set : {KernelSet::Portable, KernelSet::Avx2, KernelSet::Avx512})
        if (kernelsAvailable(set))
            sets.push_back(set);
    return sets;
}

std::string_view kernelSetName(KernelSet set)
{
    switch (set) {
    case KernelSet::Portable: return "portable";
    case KernelSet::Avx2: return "AVX2";
    case KernelSet::Avx512: return "AVX-512";
    }
    // Reached only for a value outside the three enumerators.
    return "?";
}

void forceKernels(std::optional<KernelSet> set)
{
    forced.store(set ? int(*set) : kNotForced, std::memory_order_relaxed);
}

}  // namespace wendle::whisper
