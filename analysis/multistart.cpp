#include "analysis/multistart.h"

#include <algorithm>
#include <boost/math/distributions/normal.hpp>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>

#include "analysis/exact_draws.h"
#include "analysis/parallel.h"
#include "analysis/run_copy.h"
#include "data/startv.h"
#include "estimation/stepit.h"
#include "model/parameter_layout.h"
#include "run/driver.h"
#include "run/fields.h"
#include "run/file_names.h"
#include "run/files.h"
#include "run/input_notes.h"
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

// --- The start vectors ----------------------------------------------------
//
// A mixture of two normal distributions has several optima, and they lie far
// apart: one class may hold most of the cases or few, the two standard
// deviations may differ severalfold, either class may come out as
// distribution 2. So the starts cover the whole box of the bounds, not only
// the neighbourhood of the control file's start:
//   1. the control file's start;
//   2. starts built from the data: a design of mean distances, prevalences,
//      standard deviations and slopes (data_design), each item's thresholds
//      where its cumulative marginal proportions put them under that latent
//      mixture (thresholds_from_shares);
//   3. starts drawn over the box: the standard deviations and slopes
//      log-uniform between their bounds, the mean distance uniform over
//      -4 to 4, the prevalence uniform on the logit scale between 0.02 and
//      0.98, the thresholds from the marginal proportions under the drawn
//      mixture, moved by a little noise;
//   4. starts on the faces and corners of the box (corner_design): a class
//      as small as the bounds allow, standard deviations and slopes on
//      their bounds, the thresholds from the marginal proportions;
// each of them also with the two distributions exchanged (the mean distance
// negated, the standard deviations exchanged, one minus the prevalence).
// Held parameters keep their values; every value is rounded to the 10
// decimals of START.RPS, so that any start can be run alone.

constexpr double kBoxMeanDistance = 4.0;
constexpr double kBoxPrevalence = 0.02;  // the prevalence between this and 1 minus it
constexpr double kThresholdNoise = 0.25;
constexpr std::uint64_t kDesignOrderSeed = 1979;
constexpr std::uint64_t kCornerOrderSeed = 1983;
constexpr double kModerateSlope = 1.5;
// Every this many turns of the data design, one is a corner of the box.
constexpr int kDesignTurnsPerCorner = 4;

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

// One start built from the data: its latent mixture and slopes.
struct DesignPoint {
  double h, p, s1, s2, a;
};
// Every combination of mean distances 0.5, 1, 2 and 3, prevalences 0.02 to
// 0.98 (a small class at either end of the trait), equal or unequal
// standard deviations and moderate or steep slopes, in an order shuffled
// once and for all (with a generator of its own, not the user's seed), so
// that the first few already differ in every factor. The far and the very
// small classes are there because the best fits of small tables often have
// one (on tables like the neurologists' a class of 2 to 7 % of the cases at
// a mean distance of 2.5 to 3.5), which the nearer design points reach
// seldom (measured with scripts/search_study.py, see the README).
std::vector<DesignPoint> data_design() {
  constexpr double kH[] = {0.5, 1.0, 2.0, 3.0};
  constexpr double kP[] = {0.02, 0.05, 0.25, 0.5, 0.75, 0.95, 0.98};
  constexpr double kSd[][2] = {{1.0, 1.0}, {0.5, 2.0}, {2.0, 0.5}};
  constexpr double kA[] = {1.5, 3.0};
  std::vector<DesignPoint> d;
  for (const double h : kH) {
    for (const double p : kP) {
      for (const auto& sd : kSd) {
        for (const double a : kA) d.push_back({h, p, sd[0], sd[1], a});
      }
    }
  }
  // Fisher-Yates with the generator's own bits, the same on every library.
  std::mt19937_64 gen(kDesignOrderSeed);
  for (std::size_t k = d.size() - 1; k > 0; --k) {
    const auto j = static_cast<std::size_t>(unit_uniform(gen) * static_cast<double>(k + 1));
    std::swap(d[k], d[std::min(j, k)]);
  }
  // The moderate, symmetric start first.
  const auto middle = std::find_if(d.begin(), d.end(), [](const DesignPoint& x) {
    return x.h == 1.0 && x.p == 0.5 && x.s1 == 1.0 && x.s2 == 1.0 && x.a == 1.5;
  });
  std::rotate(d.begin(), middle, middle + 1);
  return d;
}

