#include "analysis/multistart.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>

#include "analysis/exact_draws.h"
#include "analysis/parallel.h"
#include "analysis/run_copy.h"
#include "estimation/stepit.h"
#include "model/parameter_layout.h"
#include "run/driver.h"
#include "run/fields.h"
#include "run/file_names.h"
#include "run/files.h"
#include "run/run_end.h"

namespace rps {

namespace {

constexpr double kMinGap = 0.001;  // smallest distance of drawn thresholds

double uniform(std::mt19937_64& gen, double lo, double hi) {
  return lo + (hi - lo) * unit_uniform(gen);
}

double clamp(double v, double lo, double hi) { return std::max(lo, std::min(hi, v)); }

// The value as START.RPS carries it: rounded to 10 decimals and read back.
double as_saved(double v) {
  double back = v;
  std::string text = fmt_fix(v, 20, 10);
  text.erase(0, text.find_first_not_of(' '));
  if (!parse_free_real(text, back)) return v;
  return back;
}

bool held(const RunState& rs, int P) { return parameter_listed_as_held(rs, P); }

// Start 1 is X as the run state holds it; starts 2..n are drawn around it:
// the mean distance shifted, standard deviations and slopes scaled by random
// factors, the prevalence moved on the logit scale, each item's thresholds
// shifted and kept strictly ascending, every value inside its bounds, held
// parameters as given; each rounded to the 10 decimals of START.RPS.
std::vector<Vector> draw_starts(const RunState& rs, int n, std::uint64_t seed) {
  std::vector<Vector> starts;
  Vector first;
  for (int P = 1; P <= rs.NV; ++P) first(P) = rs.X(P);
  starts.push_back(first);
  std::mt19937_64 gen(seed);
  for (int s = 2; s <= n; ++s) {
    Vector x = first;
    // Draw every component, held ones too, so that holding a parameter does
    // not change the draws of the others.
    const double shift = uniform(gen, -1.0, 1.0);
    const double sd1 = std::exp(uniform(gen, -0.5, 0.5));
    const double sd2 = std::exp(uniform(gen, -0.5, 0.5));
    const double logit_move = uniform(gen, -1.5, 1.5);
    const int M = kMeanDistancePosition, S1 = sd_position(1), S2 = sd_position(2),
              Q = kPrevalencePosition;
    if (!held(rs, M)) x(M) = first(M) + shift;
    if (!held(rs, S1)) x(S1) = clamp(first(S1) * sd1, kSdLower, kSdUpper);
    if (!held(rs, S2)) x(S2) = clamp(first(S2) * sd2, kSdLower, kSdUpper);
    if (!held(rs, Q)) {
      const double p = clamp(first(Q), kPrevLower, kPrevUpper);
      const double logit = std::log(p / (1.0 - p)) + logit_move;
      x(Q) = clamp(1.0 / (1.0 + std::exp(-logit)), kPrevLower, kPrevUpper);
    }
    for (int i = 1; i <= rs.NSLOPE; ++i) {
      const double factor = std::exp(uniform(gen, -0.7, 0.7));
      const int P = slope_position(rs, i);
      if (!held(rs, P)) x(P) = clamp(first(P) * factor, kSlopeLower, kSlopeUpper);
    }
    for (int i = 1; i <= rs.NTHR; ++i) {
      const double item_shift = uniform(gen, -1.0, 1.0);
      double prev = -std::numeric_limits<double>::infinity();
      for (int j = 2; j <= rs.MC; ++j) {
        const int P = threshold_position(rs, i, j);
        const double jitter = uniform(gen, -0.25, 0.25);
        if (held(rs, P)) {
          prev = x(P);
          continue;
        }
        double t = clamp(first(P) + item_shift + jitter, kThreshLower, kThreshUpper);
        // Keep the item's thresholds strictly ascending.
        if (t < prev + kMinGap) t = prev + kMinGap;
        x(P) = std::min(t, kThreshUpper);
        prev = x(P);
      }
    }
    for (int P = 1; P <= rs.NV; ++P) {
      if (!held(rs, P)) x(P) = as_saved(x(P));
    }
    starts.push_back(x);
  }
  return starts;
}

// Text of MULTISTART.RPS.
std::string multistart_table(const RunState& rs, const std::vector<StartOutcome>& outcomes,
                             std::size_t best, std::uint64_t seed) {
  std::ostringstream t;
  put_line(t, "RPSE -- multi-start search");
  put_line(t, "");
  put_line(t, "TITLE:  " + rs.TITLE);
  put_line(t, "");
  put_line(t, "   Starts:     " + fmt_int(static_cast<long long>(outcomes.size()), 8));
  // The seed is unsigned: all 64 bits, as --seed takes it back.
  const std::string seed_text = std::to_string(seed);
  put_line(t, "   Seed:       " + blanks(20 - static_cast<int>(seed_text.size())) + seed_text);
  const StartCounts counts = count_starts(outcomes);
  put_line(t, "   Converged:  " + fmt_int(counts.converged, 8));
  put_line(
      t, "   Stopped:    " + fmt_int(counts.stopped, 8) + "   at the evaluation limit, not optima");
  put_line(t, "   Failed:     " + fmt_int(counts.failed, 8) + "   undefined at their start");
  put_line(t, "");
  put_line(t, "     Start     Final G2  Evaluations  Converged   Start vector");
  put_line(t, "     -----     --------  -----------  ---------   ------------");
  for (std::size_t k = 0; k < outcomes.size(); ++k) {
    const auto& o = outcomes[k];
    std::string line = k == best ? "  *" : "   ";
    line += fmt_int(o.number, 7);
    line += o.failed ? std::string("    undefined") : fmt_fix(o.g2, 13, 6);
    line += fmt_int(o.evaluations, 13);
    line += o.failed ? "     failed" : o.converged ? "        yes" : "         no";
    line += "  ";
    for (int P = 1; P <= rs.NV; ++P) line += fmt_fix(o.start(P), 20, 10);
    put_line(t, line);
  }
  put_line(t, "");
  put_line(t, "   * best start: the outputs of the run are those of this start");
  put_line(t, "");
  put_line(t, "   Distinct optima            G2  Starts   (converged starts only)");
  put_line(t, "   ---------------  ------------  ------");
  std::map<std::string, int> optima;  // G2 to 4 decimals, counted
  std::map<std::string, double> value;
  for (const auto& o : outcomes) {
    if (!o.converged) continue;
    const std::string key = fmt_fix(o.g2, 14, 4);
    ++optima[key];
    value[key] = o.g2;
  }
  std::vector<std::pair<double, std::string>> order;
  for (const auto& [key, count] : optima) order.push_back({value[key], key});
  std::sort(order.begin(), order.end());
  int rank = 0;
  for (const auto& [v, key] : order) {
    put_line(t, "   " + fmt_int(++rank, 15) + key + fmt_int(optima[key], 8));
  }
  if (order.empty()) put_line(t, "   none: no start converged");
  return t.str();
}

// Gives a copy of the prepared run state its start vector. A drawn start
// reaches the search as a start-value file brings it, so its report lists
// "Use previous start values", like the run that repeats it from START.RPS.
void set_start(RunState& rs, const Vector& start, int number) {
  for (int P = 1; P <= rs.NV; ++P) rs.X(P) = start(P);
  if (number > 1) rs.IPREV = 1;
}

// One start, in memory and silent: only its outcome is kept (the best
// start is run again for its outputs), so that the memory of the search
// does not grow with the number of starts beyond a few hundred bytes each.
StartOutcome run_start(const RunState& base, const Vector& start, int number) {
  StartOutcome outcome;
  outcome.number = number;
  outcome.start = start;
  SilentSearch search(base);
  RunState& rs = search.rs();
  set_start(rs, start, number);
  try {
    const int flag = fit(rs);
    outcome.converged = flag == 1;
    outcome.g2 = rs.GSQ;
  } catch (const RunEnd&) {
    outcome.failed = true;
    outcome.g2 = std::numeric_limits<double>::infinity();
  }
  outcome.evaluations = rs.NITER;
  return outcome;
}

void note(RunState& rs, const std::string& text) {
  if (rs.notes != nullptr) put_line(*rs.notes, text);
}

}  // namespace

int run_multistart(RunState& rs, int n, std::uint64_t seed, int jobs_asked,
                   MultistartResult& result) {
  const std::vector<Vector> starts = draw_starts(rs, n, seed);
  std::vector<StartOutcome> outcomes(static_cast<std::size_t>(n));
  const int jobs = thread_count(jobs_asked, n);
  // Each start has its own run state; they share nothing that changes.
  const int used = run_parallel(
      n, jobs,
      [&](int k) {
        const auto i = static_cast<std::size_t>(k);
        outcomes[i] = run_start(rs, starts[i], k + 1);
      },
      rs.notes, "starts");
  const std::size_t best = best_outcome(outcomes);
  const StartOutcome& b = outcomes[best];
  replace_file(rs.dir / kMultistartFile, multistart_table(rs, outcomes, best, seed),
               kMultistartFile);

  // The best start once more, now with its outputs: the search is
  // deterministic, so this is the same search, and it writes exactly what a
  // plain run from its start vector writes.
  std::unique_ptr<RunState> state = copy_for_search(rs);
  set_start(*state, b.start, b.number);
  int status = 1;
  bool fitted = false;
  try {
    const int flag = fit(*state);
    write_report(*state, flag);
    close_trace(*state);
    status = flag == 1 ? kExitConverged : exit_status(EndKind::LimitReached);
    fitted = true;
  } catch (const RunEnd& end) {
    console_line(rs, end_message(end));
    status = exit_status(end.kind);
  }

  // Summary on standard error.
  const StartCounts counts = count_starts(outcomes);
  const std::string tally = std::to_string(counts.converged) + " converged, " +
                            std::to_string(counts.stopped) + " stopped at the evaluation limit, " +
                            std::to_string(counts.failed) + " failed";
  const std::string head =
      "rpse: " + std::to_string(n) + " starts on " + std::to_string(used) + " threads: " + tally;
  std::string g2 = fmt_fix(b.g2, 14, 4);
  g2.erase(0, g2.find_first_not_of(' '));
  if (b.failed) {
    note(rs, head + "; none reached a defined fit");
  } else {
    int same = 0;
    const std::string best_key = fmt_fix(b.g2, 14, 4);
    for (const auto& o : outcomes) {
      if (o.converged && fmt_fix(o.g2, 14, 4) == best_key) ++same;
    }
    // How often the best fit was reached, and whether no start converged,
    // the warnings after the run tell.
    note(rs, head + "; best G2 " + g2 + " (start " + std::to_string(b.number) + ")" +
                 (b.converged ? ", reached by " + std::to_string(same) + " of " +
                                    std::to_string(counts.converged) + " converged starts"
                              : ", not converged"));
  }
  result.outcomes = std::move(outcomes);
  result.best = best;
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
  return best;
}

}  // namespace rps
