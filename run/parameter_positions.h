// The positions of the parameter vector X, from the sizes of the design
// alone: the number of slopes NSLOPE, of items with thresholds NTHR and of
// levels MC.
//
//   1                      half the distance between the latent means
//   2, 3                   the standard deviations of distributions 1 and 2
//   4                      the prevalence of distribution 2
//   5 .. 4+NSLOPE          the slopes: one per item, or one shared by all
//                          items (EME) or by the raters of a varying panel
//   5+NSLOPE .. NV         the thresholds item by item, levels j = 2..MC
//                          fastest: MC - 1 per item, NTHR items
//
// Every reader and writer of the vector asks here; what a position is
// called, its bounds and whether an estimate lies on one are the model's
// (model/parameter_layout.h).
#pragma once

#include "run/run_state.h"

namespace rps {

// The four latent parameters.
inline constexpr int kMeanDistancePosition = 1;
inline constexpr int kPrevalencePosition = 4;
inline constexpr int sd_position(int d) { return 1 + d; }  // d = 1, 2
inline constexpr int kLatentParameters = 4;

// The slope of item i (1..NITEMS): its own, or the one shared when there is
// a single slope.
inline constexpr int slope_position(int nslope, int i) {
  return nslope == 1 ? kLatentParameters + 1 : kLatentParameters + i;
}
// The first threshold's position.
inline constexpr int first_threshold_position(int nslope) { return kLatentParameters + nslope + 1; }
// The threshold of item i (1..NTHR) for level j (2..MC).
inline constexpr int threshold_position(int nslope, int mc, int i, int j) {
  return kLatentParameters + nslope + (i - 1) * (mc - 1) + (j - 1);
}
// NV, the length of the vector.
inline constexpr int parameter_vector_size(int nslope, int nthr, int mc) {
  return (mc - 1) * nthr + nslope + kLatentParameters;
}

// The same for the design of a run state.
inline int slope_position(const RunState& rs, int i) { return slope_position(rs.NSLOPE, i); }
inline int first_threshold_position(const RunState& rs) {
  return first_threshold_position(rs.NSLOPE);
}
inline int threshold_position(const RunState& rs, int i, int j) {
  return threshold_position(rs.NSLOPE, rs.MC, i, j);
}

}  // namespace rps
