/*
 * Translates a position in the parameter vector X into what stands there: a name, a description in
 * words, and bounds. The naming and bound functions go through parameter_place, which classifies
 * the position from the model's dimensions, so a change of layout must be matched there.
 * set_parameter_bounds copies the bounds into the run state, while bound_side works them out anew
 * and compares a value with them. Positions count from 1.
 */
#include "model/parameter_layout.h"

#include <cmath>

namespace rps {

namespace {

// Relative distance from a bound within which a value lies on it.
constexpr double kBoundTolerance = 1e-6;

// What stands at position P.
enum class ParameterKind { MeanDistance, StandardDeviation, Prevalence, Slope, Threshold };
struct ParameterPlace {
  ParameterKind kind = ParameterKind::MeanDistance;
  int index = 0;  // distribution of a standard deviation, slope number, threshold item
  int level = 0;  // level j (2..MC) of a threshold
};

// The tests run in order of position: the slope test checks only an upper limit and relies on the
// latent parameters having been taken before it. P must lie in 1 to NV, since whatever passes the
// other tests is read as a threshold.
ParameterPlace parameter_place(const RunState& rs, int P) {
  ParameterPlace p;
  if (P == kMeanDistancePosition) {
    p.kind = ParameterKind::MeanDistance;
  } else if (P == sd_position(1) || P == sd_position(2)) {
    p.kind = ParameterKind::StandardDeviation;
    p.index = P - 1;
  } else if (P == kPrevalencePosition) {
    p.kind = ParameterKind::Prevalence;
    p.index = 2;
  } else if (P < first_threshold_position(rs)) {
    p.kind = ParameterKind::Slope;
    p.index = P - kLatentParameters;
  } else {
    // With MC = 4 each item has 3 thresholds, so t = 4 gives item 4 / 3 + 1 = 2 and level 4 % 3 +
    // 2 = 3. MC must be at least 2, or the division is by zero.
    const int t = P - first_threshold_position(rs);  // from 0, levels fastest
    p.kind = ParameterKind::Threshold;
    p.index = t / (rs.MC - 1) + 1;
    p.level = t % (rs.MC - 1) + 2;
  }
  return p;
}

}  // namespace

std::string parameter_name(const RunState& rs, int P) {
  const ParameterPlace p = parameter_place(rs, P);
  switch (p.kind) {
    case ParameterKind::MeanDistance: return "HDIFF";
    case ParameterKind::StandardDeviation: return "XSD(" + std::to_string(p.index) + ")";
    case ParameterKind::Prevalence: return "PREV(2)";
    case ParameterKind::Slope: return "SLOPE(" + std::to_string(p.index) + ")";
    case ParameterKind::Threshold:
      return "THRESH(" + std::to_string(p.index) + "," + std::to_string(p.level) + ")";
  }
  return "";
}

std::string parameter_meaning(const RunState& rs, int P) {
  const ParameterPlace p = parameter_place(rs, P);
  switch (p.kind) {
    case ParameterKind::MeanDistance: return "half the distance between the latent means";
    case ParameterKind::StandardDeviation:
      return "standard deviation of latent distribution " + std::to_string(p.index);
    case ParameterKind::Prevalence: return "prevalence of latent distribution 2";
    case ParameterKind::Slope:
      if (rs.IVARY == 1) return "slope shared by the raters";
      // A single item also has NSLOPE = 1, but nothing shares its slope, so it is described as the
      // slope of item 1.
      if (rs.NSLOPE == 1 && rs.NITEMS > 1) return "slope shared by all items";
      return "slope of item " + std::to_string(p.index);
    case ParameterKind::Threshold:
      if (rs.IVARY == 1) {
        return "threshold shared by the raters for level " + std::to_string(p.level);
      }
      return "threshold of item " + std::to_string(p.index) + " for level " +
             std::to_string(p.level);
  }
  return "";
}

bool parameter_bounded(int P) { return P != kMeanDistancePosition; }

double parameter_lower(const RunState& rs, int P) {
  switch (parameter_place(rs, P).kind) {
    // The mean distance has no bounds; this 0, like the one in parameter_upper, only fills the
    // place, so ask parameter_bounded before using either.
    case ParameterKind::MeanDistance: return 0.0;
    case ParameterKind::StandardDeviation: return kSdLower;
    case ParameterKind::Prevalence: return kPrevLower;
    case ParameterKind::Slope: return kSlopeLower;
    case ParameterKind::Threshold: return kThreshLower;
  }
  return 0.0;
}

double parameter_upper(const RunState& rs, int P) {
  switch (parameter_place(rs, P).kind) {
    case ParameterKind::MeanDistance: return 0.0;
    case ParameterKind::StandardDeviation: return kSdUpper;
    case ParameterKind::Prevalence: return kPrevUpper;
    case ParameterKind::Slope: return kSlopeUpper;
    case ParameterKind::Threshold: return kThreshUpper;
  }
  return 0.0;
}

void set_parameter_bounds(RunState& rs) {
  for (int P = 1; P <= rs.NV; ++P) {
    rs.XLOWER(P) = parameter_lower(rs, P);
    rs.XUPPER(P) = parameter_upper(rs, P);
  }
}

bool parameter_listed_as_held(const RunState& rs, int P) {
  for (int E = 1; E <= kMaxFixed; ++E) {
    if (rs.IFIX(E) == P) return true;
  }
  return false;
}

namespace {

// -1 when the value v of position P lies on its lower bound, +1 on its
// upper bound, 0 otherwise.
int bound_side(const RunState& rs, int P, double v) {
  // Without this exit the mean distance, whose two bounds are both 0, would count as on its lower
  // bound at the value 0.
  if (!parameter_bounded(P)) return 0;
  const double lower = parameter_lower(rs, P), upper = parameter_upper(rs, P);
  // The tolerance scales with the width of the interval: bounds 10 apart give 1e-5. A NaN fails
  // both comparisons and yields 0.
  const double near = kBoundTolerance * (upper - lower);
  if (std::fabs(v - lower) <= near) return -1;
  if (std::fabs(upper - v) <= near) return 1;
  return 0;
}

}  // namespace

int bound_reached(const RunState& rs, int P) { return bound_side(rs, P, rs.X(P)); }

}  // namespace rps
