#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace wendle::whisper {

// Which hand-written kernels the products and element-wise loops use. The
// processor is asked once at run time; a build runs anywhere, and machines
// without AVX2, FMA and F16C take the portable C++ loops. Each set builds on
// the one before: the AVX-512 set has its own block-type products and uses
// the AVX2 kernels for everything else.
enum class KernelSet { Portable, Avx2, Avx512 };

KernelSet activeKernels();

// Whether the active set includes the AVX2 kernels, the one test of every
// place that has an AVX2 loop.
bool avx2KernelsActive();

// Whether this processor can run `set`.
bool kernelsAvailable(KernelSet set);

// Every set this processor can run, portable first.
std::vector<KernelSet> availableKernelSets();

std::string_view kernelSetName(KernelSet set);

// Makes every later call use `set` rather than the set chosen for this
// processor (a set it cannot run is never used: the best one below takes
// its place), or with nullopt lifts that again, so that the paths can be
// compared on one machine. Not meant to be flipped while products run.
void forceKernels(std::optional<KernelSet> set);

}  // namespace wendle::whisper
