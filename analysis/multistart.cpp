#include "analysis/multistart.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "analysis/parallel.h"
#include "analysis/run_copy.h"
#include "analysis/start_design.h"
#include "data/startv.h"
#include "driver/driver.h"
#include "estimation/stepit.h"
#include "model/parameter_layout.h"
#include "run/fields.h"
#include "run/file_names.h"
#include "run/files.h"
#include "run/run_end.h"

namespace rps {

namespace {

bool held(const RunState& rs, int P) { return parameter_listed_as_held(rs, P); }

// The two stages: with --starts n, kScreenPerStart * n starts are screened
// with at most kScreenBudget evaluations each, and the n most promising
// continue to convergence. The best optimum of a table with several is
// mostly reached by few starts, and those few end their screening with the
// lowest G² of all: what decides is how many starts are screened, not how
// many continue.
constexpr int kScreenPerStart = 8;
constexpr int kScreenBudget = 2000;
// The continued searches' budget: this many evaluations per square of the
// number of free parameters. A cycle of the minimizer takes two or three
// evaluations per free parameter, and a search takes more cycles the more
// parameters it has; with 51 latent levels the searches that converge
// needed up to about 310 per square on the tables measured (a model whose
// scale only the bounds fix, a best fit on a corner of the box), and the
// bootstrap's replicates, refitted from the best fit, as many.
constexpr int kBudgetPerSquare = 400;
// Two final G² this close (relative) are the same optimum.
constexpr double kSameOptimum = 1e-9;

// Gives a copy of the prepared run state its start vector. A start that
// does not come from the control file reaches the search as a start-value
// file brings it, so its report lists "Use previous start values", like the
// run that repeats it from START.RPS.
void set_start(RunState& rs, const Vector& start, bool from_start_file) {
  for (int P = 1; P <= rs.NV; ++P) rs.X(P) = start(P);
  if (from_start_file) rs.IPREV = 1;
}

// One search, in memory and silent: only its outcome is kept (the best
// search is run again for its outputs), so that the memory of the search
// does not grow with the number of starts beyond a few hundred bytes each.
// `limit` is its evaluation limit.
StartOutcome run_start(const RunState& base, const Vector& start, int number, bool from_start_file,
                       int limit, bool keep_expected = false) {
  StartOutcome outcome;
  outcome.number = number;
  outcome.start = start;
  SilentSearch search(base);
  RunState& rs = search.rs();
  set_start(rs, start, from_start_file);
  rs.MAXFN = limit;
  try {
    const int flag = fit(rs);
    outcome.converged = flag == 1;
    outcome.g2 = rs.GSQ;
    for (int P = 1; P <= rs.NV; ++P) outcome.end(P) = rs.X(P);
    outcome.end = rounded_as_saved(rs, outcome.end);
    if (keep_expected && outcome.converged) {
      outcome.expected.resize(static_cast<std::size_t>(rs.NPAT));
      for (int N = 1; N <= rs.NPAT; ++N)
        outcome.expected[static_cast<std::size_t>(N - 1)] = rs.EXPF(N);
    }
  } catch (const RunEnd&) {
    outcome.failed = true;
    outcome.g2 = std::numeric_limits<double>::infinity();
  }
  outcome.evaluations = rs.NITER;
  return outcome;
}

// The screened starts that continue: those of lowest G² after screening,
// ties to the lower number; failed ones never.
std::vector<std::size_t> most_promising(const std::vector<StartOutcome>& screened, int k) {
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < screened.size(); ++i) {
    if (!screened[i].failed) order.push_back(i);
  }
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t x, std::size_t y) { return screened[x].g2 < screened[y].g2; });
  if (static_cast<int>(order.size()) > k) order.resize(static_cast<std::size_t>(k));
  std::sort(order.begin(), order.end());
  return order;
}

void note(RunState& rs, const std::string& text) {
  if (rs.notes != nullptr) put_line(*rs.notes, text);
}

}  // namespace