// One start on a face or corner of the box: a class as small as the
// bounds of the prevalence let it be, standard deviations on their bounds,
// and the slopes at moderate values, all on their upper bound, or one of
// them there (`steep`: 0 none, -1 all, else the item's number).
struct CornerPoint {
  double h, p, s1, s2;
  int steep;
};
// Every combination of mean distances 1 and 2.5, the prevalence on either
// bound, five pairs of standard deviations with the large class's or the
// small class's on a bound, and the three kinds of slopes, in an order
// shuffled once and for all as the data design is. The best fits of some
// tables lie there: a class of a case or two (prevalence 0.999), the
// other's standard deviation on its lower bound and a slope on its upper
// bound, which the search from inside the box seldom reaches, since the
// minimizer approaches a bound only by ever shorter steps. The values are
// the bounds as the minimizer holds them; as START.RPS rounds them a value
// may lie outside by less than 1e-10, and the minimizer then starts from
// the bound itself, as a plain run from START.RPS does.
std::vector<CornerPoint> corner_design(int slopes) {
  constexpr double kH[] = {1.0, 2.5};
  constexpr double kP[] = {kPrevUpper, kPrevLower};
  // (SD of distribution 1, SD of distribution 2): with the prevalence on
  // its upper bound distribution 2 is the large class.
  constexpr double kSd[][2] = {{1.0, kSdLower},
                               {kSdLower, kSdLower},
                               {kSdUpper, kSdLower},
                               {kSdLower, 1.0},
                               {1.0, kSdUpper}};
  std::vector<CornerPoint> d;
  int item = 0;
  for (const double h : kH) {
    for (const double p : kP) {
      for (const auto& sd : kSd) {
        for (const int steep : {0, -1, 1}) {
          // The item whose slope is steep changes from point to point.
          const int which = steep == 1 ? 1 + (item++ % std::max(slopes, 1)) : steep;
          d.push_back({h, p, sd[0], sd[1], which});
        }
      }
    }
  }
  std::mt19937_64 gen(kCornerOrderSeed);
  for (std::size_t k = d.size() - 1; k > 0; --k) {
    const auto j = static_cast<std::size_t>(unit_uniform(gen) * static_cast<double>(k + 1));
    std::swap(d[k], d[std::min(j, k)]);
  }
  return d;
}

// Share of the cases whose level of item i lies below level j (j = 2..MC),
// from the observed frequencies; for a varying panel the share of negative
// ratings.
using Shares = Fixed2<double, kMaxItems, kMaxLevels>;
Shares marginal_shares(const RunState& rs) {
  Shares below;
  for (int i = 1; i <= kMaxItems; ++i) {
    for (int j = 1; j <= kMaxLevels; ++j) below(i, j) = 0.0;
  }
  double listed = 0.0;
  for (int c = 1; c <= rs.NPAT; ++c) listed += rs.OBSF(c);
  if (rs.IVARY == 1) {
    double positive = 0.0;
    for (int c = 1; c <= rs.NPAT; ++c) positive += static_cast<double>(c - 1) * rs.OBSF(c);
    below(1, 2) = 1.0 - positive / (static_cast<double>(rs.NITEMS) * listed);
    return below;
  }
  for (int c = 1; c <= rs.NPAT; ++c) {
    for (int i = 1; i <= rs.NITEMS; ++i) {
      int level = 0;
      if (rs.INDEXD == 1) {
        level = rs.IPAT(c, i);
      } else {
        // A full table: item 1 changes slowest.
        int stride = 1;
        for (int k = i + 1; k <= rs.NITEMS; ++k) stride *= rs.MC;
        level = 1 + ((c - 1) / stride) % rs.MC;
      }
      for (int j = level + 1; j <= rs.MC; ++j) below(i, j) += rs.OBSF(c);
    }
  }
  for (int i = 1; i <= rs.NITEMS; ++i) {
    for (int j = 2; j <= rs.MC; ++j) below(i, j) /= listed;
  }
  return below;
}

