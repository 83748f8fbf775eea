// A fast evaluation of the objective that gives the same bits as OBJFUN.
//
// Every value is formed by the same operations in the same order as in the
// plain evaluation; what changes is how much is recomputed:
// - the weights only when a distribution parameter (1 to 4) changed, and an
//   item's category probabilities only when its slope or thresholds changed
//   since the previous call (the minimizer mostly moves one coordinate);
// - the products over items, (((W * P1) * P2) * ...), once per prefix of
//   response levels shared by several patterns (a prefix tree over the
//   patterns of the table), and from the first changed item on only;
// - the products over latent levels as contiguous vector operations, and
//   the sums over latent levels of several patterns interleaved.
// Nothing is allocated during a call.
#pragma once

#include <array>
#include <cstdint>

#include "run/limits.h"
#include "run/run_state.h"

namespace rps {

constexpr int kMaxNodes = kMaxItems * kMaxCells;  // prefixes of at most 256 patterns

struct EvalCache {
  bool valid = false;                              // holds the results of an earlier call
  std::array<std::uint64_t, kMaxParams + 1> xbits{};  // X of that call, bit for bit
  // Prefix tree: node 0 is the empty prefix; the nodes of depth k (the
  // prefixes of items 1..k) are begin[k] .. begin[k+1]-1.
  std::array<int, kMaxItems + 2> begin{};
  std::array<int, kMaxNodes + 1> parent{};
  std::array<int, kMaxNodes + 1> level{};
  std::array<int, kMaxCells + 1> leaf{};           // node of pattern N
  // Product of the weight and the items' probabilities of each prefix, per
  // latent level: value[node * kMaxLatent + (L - 1)].
  std::array<double, (kMaxNodes + 1) * kMaxLatent> value{};
};

// Builds the prefix tree of the patterns in IPAT (after INIT) and empties
// the memory; the driver then points rs.eval_cache at it.
void prepare_fast_evaluation(const RunState& rs, EvalCache& cache);

// The objective, as OBJFUN, through rs.eval_cache.
void objfun_fast(RunState& rs);

// Forgets the remembered results (after any other change of the model
// quantities in the run state).
void forget_fast_results(RunState& rs);

}  // namespace rps