namespace {

// Runs task(k) for k = 0..count-1, in parallel or one after the other;
// returns the number of threads used.
using ForEach = std::function<int(int count, const std::function<void(int)>& task)>;

// The two stages. --starts n: n searches to convergence, the most promising
// of kScreenPerStart * n screened starts.
struct Stages {
  std::vector<StartOutcome> screened, outcomes;
  int budget = 0;
  int threads = 1;
  int continued = 0;  // searches continued (0 when every start failed)
  int previous = 0;   // the number of the screened start from START.RPS, 0: none
};
// What a run in the folder adds to the starts.
struct FromFolder {
  std::optional<Vector> previous;  // START.RPS's values: one more start, with its twin
  bool first_from_file = false;    // the control file's start came from START.RPS
  bool keep_expected = false;      // the continued searches keep their expected frequencies
  // Searches continued from these as they are, after the screened starts'
  // (not screened: each is already an optimum of a table much like this).
  std::vector<Vector> continued;
};
Stages search_in_stages(const RunState& rs, int n, std::uint64_t seed, const ForEach& for_each,
                        const FromFolder& folder = {}) {
  Stages st;
  std::vector<Vector> starts =
      n > 0 ? draw_starts(rs, kScreenPerStart * n, seed) : std::vector<Vector>{};
  // The previous best comes after the drawn starts, so that their numbers
  // stay what they are without it.
  if (folder.first_from_file) st.previous = 1;
  if (folder.previous) {
    st.previous = static_cast<int>(starts.size()) + 1;
    starts.push_back(*folder.previous);
    starts.push_back(rounded_as_saved(rs, exchanged(rs, *folder.previous)));
  }
  const int screens = static_cast<int>(starts.size());
  const int full = rs.MAXFN;
  st.budget = std::min(full, kScreenBudget);

  // 1. Every start with a short budget: enough to tell the basins apart.
  st.screened.resize(static_cast<std::size_t>(screens));
  st.threads = for_each(screens, [&](int k) {
    const auto i = static_cast<std::size_t>(k);
    st.screened[i] = run_start(rs, starts[i], k + 1, k > 0, st.budget);
  });

  // 2. The most promising continue, each from where its screening stopped
  //    (as START.RPS keeps it), with the run's full evaluation limit; the
  //    start from START.RPS always does. It continues from where its
  //    screening converged, or from START.RPS itself when the screening
  //    stopped at its budget (at a trial point, which may lie higher): the
  //    minimizer ends at the best point it found, so the search ends no
  //    higher than START.RPS, and a run never loses the previous best.
  std::vector<std::size_t> chosen = most_promising(st.screened, n);
  if (st.previous > 0) {
    const auto k = static_cast<std::size_t>(st.previous - 1);
    if (!st.screened[k].failed && std::find(chosen.begin(), chosen.end(), k) == chosen.end()) {
      chosen.push_back(k);
      std::sort(chosen.begin(), chosen.end());
    }
  }
  st.outcomes.resize(chosen.size());
  st.continued = static_cast<int>(chosen.size());
  for_each(static_cast<int>(chosen.size()), [&](int k) {
    const auto i = static_cast<std::size_t>(k);
    const StartOutcome& from = st.screened[chosen[i]];
    const bool again = from.number == st.previous && !from.converged;
    st.outcomes[i] =
        run_start(rs, again ? from.start : from.end, k + 1, true, full, folder.keep_expected);
    st.outcomes[i].from = from.number;
  });
  for (const Vector& x : folder.continued) {
    const int k = static_cast<int>(st.outcomes.size());
    st.outcomes.push_back(run_start(rs, x, k + 1, true, full, folder.keep_expected));
  }
  st.continued = static_cast<int>(st.outcomes.size());
  if (st.outcomes.empty() && !st.screened.empty()) {
    // Every start failed: the first is reported as the best.
    st.outcomes.push_back(st.screened.front());
    st.outcomes.front().from = 1;
  }
  return st;
}

// A G² as the summary and MULTISTART.RPS show it: 4 decimals.
std::string g2_text(double g2) {
  std::string text = fmt_fix(g2, 14, 4);
  text.erase(0, text.find_first_not_of(' '));
  return text;
}

// What the best search leaves in START.RPS and how a plain run starts from
// it. A plain run with --previous searches from there with the control
// file's MAXFN, and that search need not be as short as the best search
// was (from its optimum the minimizer starts again with its first steps):
// it is tried here, once, and where it needs MAXFN evaluations or more the
// advice names a limit that lets it converge (a limit of L stops the run
// at its L-th evaluation, the final one of a converged search included).
std::string start_from_best(const RunState& rs, const StartOutcome& b, int maxfn) {
  const std::string plain = "START.RPS holds its estimates: rpse --previous starts from them";
  Vector saved;
  for (int P = 1; P <= rs.NV; ++P) saved(P) = as_saved(b.end(P));
  constexpr int kRepeatFactor = 4, kRepeatLeast = 20000;
  const int cap = std::max(kRepeatLeast, kRepeatFactor * std::max(b.evaluations, maxfn));
  const StartOutcome again = run_start(rs, saved, 0, true, cap);
  if (again.converged && again.evaluations < maxfn) return plain;
  const std::string maxfn_text =
      "the MAXFN of " + std::to_string(maxfn) + " in " + std::string(kInputFile);
  if (!again.converged) {
    return "START.RPS holds its estimates, but a search from them did not converge within " +
           std::to_string(cap) + " evaluations (" + maxfn_text + ")";
  }
  constexpr int kRound = 1000;
  const int limit = (again.evaluations / kRound + 1) * kRound;
  return "START.RPS holds its estimates: rpse --previous --max-evaluations " +
         std::to_string(limit) + " repeats the fit from them (a search from them takes " +
         std::to_string(again.evaluations) + " evaluations, more than " + maxfn_text + ")";
}

}  // namespace

