// Several searches of one analysis from different start vectors, run in
// parallel; the best one's outputs are written as a plain run from its
// start vector writes them. The table of the searches, MULTISTART.RPS, is
// written by the results (results/multistart_table.h) between the two.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analysis/start_design.h"
#include "driver/driver.h"
#include "run/fixed_array.h"
#include "run/limits.h"
#include "run/options.h"
#include "run/run_state.h"

namespace rps {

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
  // A continued search that converged: the expected frequencies of the
  // cells held (EXPF(1..NPAT)) at its end, which tell the fitted tables of
  // two optima apart; empty otherwise (the screened starts keep none).
  std::vector<double> expected;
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

// A distinct optimum of the converged searches: one fitted table. Two
// searches reach the same optimum when their final G² agree within
// kSameG2 and their expected frequencies within kSameExpected in every
// cell: the two labellings of one mixture (the classes exchanged), or a
// nearly empty class placed differently, fit the same table. The searches
// are taken by ascending G² (ties to the lower number), each joining the
// first optimum whose lowest search it agrees with. An optimum has the G²
// of the search that stands for it, how many searches reached it, and that
// search's index: the best outcome for the optimum that holds it (its
// labelling is the run's), otherwise the optimum's lowest search labelled
// as the best outcome is (the sign of its mean distance), or its lowest
// when none is; its final estimates and start vector are the optimum's
// solution.
constexpr double kSameG2 = 0.001;
constexpr double kSameExpected = 0.01;
struct Optimum {
  double g2 = 0.0;
  int searches = 0;
  std::size_t example = 0;
};
// The distinct optima, by ascending G².
std::vector<Optimum> distinct_optima(const std::vector<StartOutcome>& outcomes);
// How many converged searches reached the optimum that outcomes[best]
// belongs to (0 when that search did not converge).
int searches_at_best(const std::vector<StartOutcome>& outcomes, std::size_t best);

// The solutions of the distinct optima other than the one outcomes[best]
// belongs to, by ascending G²: the final estimates of the search that
// stands for each (as START.RPS keeps them). The bootstrap refits each
// replicate from these besides the estimates, so that a replicate whose own
// best optimum lies in another basin of the data's likelihood reaches it.
std::vector<Vector> other_optima(const std::vector<StartOutcome>& outcomes, std::size_t best);

// What the folder held before the run: the text of START.RPS (none when
// there was no such file, or it could not be read), which a run whose
// control file has IPREV other than 1 rewrites with its start values
// before the search, and MAXFN as line 2 of the control file gives it
// (--max-evaluations may replace it in the run state).
struct FolderBefore {
  std::optional<std::string> start_file;
  int maxfn = 0;
};
// START.RPS's text in `dir`, read before the run rewrites it.
std::optional<std::string> saved_start_text(const std::filesystem::path& dir);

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
  // The screened start from START.RPS: the values the folder held (with
  // IPREV = 1, the control file's start, 1); 0 when START.RPS gave none.
  int previous_start = 0;
  std::uint64_t seed = 0;  // the seed of the drawn starts
  int threads = 1;         // threads the screening used
  int continued = 0;       // searches continued (0 when every start failed)
  // What became of START.RPS as a start (its line in MULTISTART.RPS: the
  // start's number, what it is), and what the best search leaves there
  // (empty when it did not converge).
  std::string previous;
  std::string after;
};

// The search in two stages, for rs prepared by prepare_run: n > 1 start
// vectors (drawn with `seed`) each searched with a short evaluation budget,
// then the most promising of them continued to convergence (or to the
// evaluation limit), on `jobs` threads (all cores when 0). The values
// START.RPS held before the run, when they fit the design, are one more
// start (with its twin), which always continues, as the control file's
// start does when it came from START.RPS (IPREV = 1): so a second run in
// the folder never ends worse than the first. Writes no file; fills every
// field of `result` but best_state.
void search_multistart(RunState& rs, const SearchSettings& search, const FolderBefore& before,
                       MultistartResult& result);

// The best continued search of `result` once more, now with its outputs
// (OUTPUT.RPS, START.RPS, step.out), as a plain run from its start vector
// writes them, and the summary on rs.notes; result.best_state is its final
// run state. Returns the exit status. MULTISTART.RPS is written before it,
// so that the table stands complete before the run's files are replaced.
// `fitted`, when given, is called with the repeated search's fitted state
// before its files are written (as RPSE calls it).
int refit_best(RunState& rs, MultistartResult& result, const AfterFit& fitted = {});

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
// vector (with IPREV = 1) repeats the best fit. Each of `continued` is one
// more search to convergence from that vector, not screened (n = 0: only
// those; failed when there are none). The bootstrap's replicates search
// so, with the estimate and the other optima of the data's search
// continued.
StartOutcome best_of_starts(const RunState& rs, int n, std::uint64_t seed,
                            const std::vector<Vector>& continued = {});

}  // namespace rps
