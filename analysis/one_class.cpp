#include "analysis/one_class.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "analysis/bootstrap.h"
#include "analysis/exact_draws.h"
#include "analysis/fit_details.h"
#include "analysis/multistart.h"
#include "analysis/parallel.h"
#include "analysis/run_copy.h"
#include "driver/driver.h"
#include "model/parameter_layout.h"
#include "run/fields.h"
#include "run/input_notes.h"
#include "run/run_end.h"

namespace rps {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Keeps these draws apart from the bootstrap's and the starts' under one
// seed ("one1").
constexpr std::uint32_t kStreamTag = 0x6f6e6531u;

// How a search ended: converged, stopped at the limit with its best point
// in the state, or failed (its state tells nothing).
enum class Searched { Converged, Unfinished, Failed };

// A search of rs (a silent copy) from its X, or, as the bootstrap searches
// a replicate of --starts `starts`, by the two stages with
// replicate_starts(starts) continued and searches to convergence from X and
// from `optima` besides.
Searched search(RunState& rs, int starts, std::uint64_t seed,
                const std::vector<Vector>& optima = {}) {
  try {
    if (starts > 1) {
      std::vector<Vector> continued(1);
      for (int P = 1; P <= rs.NV; ++P) continued.front()(P) = rs.X(P);
      continued.insert(continued.end(), optima.begin(), optima.end());
      const StartOutcome best = best_of_starts(rs, replicate_starts(starts), seed, continued);
      if (best.failed) return Searched::Failed;
      for (int P = 1; P <= rs.NV; ++P) rs.X(P) = best.start(P);
    }
    if (fit(rs) == 1) return Searched::Converged;
    return rs.GSQ < 1e29 ? Searched::Unfinished : Searched::Failed;
  } catch (const RunEnd&) {
    return Searched::Failed;
  }
}

// G² of a two-class search from the one-class estimates `one` of the same
// table: their point of the two-class model gives the one-class fitted
// table, so the search starts at g2_one and ends at or below it; should it
// fail, that point itself is the fit.
double two_from_one(const RunState& two, const RunState& one) {
  SilentSearch s(two);
  for (int P = 1; P <= one.NV; ++P) s.rs().X(P) = one.X(P);
  const Searched how = search(s.rs(), 1, 0);
  return how == Searched::Failed ? one.GSQ : std::min(s.rs().GSQ, one.GSQ);
}

// The observed frequencies of a copy replaced by a drawn table; false when
// no case fell on a listed cell.
bool put_table(RunState& rs, const std::vector<std::int64_t>& counts) {
  rs.NCASES = 0.0;
  for (int N = 1; N <= rs.NPAT; ++N) {
    rs.OBSF(N) = static_cast<double>(counts[static_cast<std::size_t>(N - 1)]);
    rs.NCASES = rs.NCASES + rs.OBSF(N);
  }
  return rs.NCASES > 0.0;
}

// A held value as the messages give it, with four decimals.
std::string brief(double v) { return trimmed(fmt_fix(v, 30, 4)); }

}  // namespace

std::string nesting_problem(const RunState& fitted, const RunState& one) {
  const int mean = kMeanDistancePosition, sd1 = sd_position(1), sd2 = sd_position(2);
  if (fitted.IFIXED(mean) != 0 && fitted.X(mean) != one.X(mean)) {
    return "HDIFF, half the distance between the means, is held at " + brief(fitted.X(mean)) +
           ", not 0";
  }
  if (fitted.IFIXED(sd1) != 0 && fitted.IFIXED(sd2) != 0 && fitted.X(sd1) != fitted.X(sd2)) {
    return "the standard deviations are held unequal (" + brief(fitted.X(sd1)) + " and " +
           brief(fitted.X(sd2)) + ")";
  }
  return "";
}

std::unique_ptr<RunState> one_class_state(const RunState& fitted, std::string& problem) {
  std::set<int> held;
  int entries = 0;  // the list's entries, as NPAR counts them
  for (int E = 1; E <= kMaxFixed; ++E) {
    if (fitted.IFIX(E) != 0) {
      held.insert(fitted.IFIX(E));
      ++entries;
    }
  }
  int added = 0;
  for (int P = 1; P <= kLatentParameters; ++P) {
    if (held.insert(P).second) ++added;
  }
  if (static_cast<int>(held.size()) > kMaxFixed) {
    problem =
        "the fixed-parameter list has no room for the four latent parameters that the "
        "one-class model holds";
    return nullptr;
  }
  auto rs = copy_for_search(fitted);
  rs->console = nullptr;
  rs->notes = nullptr;
  rs->report = nullptr;
  rs->errors = nullptr;
  rs->trace = nullptr;
  rs->start_sink = nullptr;
  int E = 1;
  for (const int P : held) rs->IFIX(E++) = P;
  for (; E <= kMaxFixed; ++E) rs->IFIX(E) = 0;
  // Entries that were there before count as before (also one that names no
  // parameter); each latent position newly held is one parameter fewer.
  rs->NPAR = fitted.NV - entries - added;
  const double scale = fitted.IFIXED(sd_position(1)) != 0   ? fitted.X(sd_position(1))
                       : fitted.IFIXED(sd_position(2)) != 0 ? fitted.X(sd_position(2))
                                                            : 1.0;
  rs->X(kMeanDistancePosition) = 0.0;
  rs->X(sd_position(1)) = scale;
  rs->X(sd_position(2)) = scale;
  return rs;
}

