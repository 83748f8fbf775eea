// Several searches of one analysis from different start vectors, run in
// parallel; the best one's outputs are written as a plain run from its
// start vector writes them.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "run/fixed_array.h"
#include "run/limits.h"
#include "run/run_state.h"

namespace rps {

using Vector = Fixed1<double, kMaxParams>;

// Outcome of one start.
struct StartOutcome {
  int number = 0;
  Vector start;         // the start vector
  bool failed = false;  // stopped by an error (for example undefined at its start)
  bool converged = false;
  double g2 = 0.0;  // final likelihood-ratio chi-square
  int evaluations = 0;
};

// What the search leaves: every start's outcome and the best start's final
// run state (null when the best start's run stopped with an error, as it
// does when every start failed).
struct MultistartResult {
  std::vector<StartOutcome> outcomes;
  std::size_t best = 0;
  std::unique_ptr<RunState> best_state;
};

// The search from n > 1 start vectors drawn with `seed`, on `jobs` threads
// (all cores when 0), for rs prepared by prepare_run: MULTISTART.RPS, then
// the best start's outputs. Returns the exit status of the best start.
int run_multistart(RunState& rs, int n, std::uint64_t seed, int jobs, MultistartResult& result);

}  // namespace rps
