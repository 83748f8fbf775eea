// Vein moves of the direct-search minimizer.
//
// After a turn, the drift of the last cycle (VMOVE, each parameter's move in
// step units) is compared with the drift of the cycle before (VLAST). When
// the two agree in direction, the whole vector is pushed along the drift:
// from the base point the displacement XMOVE is doubled and tried, and doubled
// again from every improved point. When a trial fails, the values at
// XBASE - XMOVE/2, XBASE and XBASE + XMOVE define a parabola whose minimum
// gives one more trial. Vein trials are clamped onto the bounds rather than
// rejected, so a point exactly on a bound is evaluated.
//
// The steps of the vein stage (vein_stage), as the comments below number
// them:
//   1. The alignment: the cosine between the drifts VMOVE and VLAST.
//   2. The gate that decides whether a vein move is tried at all.
//   3. A new record of the point, its drift direction and its value.
//   4. The choice of direction: an old record's, when one agrees better.
//   5. Otherwise the default vein, along the moves of the last cycle.
//   6. Doubling trials along the chosen displacement.
//   7. One more trial at the minimum of the parabola through the last
//      three values.
//   8. Gains count as success; else the next old record, or the default
//      vein last.
//   9. Success: a move towards an old record empties the history.
#include "estimation/vein.h"

#include <algorithm>
#include <cmath>