OneClassResult compare_one_class(const RunState& fitted, int replicates,
                                 const SearchSettings& settings, std::ostream* err,
                                 const std::vector<Vector>& optima) {
  const std::uint64_t seed = settings.seed;
  const int jobs = settings.jobs, starts = settings.starts,
            max_evaluations = settings.max_evaluations;
  OneClassResult res;
  res.g2_main = fitted.GSQ;
  res.g2_two = fitted.GSQ;
  res.parameters_two = fitted.NPAR;
  res.p_bootstrap = kNaN;
  std::shared_ptr<RunState> one = one_class_state(fitted, res.problem);
  if (!one) return res;
  // The limits of the two models' searches: the one-class model holds four
  // parameters more and has the smaller budget.
  one->MAXFN = continuation_limit(*one, max_evaluations);
  const int two_limit = continuation_limit(fitted, max_evaluations);
  std::ostringstream trace;
  one->trace = &trace;
  const Searched how = search(*one, 1, seed);
  res.converged = how == Searched::Converged;
  res.fitted = one->GSQ < 1e29;
  if (!res.fitted) {
    res.problem = "the one-class model has no likelihood at its start";
    return res;
  }
  res.g2_one = one->GSQ;
  res.parameters_one = one->NPAR;
  for (int P = 1; P <= one->NV; ++P) res.estimates.push_back(one->X(P));
  // Once, at the one-class estimates; the replicates below are not checked.
  res.grid_check = check_grid(*one);
  one->trace = nullptr;
  res.details = std::make_shared<const FitDetails>(compute_fit_details(*one));
  res.state = one;
  res.not_nested = nesting_problem(fitted, *one);
  res.nested = res.not_nested.empty();
  if (!res.nested) return res;
  res.g2_from_one = two_from_one(fitted, *one);
  res.g2_two = std::min(res.g2_main, res.g2_from_one);
  // Below the report's fit by more than its printed digits: the search of
  // the report ended at a worse optimum.
  res.main_not_best = res.g2_from_one < res.g2_main &&
                      fmt_fix(res.g2_from_one, 14, 4) != fmt_fix(res.g2_main, 14, 4);
  res.lr = res.g2_one - res.g2_two;
  if (replicates <= 0) return res;

  // Tables drawn under the one-class fit, each fitted by both models, the
  // two-class model as for the observed table: from its own estimates and
  // from the replicate's one-class estimates, the lower G² counting.
  res.replicates = replicates;
  const std::vector<double> probabilities = cell_probabilities(*one);
  const std::int64_t cases =
      fitted.NCASES > 0.0 ? std::llround(std::min(fitted.NCASES, 0x1p62)) : 0;
  std::vector<double> lr(static_cast<std::size_t>(replicates), kNaN);
  run_parallel(
      replicates, thread_count(jobs, replicates),
      [&](int b) {
        std::mt19937_64 gen = stream_generator(seed, b, kStreamTag);
        std::vector<std::int64_t> counts;
        draw_multinomial(gen, cases, probabilities, counts);
        SilentSearch a(*one), t(fitted);
        t.rs().MAXFN = two_limit;
        if (!put_table(a.rs(), counts) || !put_table(t.rs(), counts)) return;
        const std::uint64_t s = gen();
        if (search(a.rs(), starts, s) != Searched::Converged) return;
        if (search(t.rs(), starts, s, optima) != Searched::Converged) return;
        const double g2_two = std::min(t.rs().GSQ, two_from_one(t.rs(), a.rs()));
        lr[static_cast<std::size_t>(b)] = a.rs().GSQ - g2_two;
      },
      err, "one-class replicates");
  for (const double v : lr) {
    if (std::isnan(v)) continue;
    ++res.used;
    res.lr_replicates.push_back(v);
    if (v >= res.lr) ++res.lr_at_least;
  }
  if (res.used > 0) res.p_bootstrap = static_cast<double>(res.lr_at_least) / res.used;
  return res;
}

}  // namespace rps
