// Start values of the fit from the data. The latent mixture starts
// symmetric: half the distance between the means 1.0, both standard
// deviations 1.0 (the first held, which fixes the scale of the trait), the
// prevalence 0.5, every slope 1.5. Each item's thresholds stand where its
// cumulative marginal proportions put them under that mixture: an item of
// slope a under a trait of mean m and variance v gives level j or above with
// probability about Phi((m - t_j) / sqrt(1/a^2 + v)), so
//   t_j = m + z(share of ratings below level j) sqrt(1/a^2 + v),
// with the shares kept half a case from 0 and 1, and the thresholds kept
// strictly ascending (a level never used still has a threshold above the
// one below it) and well inside their bounds -10 to 10.
#pragma once

#include <vector>

#include "import/layout.h"
#include "run/parameter_positions.h"

namespace rps {

inline constexpr double kStartHalfDistance = 1.0;
inline constexpr double kStartSd = 1.0;
inline constexpr double kStartPrevalence = 0.5;
inline constexpr double kStartSlope = 1.5;
inline constexpr int kHeldParameter = sd_position(1);  // the standard deviation of distribution 1

// The start vector X(1..NV) as x[0..NV-1], each value rounded to the four
// decimals the control file is written with.
std::vector<double> start_vector(const Ratings& ratings, const CaseTable& table);

}  // namespace rps
