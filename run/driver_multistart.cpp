#include "run/driver_multistart.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

#include "data/startv.h"
#include "report/report.h"
#include "run/driver.h"
#include "run/driver_parallel.h"
#include "run/fields.h"
#include "run/files.h"
#include "run/run_end.h"

namespace rps {

namespace {

// Bounds of the parameter groups, as the set-up gives them.
const double kSdLow = 0.5, kSdHigh = 5.0;
const double kPrevLow = static_cast<double>(0.001f), kPrevHigh = static_cast<double>(0.999f);
const double kSlopeLow = static_cast<double>(0.01f), kSlopeHigh = 10.0;
const double kThreshLow = -10.0, kThreshHigh = 10.0;
constexpr double kMinGap = 0.001;  // smallest distance of drawn thresholds

// Uniform on [0, 1) from the top 53 bits: the same numbers with every
// standard library.
double uniform(std::mt19937_64& gen) {
  return static_cast<double>(gen() >> 11) * 0x1p-53;
}
double uniform(std::mt19937_64& gen, double lo, double hi) { return lo + (hi - lo) * uniform(gen); }

double clamp(double v, double lo, double hi) { return std::max(lo, std::min(hi, v)); }

// The value as START.RPS carries it: rounded to 10 decimals and read back.
double as_saved(double v) {
  double back = v;
  std::string text = fmt_fix(v, 20, 10);
  text.erase(0, text.find_first_not_of(' '));
  if (!parse_free_real(text, back)) return v;
  return back;
}

bool held(const RunState& rs, int P) {
  for (int k = 1; k <= kMaxFixed; ++k) {
    if (rs.IFIX(k) == P) return true;
  }
  return false;
}

}  // namespace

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
    if (!held(rs, 1)) x(1) = first(1) + shift;
    if (!held(rs, 2)) x(2) = clamp(first(2) * sd1, kSdLow, kSdHigh);
    if (!held(rs, 3)) x(3) = clamp(first(3) * sd2, kSdLow, kSdHigh);
    if (!held(rs, 4)) {
      const double p = clamp(first(4), kPrevLow, kPrevHigh);
      const double logit = std::log(p / (1.0 - p)) + logit_move;
      x(4) = clamp(1.0 / (1.0 + std::exp(-logit)), kPrevLow, kPrevHigh);
    }
    for (int i = 1; i <= rs.NSLOPE; ++i) {
      const double factor = std::exp(uniform(gen, -0.7, 0.7));
      const int P = 4 + i;
      if (!held(rs, P)) x(P) = clamp(first(P) * factor, kSlopeLow, kSlopeHigh);
    }
    for (int i = 1; i <= rs.NTHR; ++i) {
      const int P0 = 4 + rs.NSLOPE + (i - 1) * (rs.MC - 1);
      const double item_shift = uniform(gen, -1.0, 1.0);
      double prev = -std::numeric_limits<double>::infinity();
      for (int j = 1; j <= rs.MC - 1; ++j) {
        const int P = P0 + j;
        const double jitter = uniform(gen, -0.25, 0.25);
        if (held(rs, P)) {
          prev = x(P);
          continue;
        }
        double t = clamp(first(P) + item_shift + jitter, kThreshLow, kThreshHigh);
        // Keep the item's thresholds strictly ascending.
        if (t < prev + kMinGap) t = prev + kMinGap;
        x(P) = std::min(t, kThreshHigh);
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

std::size_t best_outcome(const std::vector<StartOutcome>& outcomes) {
  std::size_t best = 0;
  for (std::size_t k = 1; k < outcomes.size(); ++k) {
    const auto& o = outcomes[k];
    const auto& b = outcomes[best];
    if (o.failed) continue;
    if (b.failed || o.g2 < b.g2) best = k;
  }
  return best;
}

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
  put_line(t, "   Distinct optima            G2  Starts");
  put_line(t, "   ---------------  ------------  ------");
  std::map<std::string, int> optima;  // G2 to 4 decimals, counted
  std::map<std::string, double> value;
  for (const auto& o : outcomes) {
    if (o.failed) continue;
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
  return t.str();
}

namespace {

// Gives a copy of the prepared run state a start vector of its own. A drawn
// start reaches the search as a start-value file brings it, so its report
// lists "Use previous start values", like the run that repeats it from
// START.RPS.
void set_start(RunState& rs, const Vector& start, int number) {
  rs.trace_file.reset();
  rs.objective = nullptr;
  rs.eval_cache = nullptr;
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
  auto state = std::make_unique<RunState>(base);
  RunState& rs = *state;
  std::ostringstream trace;
  std::string start_text;
  set_start(rs, start, number);
  rs.console = nullptr;
  rs.notes = nullptr;
  rs.trace = &trace;
  rs.report = nullptr;
  rs.start_sink = &start_text;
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

int run_multistart(RunState& rs, const Options& options, MultistartResult& result) {
  const int n = options.starts;
  const std::vector<Vector> starts = draw_starts(rs, n, options.seed);
  std::vector<StartOutcome> outcomes(static_cast<std::size_t>(n));
  const int jobs = thread_count(options.jobs, n);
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
  replace_file(rs.dir / "MULTISTART.RPS", multistart_table(rs, outcomes, best, options.seed),
               "MULTISTART.RPS");

  // The best start once more, now with its outputs: the search is
  // deterministic, so this is the same search, and it writes exactly what a
  // plain run from its start vector writes.
  auto state = std::make_unique<RunState>(rs);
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
  int same = 0;
  const std::string best_key = fmt_fix(b.g2, 14, 4);
  for (const auto& o : outcomes) {
    if (!o.failed && fmt_fix(o.g2, 14, 4) == best_key) ++same;
  }
  if (b.failed) {
    note(rs, "rpse: " + std::to_string(n) + " starts: none reached a defined fit");
  } else {
    std::string g2 = fmt_fix(b.g2, 14, 4);
    g2.erase(0, g2.find_first_not_of(' '));
    note(rs, "rpse: " + std::to_string(n) + " starts on " + std::to_string(used) +
                 " threads: best G2 " + g2 + " (start " + std::to_string(b.number) +
                 "), reached by " + std::to_string(same) + " of " + std::to_string(n) + " starts");
    if (same == 1 && n > 1) {
      note(rs, "rpse: warning: best fit found by only 1 of " + std::to_string(n) +
                   " starts; try more starts");
    }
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

}  // namespace rps