// The standard normal quantile of a share, kept half a case from 0 and 1,
// and never nearer to them than the machine epsilon (2^-52, a quantile of
// about 8.1): from 2^53 cases on, 1 less half a case rounds to 1, whose
// quantile is infinite. A share that is no number (a table whose sum
// overflows) takes the middle.
double normal_quantile(double share, double cases) {
  constexpr double kLeast = std::numeric_limits<double>::epsilon();
  const double half_case = cases > 1.0 ? 0.5 / cases : 0.5;
  const double margin = half_case > kLeast ? half_case : kLeast;
  if (std::isnan(share)) return 0.0;
  return boost::math::quantile(boost::math::normal(), clamp(share, margin, 1.0 - margin));
}

// Thresholds where the marginal shares put them. An item of slope a under a
// trait of mean m and variance v gives level j or above with probability
// about Phi((m - t) / sqrt(1/a^2 + v)) (exactly so for the normal ogive and
// a normal trait, closely for the logistic ogive, whose scale matches it),
// so t = m + z(share below j) sqrt(1/a^2 + v). `gen`, when given, moves
// each threshold by a little noise. The thresholds of an item stay strictly
// ascending and inside their bounds; held ones stay where they are.
void thresholds_from_shares(const RunState& rs, const Shares& below, Vector& x,
                            std::mt19937_64* gen) {
  const double h = x(kMeanDistancePosition), p = x(kPrevalencePosition);
  const double s1 = x(sd_position(1)), s2 = x(sd_position(2));
  const double mean = h * (2.0 * p - 1.0);
  const double var = (1.0 - p) * s1 * s1 + p * s2 * s2 + 4.0 * h * h * p * (1.0 - p);
  for (int i = 1; i <= rs.NTHR; ++i) {
    const double a = x(slope_position(rs, i));
    const double spread = std::sqrt(1.0 / (a * a) + var);
    for (int j = 2; j <= rs.MC; ++j) {
      const int P = threshold_position(rs, i, j);
      const double noise = gen != nullptr ? uniform(*gen, -kThresholdNoise, kThresholdNoise) : 0.0;
      if (held(rs, P)) continue;
      x(P) = clamp(mean + normal_quantile(below(i, j), rs.NCASES) * spread + noise,
                   kThreshLower + kMinGap, kThreshUpper - kMinGap);
    }
    // Pushed up from below where they crowd, then, where that passed the
    // upper bound, down from above.
    double prev = -std::numeric_limits<double>::infinity();
    for (int j = 2; j <= rs.MC; ++j) {
      const int P = threshold_position(rs, i, j);
      if (!held(rs, P) && x(P) < prev + kMinGap) x(P) = prev + kMinGap;
      prev = x(P);
    }
    double next = kThreshUpper;
    for (int j = rs.MC; j >= 2; --j) {
      const int P = threshold_position(rs, i, j);
      if (!held(rs, P) && x(P) > next - kMinGap) x(P) = next - kMinGap;
      next = x(P);
    }
  }
}

void set_free(const RunState& rs, Vector& x, int P, double v) {
  if (!held(rs, P)) x(P) = v;
}

// The same mixture with the two distributions exchanged, held values kept.
Vector exchanged(const RunState& rs, const Vector& x) {
  Vector y = x;
  set_free(rs, y, kMeanDistancePosition, -x(kMeanDistancePosition));
  set_free(rs, y, sd_position(1), x(sd_position(2)));
  set_free(rs, y, sd_position(2), x(sd_position(1)));
  set_free(rs, y, kPrevalencePosition, 1.0 - x(kPrevalencePosition));
  return y;
}

