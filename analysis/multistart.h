// Several searches of one analysis from different start vectors, run in
// parallel; the best one's outputs are written as a plain run from its
// start vector writes them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "run/fixed_array.h"
#include "run/limits.h"
#include "run/run_state.h"

namespace rps {

using Vector = Fixed1<double, kMaxParams>;

// Start 1 is X as the run state holds it; starts 2..n are drawn around it:
// the mean distance shifted, standard deviations and slopes scaled by random
// factors, the prevalence moved on the logit scale, each item's thresholds
// shifted and kept strictly ascending, every value inside its bounds, held
// parameters as given; each rounded to the 10 decimals of START.RPS.
std::vector<Vector> draw_starts(const RunState& rs, int n, std::uint64_t seed);

// Outcome of one start.
struct StartOutcome {
  int number = 0;
  Vector start;             // the start vector
  bool failed = false;      // stopped by an error (for example undefined at its start)
  bool converged = false;
  double g2 = 0.0;          // final likelihood-ratio chi-square
  int evaluations = 0;
};

// The index of the best outcome: lowest final G², ties to the lower start
// number; failed starts never win unless all failed (then the first).
std::size_t best_outcome(const std::vector<StartOutcome>& outcomes);

// What the search leaves: every start's outcome and the best start's final
// run state (null when every start failed).
struct MultistartResult {
  std::vector<StartOutcome> outcomes;
  std::size_t best = 0;
  std::unique_ptr<RunState> best_state;
};

// The search from n > 1 start vectors drawn with `seed`, on `jobs` threads
// (all cores when 0), for rs prepared by prepare_run: MULTISTART.RPS, then
// the best start's outputs. Returns the exit status of the best start.
int run_multistart(RunState& rs, int n, std::uint64_t seed, int jobs, MultistartResult& result);

// Text of MULTISTART.RPS.
std::string multistart_table(const RunState& rs, const std::vector<StartOutcome>& outcomes,
                             std::size_t best, std::uint64_t seed);

}  // namespace rps
