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

// How the starts ended: converged, stopped at the evaluation limit (a point
// of an unfinished search, not an optimum), or failed (undefined at their
// start).
struct StartCounts {
  int converged = 0, stopped = 0, failed = 0;
};
StartCounts count_starts(const std::vector<StartOutcome>& outcomes);

// The index of the best outcome: the converged start of lowest final G²,
// ties to the lower start number; when none converged, the stopped start of
// lowest G²; failed starts never win unless all failed (then the first).
std::size_t best_outcome(const std::vector<StartOutcome>& outcomes);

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