Vector rounded_as_saved(const RunState& rs, Vector x) {
  for (int P = 1; P <= rs.NV; ++P) {
    if (!held(rs, P)) x(P) = as_saved(x(P));
  }
  return x;
}

double log_uniform(std::mt19937_64& gen, double lo, double hi) {
  return std::exp(uniform(gen, std::log(lo), std::log(hi)));
}

// Start 1 is X as the run state holds it, start 2 the same exchanged; then,
// in pairs with their exchanged twins, starts built from the data and starts
// drawn over the box by turns, every kDesignTurnsPerCorner-th turn of the
// data design a corner of the box in its place (the data design once the
// corners are used up, only drawn ones once the data design is too), until
// there are n. A corner that held parameters make the same as one used
// before is passed over.
std::vector<Vector> draw_starts(const RunState& rs, int n, std::uint64_t seed) {
  std::vector<Vector> starts;
  Vector first;
  for (int P = 1; P <= rs.NV; ++P) first(P) = rs.X(P);
  const Shares below = marginal_shares(rs);
  std::mt19937_64 gen(seed);
  auto add = [&](const Vector& x) {
    for (const Vector& y : {x, exchanged(rs, x)}) {
      if (static_cast<int>(starts.size()) < n) starts.push_back(rounded_as_saved(rs, y));
    }
  };
  starts.push_back(first);
  if (n > 1) starts.push_back(rounded_as_saved(rs, exchanged(rs, first)));
  const std::vector<DesignPoint> designed = data_design();
  const std::vector<CornerPoint> corners = corner_design(rs.NSLOPE);
  std::vector<Vector> corners_used;
  std::size_t design = 0, corner = 0;
  // The next corner that differs from those used; false when none is left.
  auto next_corner = [&](Vector& x) {
    while (corner < corners.size()) {
      const CornerPoint c = corners[corner++];
      Vector y = first;
      set_free(rs, y, kMeanDistancePosition, c.h);
      set_free(rs, y, sd_position(1), c.s1);
      set_free(rs, y, sd_position(2), c.s2);
      set_free(rs, y, kPrevalencePosition, c.p);
      for (int i = 1; i <= rs.NSLOPE; ++i) {
        const bool steep = c.steep == -1 || c.steep == i;
        set_free(rs, y, slope_position(rs, i), steep ? kSlopeUpper : kModerateSlope);
      }
      thresholds_from_shares(rs, below, y, nullptr);
      const bool repeated =
          std::any_of(corners_used.begin(), corners_used.end(), [&](const Vector& u) {
            for (int P = 1; P <= rs.NV; ++P) {
              if (u(P) != y(P)) return false;
            }
            return true;
          });
      if (!repeated) {
        corners_used.push_back(y);
        x = y;
        return true;
      }
    }
    return false;
  };
  for (int turn = 0; static_cast<int>(starts.size()) < n; ++turn) {
    Vector x = first;
    const bool corner_turn = turn % (2 * kDesignTurnsPerCorner) == 2 * kDesignTurnsPerCorner - 2;
    if (turn % 2 == 0 && corner_turn && next_corner(x)) {
      // x is the corner.
    } else if (turn % 2 == 0 && design < designed.size()) {
      const DesignPoint d = designed[design++];
      set_free(rs, x, kMeanDistancePosition, d.h);
      set_free(rs, x, sd_position(1), d.s1);
      set_free(rs, x, sd_position(2), d.s2);
      set_free(rs, x, kPrevalencePosition, d.p);
      for (int i = 1; i <= rs.NSLOPE; ++i) set_free(rs, x, slope_position(rs, i), d.a);
      thresholds_from_shares(rs, below, x, nullptr);
    } else {
      // Every component is drawn, held ones too, so that holding a
      // parameter does not change the draws of the others.
      const double h = uniform(gen, -kBoxMeanDistance, kBoxMeanDistance);
      const double s1 = log_uniform(gen, kSdLower, kSdUpper);
      const double s2 = log_uniform(gen, kSdLower, kSdUpper);
      const double lo = std::log(kBoxPrevalence / (1.0 - kBoxPrevalence));
      const double logit = uniform(gen, lo, -lo);
      set_free(rs, x, kMeanDistancePosition, h);
      set_free(rs, x, sd_position(1), s1);
      set_free(rs, x, sd_position(2), s2);
      set_free(rs, x, kPrevalencePosition, 1.0 / (1.0 + std::exp(-logit)));
      for (int i = 1; i <= rs.NSLOPE; ++i) {
        set_free(rs, x, slope_position(rs, i), log_uniform(gen, kSlopeLower, kSlopeUpper));
      }
      thresholds_from_shares(rs, below, x, &gen);
    }
    add(x);
  }
  return starts;
}