namespace rps {

namespace {

constexpr int kMinRecordsForOld = 3;   // records needed before an old direction is tried
constexpr int kCyclesWithoutTest = 5;  // complete cycles after which the end-of-cycle
                                       // vein is tried without the alignment test
// g = 1 - 0.99 with 0.99 a single-precision literal: 0.009999990463256836.
constexpr double kThresholdG = 1.0 - static_cast<double>(0.99f);
constexpr double kThresholdCap = 0.999;  // largest alignment threshold

// X(I) = max(XLOWER(I), min(XUPPER(I), value)).
void clamp_into(RunState& rs, int I, double value) {
  rs.X(I) = std::max(rs.XLOWER(I), std::min(rs.XUPPER(I), value));
}

// 2. The gate: in the first cycle after a restart only the end-of-cycle vein
// is tried; later, mid-cycle veins need the alignment, and the end-of-cycle
// vein needs it only until five complete cycles have passed. The minimizer
// never calls the stage while NCYCLE is 0.
bool gate_opens(int NCYCLE, bool last, bool aligned) {
  if (NCYCLE == 1) return last && aligned;
  if (!last) return aligned;
  return NCYCLE >= kCyclesWithoutTest || aligned;
}

// 3. A new record of the present point, drift direction and value; the
// sixteenth record pushes the oldest out.
void add_record(const RunState& rs, StepitWork& w, double SB) {
  w.NGAIN = 0;
  w.IOLD = 0;
  w.KLEFT = 0;
  w.KFROM = 1;
  w.NHIST += 1;
  if (w.NHIST == kMaxHist + 1) {
    w.NHIST = kMaxHist;
    for (int K = 1; K <= kMaxHist - 1; ++K) {
      for (int I = 1; I <= rs.NV; ++I) {
        w.HISTX(I, K) = w.HISTX(I, K + 1);
        w.HISTU(I, K) = w.HISTU(I, K + 1);
      }
      w.HISTF(K) = w.HISTF(K + 1);
    }
  }
  for (int I = 1; I <= rs.NV; ++I) {
    w.HISTX(I, w.NHIST) = rs.X(I);
    w.HISTU(I, w.NHIST) = w.VMOVE(I) / SB;
  }
  w.HISTF(w.NHIST) = w.BEST;
}

// 4. Looks, from KFROM on, for an old record whose direction agrees better
// with the newest direction than the previous record's does (c0). On a find,
// the displacement becomes half the way from that record to X, so that the
// first (doubled) trial continues the line from the record through X by the
// same length; FPRIOR estimates the value halfway back as the mean of the
// record's value and BEST.
bool choose_old_record(const RunState& rs, StepitWork& w, double c0) {
  w.IOLD = 0;
  for (int K = w.KFROM; K <= w.NHIST - 2; ++K) {
    w.KLEFT = w.NHIST - 2 - K;
    double dot = 0.0;
    for (int I = 1; I <= rs.NV; ++I) dot = dot + w.HISTU(I, w.NHIST) * w.HISTU(I, K);
    if (dot > c0) {
      w.IOLD = 1;
      w.KFROM = K + 1;
      for (int I = 1; I <= rs.NV; ++I) {
        w.XKEEP(I) = w.XMOVE(I);
        w.XMOVE(I) = 0.5 * (rs.X(I) - w.HISTX(I, K));
      }
      w.FPRIOR = 0.5 * (w.HISTF(K) - w.BEST) + w.BEST;
      return true;
    }
  }
  return false;
}

// 6. Doubling trials: from each improved point the displacement is doubled
// again. Returns with X at the failing trial and FVAL its value.
void run_trials(RunState& rs, StepitWork& w) {
  for (;;) {
    for (int I = 1; I <= rs.NV; ++I) {
      w.XBASE(I) = rs.X(I);
      w.XMOVE(I) = 2.0 * w.XMOVE(I);
    }
    for (int I = 1; I <= rs.NV; ++I) {
      if (rs.IFIXED(I) == 0) clamp_into(rs, I, rs.X(I) + w.XMOVE(I));
    }
    evaluate(rs, w);
    if (!(rs.FVAL < w.BEST)) return;
    w.FPRIOR = w.BEST;
    w.BEST = rs.FVAL;
    w.NGAIN += 1;
  }
}

// 7. Parabola through FPRIOR at XBASE - XMOVE/2, BEST at XBASE and FVAL at
// XBASE + XMOVE: its minimum lies at XBASE + t*XMOVE with
//   t = (4*FPRIOR - 3*BEST - FVAL) / (4 * (2*FPRIOR - 3*BEST + FVAL)),
// t = 0 when the curvature term vanishes. Returns true when it improves.
bool interpolate(RunState& rs, StepitWork& w) {
  const double r = ((2.0 * w.FPRIOR) - (3.0 * w.BEST)) + rs.FVAL;
  double t = 0.0;
  if (r != 0.0) t = (0.25 * (((4.0 * w.FPRIOR) - (3.0 * w.BEST)) - rs.FVAL)) / r;
  for (int I = 1; I <= rs.NV; ++I) {
    if (rs.IFIXED(I) == 0) clamp_into(rs, I, w.XBASE(I) + t * w.XMOVE(I));
  }
  evaluate(rs, w);
  if (rs.FVAL < w.BEST) {
    w.BEST = rs.FVAL;
    return true;
  }
  return false;
}

// 9. A successful move towards an old record makes the history stale.
bool succeed(StepitWork& w) {
  if (w.IOLD == 1) empty_history(w);
  return true;
}

}  // namespace

void call_objective(RunState& rs) { rs.objective(rs); }

void evaluate(RunState& rs, StepitWork& w) {
  call_objective(rs);
  w.NCALL += 1;
}

double vein_threshold(int n) {
  if (n == 1) return 0.0;
  // The exponent b and the factor c make the threshold fall with n; the cap
  // keeps it below 1 so that two drifts never need to be exactly parallel.
  const double b = 2.0 / static_cast<double>(n - 1);
  const double root = std::sqrt(static_cast<double>(n));
  const double c = 2.0 * ((1.0 / root) / (1.0 - std::pow(0.5, b)) - 1.0);
  const double v = (1.0 + kThresholdG * c) * (1.0 - std::pow(kThresholdG, b));
  return std::min(kThresholdCap, std::abs(v));
}

void empty_history(StepitWork& w) { w.NHIST = 0; }

void halve_history_component(StepitWork& w, int J) {
  for (int K = 1; K <= kMaxHist; ++K) w.HISTU(J, K) = 0.5 * w.HISTU(J, K);
}

void enlarge_step(StepitWork& w, int J) {
  w.STEP(J) = 2.0 * std::abs(w.STEP(J));
  w.VMOVE(J) = 0.5 * w.VMOVE(J);
  w.VLAST(J) = 0.5 * w.VLAST(J);
  halve_history_component(w, J);
}

bool vein_stage(RunState& rs, StepitWork& w, int J, bool last) {
  // 1. Alignment of the drift of the last cycle (VMOVE) with the drift of the
  //    cycle before (VLAST): the cosine of the angle between them.
  double SA2 = 0.0;
  double SB2 = 0.0;
  for (int I = 1; I <= rs.NV; ++I) {
    SA2 = SA2 + w.VLAST(I) * w.VLAST(I);
    SB2 = SB2 + w.VMOVE(I) * w.VMOVE(I);
  }
  const double SA = std::sqrt(SA2);
  const double SB = std::sqrt(SB2);
  if (SA * SB <= 0.0) return false;
  double cosine = 0.0;
  for (int I = 1; I <= rs.NV; ++I) cosine = cosine + (w.VLAST(I) / SA) * (w.VMOVE(I) / SB);

  // 2. The gate.
  if (!gate_opens(w.NCYCLE, last, cosine >= w.COSMIN)) return false;

  // 3. A new record.
  add_record(rs, w, SB);

  // 4. Choice of direction: an old record's only when three records exist;
  //    c0 is the agreement of the newest direction with the previous one.
  bool search = false;
  double c0 = 0.0;
  if (w.NHIST >= kMinRecordsForOld) {
    for (int I = 1; I <= rs.NV; ++I) c0 = c0 + w.HISTU(I, w.NHIST) * w.HISTU(I, w.NHIST - 1);
    search = true;
  }
  for (;;) {
    const bool old = search && choose_old_record(rs, w, c0);
    if (!old) {
      // 5. Default vein: X - XMOVE is the point J's previous turn ended at,
      //    one cycle ago, with the value FTURN(J).
      w.FPRIOR = w.FTURN(J);
    }

    // 6. Doubling trials.
    run_trials(rs, w);

    // 7. After the failing trial: an old direction without any gain gives
    //    way to the next qualifying record; otherwise interpolate.
    if (w.KLEFT > 0 && w.NGAIN == 0) {
      for (int I = 1; I <= rs.NV; ++I) {
        w.XMOVE(I) = w.XKEEP(I);
        rs.X(I) = w.XBASE(I);
      }
    } else {
      if (interpolate(rs, w)) return succeed(w);
      const bool restore = w.NGAIN == 0 && w.IOLD == 1;
      for (int I = 1; I <= rs.NV; ++I) {
        rs.X(I) = w.XBASE(I);
        w.XMOVE(I) = restore ? w.XKEEP(I) : 0.5 * w.XMOVE(I);
      }
    }

    // 8. Gains count as success; otherwise try the next old record, or the
    //    default vein last; a failed default vein forgets its record.
    if (w.NGAIN > 0) return succeed(w);
    if (w.KLEFT > 0) {
      search = true;
      continue;
    }
    if (w.IOLD == 0) {
      w.NHIST = std::max(w.NHIST - 1, 0);
      return false;
    }
    w.IOLD = 0;
    search = false;
  }
}

}  // namespace rps