std::optional<std::string> saved_start_text(const std::filesystem::path& dir) {
  try {
    InputFile f(dir / kStartFile, kStartFile, false);
    std::ostringstream text;
    text << f.stream().rdbuf();
    return text.str();
  } catch (const RunEnd&) {
    return std::nullopt;
  }
}

int design_budget(const RunState& rs) {
  int free = 0;
  for (int P = 1; P <= rs.NV; ++P) {
    if (!held(rs, P)) ++free;
  }
  // Every parameter held: the minimizer frees them all.
  if (free == 0) free = rs.NV;
  return kBudgetPerSquare * free * free;
}

int continuation_limit(const RunState& rs, int max_evaluations) {
  if (max_evaluations > 0) return max_evaluations;
  return std::max(rs.MAXFN, design_budget(rs));
}

StartOutcome best_of_starts(const RunState& rs, int n, std::uint64_t seed,
                            const std::vector<Vector>& continued) {
  const ForEach in_turn = [](int count, const std::function<void(int)>& task) {
    for (int k = 0; k < count; ++k) task(k);
    return 1;
  };
  FromFolder folder;
  folder.continued = continued;
  const Stages st = search_in_stages(rs, n, seed, in_turn, folder);
  if (st.outcomes.empty()) {
    StartOutcome none;  // no start at all
    none.failed = true;
    return none;
  }
  return st.outcomes[best_outcome(st.outcomes)];
}

void search_multistart(RunState& rs, const SearchSettings& search, const FolderBefore& before,
                       MultistartResult& result) {
  const int n = search.starts, jobs_asked = search.jobs;
  const std::uint64_t seed = search.seed;
  const ForEach in_parallel = [&](int count, const std::function<void(int)>& task) {
    return run_parallel(count, thread_count(jobs_asked, count), task, rs.notes,
                        count > n + 1 ? "screened starts" : "starts");
  };
  // The previous best: with IPREV = 1 the control file's start is
  // START.RPS; otherwise the values START.RPS held before this run wrote
  // the control file's start values there, when they fit.
  FromFolder folder;
  folder.keep_expected = true;
  // Its line in MULTISTART.RPS: the start's number, what it is.
  std::string previous;
  if (rs.IPREV == 1) {
    folder.first_from_file = true;
    previous = fmt_int(1, 8) + "   the control file's start, from START.RPS (IPREV = 1)";
  } else if (!before.start_file) {
    previous = "    none   there was no START.RPS";
  } else {
    Vector x;
    for (int P = 1; P <= rs.NV; ++P) x(P) = rs.X(P);
    const std::string why = start_of_file(rs, *before.start_file, x);
    bool same = why.empty();
    for (int P = 1; same && P <= rs.NV; ++P) same = x(P) == rs.X(P);
    if (!why.empty()) {
      previous = "    none   START.RPS was not used: " + why;
      note(rs, "rpse: START.RPS was not used as a start: " + why);
    } else if (same) {
      // START.RPS held the control file's start values: start 1.
      folder.first_from_file = true;
      previous = fmt_int(1, 8) + "   the control file's start, which START.RPS held";
    } else {
      folder.previous = x;
    }
  }
  Stages st = search_in_stages(rs, n, seed, in_parallel, folder);
  if (folder.previous) {
    previous = fmt_int(st.previous, 8) + "   the values START.RPS held before the run (its twin: " +
               std::to_string(st.previous + 1) + ")";
  }
  if (st.previous > 0) previous += ", always continued";
  const std::size_t best = best_outcome(st.outcomes);
  const StartOutcome& b = st.outcomes[best];
  result.after = b.converged ? start_from_best(rs, b, before.maxfn) : std::string();
  result.previous = std::move(previous);
  result.seed = seed;
  result.threads = st.threads;
  result.continued = st.continued;
  result.screened = std::move(st.screened);
  result.screen_budget = st.budget;
  result.outcomes = std::move(st.outcomes);
  result.best = best;
  result.previous_start = st.previous;
  result.best_state = nullptr;
}

