#pragma once

namespace wendle::whisper {

// Which hand-written kernels the products and element-wise loops use. The
// processor is asked once at run time; a build runs anywhere, and machines
// without AVX2, FMA and F16C take the portable C++ loops.
enum class KernelSet { Portable, Avx2 };

KernelSet activeKernels();

// Whether the processor also has AVX-512 (reported, not required).
bool hasAvx512();

// Makes every later call use the portable kernels even where AVX2 is
// present (or lifts that again), so both paths can be compared on one
// machine. Not meant to be flipped while products run.
void forcePortableKernels(bool portable);

}  // namespace wendle::whisper
