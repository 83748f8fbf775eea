/*
 * Picks the vector kernels from a process-wide setting and a processor check.
 */
#include "model/kernels.h"

namespace rps {

namespace {

Kernels chosen_kernels = Kernels::Automatic;

}  // namespace

// Set before prepare_fast_evaluation, which stores kernel pointers; the ogives ask anew each call.
void use_kernels(Kernels k) { chosen_kernels = k; }

bool wide_kernels_available() {
#ifdef RPS_WIDE_KERNELS
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

bool wide_kernels_chosen() {
  return chosen_kernels != Kernels::Baseline && wide_kernels_available();
}

}  // namespace rps