int refit_best(RunState& rs, MultistartResult& result, const AfterFit& fitted_hook) {
  const int screens = static_cast<int>(result.screened.size());
  const int used = result.threads;
  const std::vector<StartOutcome>& outcomes = result.outcomes;
  const std::size_t best = result.best;
  const StartOutcome& b = outcomes[best];
  const std::string& after = result.after;

  // The best start once more, now with its outputs: the search is
  // deterministic, so this is the same search, and it writes exactly what a
  // plain run from its start vector writes with the continued searches'
  // evaluation limit (rs.MAXFN here). Where that limit exceeds the control
  // file's MAXFN and the search needed more than MAXFN holds, a plain run
  // with MAXFN would stop before it; the repeat keeps the limit that the
  // search had, so that it ends where the search ended.
  std::unique_ptr<RunState> state = copy_for_search(rs);
  // A continued search starts from a vector that START.RPS brings (when
  // every start failed, the best is the control file's own start).
  set_start(*state, b.start, !b.failed);
  int status = 1;
  bool fitted = false;
  try {
    const int flag = fit(*state);
    if (fitted_hook) fitted_hook(*state);
    write_report(*state, flag);
    close_trace(*state);
    status = flag == 1 ? kExitConverged : exit_status(EndKind::LimitReached);
    fitted = true;
  } catch (const RunEnd& end) {
    status = stop_run(rs, end, *state);
  }

  // Summary on standard error.
  const StartCounts counts = count_starts(outcomes);
  const std::string head = "rpse: " + std::to_string(screens) + " starts screened on " +
                           std::to_string(used) + " threads, " + std::to_string(result.continued) +
                           " continued: " + std::to_string(counts.converged) + " converged, " +
                           std::to_string(counts.stopped) + " stopped at the evaluation limit, " +
                           std::to_string(counts.failed) + " failed";
  if (b.failed) {
    note(rs, "rpse: " + std::to_string(screens) + " starts: none reached a defined fit");
  } else {
    // How often the best fit was reached, and whether no search converged,
    // the warnings after the run tell.
    note(rs,
         head + "; best G2 " + g2_text(b.g2) + " (search " + std::to_string(b.number) +
             ", from start " + std::to_string(b.from) + ")" +
             (b.converged ? ", reached by " + std::to_string(searches_at_best(outcomes, best)) +
                                " of " + std::to_string(counts.converged) + " converged searches"
                          : ", not converged") +
             (fitted && !after.empty() ? "; " + after : std::string()));
  }
  if (fitted) {
    state->trace = nullptr;
    state->report = nullptr;
    result.best_state = std::move(state);
  }
  return status;
}

StartCounts count_starts(const std::vector<StartOutcome>& outcomes) {
  StartCounts c;
  for (const auto& o : outcomes) {
    if (o.failed) {
      ++c.failed;
    } else if (o.converged) {
      ++c.converged;
    } else {
      ++c.stopped;
    }
  }
  return c;
}

