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

// Outcome of one search: a start screened with a short evaluation budget,
// or the continuation of a screened start to convergence.
struct StartOutcome {
  int number = 0;
  int from = 0;         // a continued search: the number of the screened start it continues
  Vector start;         // the start vector
  Vector end;           // a screened start: where its search stopped, as START.RPS keeps it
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
// ties to the lower start number, and of the same optimum in both
// labellings the one that ends with distribution 2 above (a mean distance
// of at least 0); when none converged, the stopped start of lowest G²;
// failed starts never win unless all failed (then the first).
std::size_t best_outcome(const std::vector<StartOutcome>& outcomes);

// A distinct optimum of the converged searches: their final G² rounded to
// 4 decimals; its lowest G², how many searches reached it, and the index
// of the one that reached that lowest G² (the lower number on ties), whose
// final estimates and start vector stand for the optimum's solution.
struct Optimum {
  double g2 = 0.0;
  int searches = 0;
  std::size_t example = 0;
};
// The distinct optima, by ascending G².
std::vector<Optimum> distinct_optima(const std::vector<StartOutcome>& outcomes);

// What the search leaves: every screened start, every continued search
// (outcomes; the best is one of them) and the best search's final run
// state (null when its run stopped with an error, as it does when every
// start failed).
struct MultistartResult {
  std::vector<StartOutcome> screened;
  int screen_budget = 0;  // evaluations of a screened start at most
  std::vector<StartOutcome> outcomes;
  std::size_t best = 0;
  std::unique_ptr<RunState> best_state;
};

// The search in two stages, for rs prepared by prepare_run: n > 1 start
// vectors (drawn with `seed`) each searched with a short evaluation budget,
// then the most promising of them continued to convergence (or to the
// evaluation limit), on `jobs` threads (all cores when 0); MULTISTART.RPS,
// then the best continued search's outputs. Returns its exit status.
int run_multistart(RunState& rs, int n, std::uint64_t seed, int jobs, MultistartResult& result);

// The evaluation limit of the searches that the search in two stages
// continues and that the bootstrap refits: `max_evaluations` when it is
// given (above 0, from --max-evaluations); otherwise the larger of the
// control file's MAXFN and the design's budget. A plain run keeps MAXFN.
int continuation_limit(const RunState& rs, int max_evaluations);

// The design's budget: enough evaluations for the converging searches of a
// design with this many free parameters (measured with 51 latent levels:
// scripts/budget_study.py, see the README).
int design_budget(const RunState& rs);

// The same two stages in memory, silent, one search after the other on the
// calling thread: the best continued search. A plain search from its start
// vector (with IPREV = 1) repeats the best fit. The bootstrap's replicates
// search so.
StartOutcome best_of_starts(const RunState& rs, int n, std::uint64_t seed);

}  // namespace rps
