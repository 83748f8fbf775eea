// The layout of the parameter vector X: which position holds what, its name
// and meaning, its bounds, whether it is held, and whether an estimate ends
// on a bound. Every other part of the program asks here; the positions
// themselves, arithmetic on the sizes of the design, are worked out in
// run/parameter_positions.h.
//
//   1                      HDIFF, half the distance between the latent means
//                          (the means are -HDIFF and +HDIFF); no bounds
//   2, 3                   XSD(1), XSD(2), the standard deviations
//   4                      PREV(2), the prevalence of distribution 2
//   5 .. 4+NSLOPE          SLOPE(i): one per item, or one shared by all
//                          items (EME) or by the raters of a varying panel
//   5+NSLOPE .. NV         THRESH(i, j) item by item, levels j = 2..MC
//                          fastest: MC - 1 per item, NTHR items
//
// The control file, START.RPS and the fixed-parameter numbers use this
// order.
#pragma once

#include <string>

#include "run/parameter_positions.h"  // where each parameter stands in X
#include "run/run_state.h"

namespace rps {

// Bounds of the parameter groups. The prevalence and slope bounds are
// single-precision literals carried in double.
inline constexpr double kSdLower = 0.5;
inline constexpr double kSdUpper = 5.0;
inline constexpr double kPrevLower = static_cast<double>(0.001f);  // 0.0010000000474974513
inline constexpr double kPrevUpper = static_cast<double>(0.999f);  // 0.9990000128746033
inline constexpr double kSlopeLower = static_cast<double>(0.01f);  // 0.009999999776482582
inline constexpr double kSlopeUpper = 10.0;
inline constexpr double kThreshLower = -10.0;
inline constexpr double kThreshUpper = 10.0;

// The short name of position P as the report's symbols write it: HDIFF,
// XSD(1), XSD(2), PREV(2), SLOPE(i), THRESH(i,j).
std::string parameter_name(const RunState& rs, int P);
// What position P means in words ("slope of item 3", "threshold of item 1
// for level 2").
std::string parameter_meaning(const RunState& rs, int P);

// Whether position P has bounds of the model (the mean distance has none:
// the minimizer gives its empty interval very wide bounds of its own, which
// are not bounds of the model), and those bounds.
bool parameter_bounded(int P);
double parameter_lower(const RunState& rs, int P);
double parameter_upper(const RunState& rs, int P);
// Sets XLOWER and XUPPER of every position from the bounds above; the mean
// distance gets the empty interval (0, 0).
void set_parameter_bounds(RunState& rs);

// Whether the fixed-parameter list of the control file holds position P.
bool parameter_listed_as_held(const RunState& rs, int P);

// -1 when the estimate X(P) lies on the lower bound of position P, +1 on its
// upper bound, 0 otherwise (always 0 for the mean distance). On a bound
// means within a millionth of the width of the interval: the search never
// evaluates a coordinate trial on or beyond a bound, so an estimate held
// back by a bound stops within a few of its smallest steps of it (each
// 0.01 / 2 000 000 of its start value), unless a vein move put it exactly
// there. A held value beyond a bound is not on it.
int bound_reached(const RunState& rs, int P);

}  // namespace rps