std::size_t best_outcome(const std::vector<StartOutcome>& outcomes) {
  // A start that stopped at the evaluation limit ended at a trial point of
  // an unfinished search, not at an optimum: a converged start wins over it
  // whatever its G².
  auto rank = [](const StartOutcome& o) { return o.failed ? 2 : o.converged ? 0 : 1; };
  std::size_t best = 0;
  for (std::size_t k = 1; k < outcomes.size(); ++k) {
    const auto& o = outcomes[k];
    const auto& b = outcomes[best];
    if (rank(o) < rank(b) || (rank(o) == rank(b) && !o.failed && o.g2 < b.g2)) best = k;
  }
  // The same optimum in both labellings (the mixture with its distributions
  // exchanged fits as well): the one with distribution 2 above, the class
  // that the accuracy indices take for the condition.
  const StartOutcome& b = outcomes[best];
  if (b.converged && b.end(kMeanDistancePosition) < 0.0) {
    const double tie = kSameOptimum * std::max(1.0, std::abs(b.g2));
    for (std::size_t k = 0; k < outcomes.size(); ++k) {
      const auto& o = outcomes[k];
      if (o.converged && std::abs(o.g2 - b.g2) <= tie && o.end(kMeanDistancePosition) >= 0.0) {
        return k;
      }
    }
  }
  return best;
}

namespace {

// Two converged searches that fit the same table.
bool same_optimum(const StartOutcome& a, const StartOutcome& b) {
  if (std::abs(a.g2 - b.g2) > kSameG2) return false;
  if (a.expected.size() != b.expected.size()) return false;
  for (std::size_t c = 0; c < a.expected.size(); ++c) {
    if (std::abs(a.expected[c] - b.expected[c]) > kSameExpected) return false;
  }
  return true;
}

// The converged searches by optimum: each search, taken by ascending G²
// (ties to the lower number), joins the first optimum whose lowest search
// it agrees with; the members of an optimum in that order.
std::vector<std::vector<std::size_t>> optimum_members(const std::vector<StartOutcome>& outcomes) {
  std::vector<std::size_t> order;
  for (std::size_t k = 0; k < outcomes.size(); ++k) {
    if (outcomes[k].converged) order.push_back(k);
  }
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t x, std::size_t y) { return outcomes[x].g2 < outcomes[y].g2; });
  std::vector<std::vector<std::size_t>> members;
  for (const std::size_t k : order) {
    bool joined = false;
    for (auto& m : members) {
      if (same_optimum(outcomes[m.front()], outcomes[k])) {
        m.push_back(k);
        joined = true;
        break;
      }
    }
    if (!joined) members.push_back({k});
  }
  return members;
}

}  // namespace

std::vector<Optimum> distinct_optima(const std::vector<StartOutcome>& outcomes) {
  // The search that stands for an optimum: the best search where it is
  // one of them, otherwise the lowest one labelled as the best is (the
  // sign of its mean distance), otherwise the lowest.
  const std::size_t best = outcomes.empty() ? 0 : best_outcome(outcomes);
  const bool best_above = !outcomes.empty() && outcomes[best].end(kMeanDistancePosition) >= 0.0;
  std::vector<Optimum> optima;
  for (const auto& m : optimum_members(outcomes)) {
    std::size_t example = m.front();
    if (std::find(m.begin(), m.end(), best) != m.end()) {
      example = best;
    } else {
      for (const std::size_t k : m) {
        if ((outcomes[k].end(kMeanDistancePosition) >= 0.0) == best_above) {
          example = k;
          break;
        }
      }
    }
    optima.push_back({outcomes[example].g2, static_cast<int>(m.size()), example});
  }
  std::stable_sort(optima.begin(), optima.end(),
                   [](const Optimum& a, const Optimum& b) { return a.g2 < b.g2; });
  return optima;
}

std::vector<Vector> other_optima(const std::vector<StartOutcome>& outcomes, std::size_t best) {
  std::vector<Vector> ends;
  if (best >= outcomes.size() || !outcomes[best].converged) return ends;
  for (const auto& m : optimum_members(outcomes)) {
    if (std::find(m.begin(), m.end(), best) != m.end()) continue;
    ends.push_back(outcomes[m.front()].end);
  }
  return ends;
}

int searches_at_best(const std::vector<StartOutcome>& outcomes, std::size_t best) {
  for (const auto& m : optimum_members(outcomes)) {
    if (std::find(m.begin(), m.end(), best) != m.end()) return static_cast<int>(m.size());
  }
  return 0;
}

}  // namespace rps