// The values of START.RPS as a start of this design: read as a run with
// IPREV = 1 reads them, and then only when there are exactly NV of them,
// every one a number, each free one within its parameter's bounds as
// START.RPS writes them (an estimate on a bound such as 0.999f, written to
// 10 decimals, lies a little beyond it; the search starts from the bound)
// and each held one where the run holds it (a file of another design or
// another model is no start of this one). Returns why they do not fit;
// empty when they do.
std::string start_of_file(const RunState& rs, const std::string& text, Vector& x) {
  SilentSearch scratch(rs);
  RunState& c = scratch.rs();
  InputNotes notes;
  c.input_notes = &notes;
  std::istringstream in(text);
  try {
    read_start_file(c, in);
  } catch (const RunEnd& end) {
    return (end.line > 0 ? "line " + std::to_string(end.line) + ": " : std::string()) + end.message;
  }
  if (!notes.warnings.empty()) {
    return "it holds more values than the " + std::to_string(rs.NV) + " of this design";
  }
  for (int P = 1; P <= rs.NV; ++P) {
    const double v = c.X(P);
    const std::string which =
        "parameter " + std::to_string(P) + " (" + parameter_meaning(rs, P) + ")";
    if (!std::isfinite(v)) return "the value of " + which + " is not a number";
    if (held(rs, P)) {
      if (v != as_saved(rs.X(P))) {
        return which + " is held at " + number_text(rs.X(P)) + ", not at its " + number_text(v);
      }
    } else if (parameter_bounded(P) &&
               (v < as_saved(parameter_lower(rs, P)) || v > as_saved(parameter_upper(rs, P)))) {
      return "the value " + number_text(v) + " of " + which + " lies outside its bounds " +
             short_number(parameter_lower(rs, P)) + " to " + short_number(parameter_upper(rs, P));
    }
    x(P) = v;
  }
  return "";
}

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
};
Stages search_in_stages(const RunState& rs, int n, std::uint64_t seed, const ForEach& for_each,
                        const FromFolder& folder = {}) {
  Stages st;
  std::vector<Vector> starts = draw_starts(rs, kScreenPerStart * n, seed);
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
  if (st.outcomes.empty()) {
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

StartOutcome best_of_starts(const RunState& rs, int n, std::uint64_t seed) {
  const ForEach in_turn = [](int count, const std::function<void(int)>& task) {
    for (int k = 0; k < count; ++k) task(k);
    return 1;
  };
  const Stages st = search_in_stages(rs, n, seed, in_turn);
  return st.outcomes[best_outcome(st.outcomes)];
}

void search_multistart(RunState& rs, int n, std::uint64_t seed, int jobs_asked,
                       const FolderBefore& before, MultistartResult& result) {
  const ForEach in_parallel = [&](int count, const std::function<void(int)>& task) {
    return run_parallel(count, thread_count(jobs_asked, count), task, rs.notes, "searches");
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

int refit_best(RunState& rs, MultistartResult& result) {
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

int searches_at_best(const std::vector<StartOutcome>& outcomes, std::size_t best) {
  for (const auto& m : optimum_members(outcomes)) {
    if (std::find(m.begin(), m.end(), best) != m.end()) return static_cast<int>(m.size());
  }
  return 0;
}

}  // namespace rps
