#include "analysis/start_design.h"

#include <algorithm>
#include <boost/math/distributions/normal.hpp>
#include <cmath>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/exact_draws.h"
#include "analysis/run_copy.h"
#include "data/startv.h"
#include "model/parameter_layout.h"
#include "run/fields.h"
#include "run/input_notes.h"
#include "run/run_end.h"

namespace rps {

namespace {

constexpr double kMinGap = 0.001;  // smallest distance of drawn thresholds

double uniform(std::mt19937_64& gen, double lo, double hi) {
  return lo + (hi - lo) * unit_uniform(gen);
}

double clamp(double v, double lo, double hi) { return std::max(lo, std::min(hi, v)); }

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
// seldom (measured with scripts/search_study.py, see docs/search-and-bootstrap.md).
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

}  // namespace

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

namespace {

double log_uniform(std::mt19937_64& gen, double lo, double hi) {
  return std::exp(uniform(gen, std::log(lo), std::log(hi)));
}

}  // namespace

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

}  // namespace rps
