// Which vector kernels the fast evaluation takes: those of the x86-64
// baseline (SSE2, two doubles a register) or those compiled for 256-bit
// registers (AVX2, four doubles), chosen at run time where the processor
// has them. Neither uses fused multiply-adds, so the same operations in the
// same order give the same bits on both; the tests compare both paths with
// the plain evaluation.
#pragma once

// The wide kernels are compiled where the compiler can target AVX2 for a
// part of a file.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#define RPS_WIDE_KERNELS 1
#endif

namespace rps {

enum class Kernels { Automatic, Baseline };
// Automatic: the wide kernels where the processor has them; Baseline: the
// baseline's everywhere (for the tests and the benchmark).
void use_kernels(Kernels k);
// Whether this build and processor have the wide kernels.
bool wide_kernels_available();
// Whether the fast evaluation takes them now.
bool wide_kernels_chosen();

}  // namespace rps
