// Report section 3: the fitted model. a. the two latent distributions with
// the latent trait variance, b. the slopes with the measurement error and the
// latent correlations they imply, c. the thresholds.
#pragma once

#include "run/run_state.h"

namespace rps {

// Moments of the latent trait over the whole population, a two-component
// normal mixture.
struct LatentMoments {
  double M = 0.0;  // overall mean
  double W = 0.0;  // within-distribution variance
  double B = 0.0;  // between-distribution variance
  double V = 0.0;  // latent trait variance B + W
};

LatentMoments latent_moments(const RunState& rs);

// What slope i implies: the measurement error 1/a; with E = 1/a^2 the error
// variance on the latent scale, the latent correlation R = sqrt(V / (V + E))
// with the trait of variance V, and R2 = sqrt(1 / (1 + E)), the correlation
// with a trait of variance 1.
struct SlopeQuantities {
  double error = 0.0;
  double R = 0.0;
  double R2 = 0.0;
};
SlopeQuantities slope_quantities(const RunState& rs, const LatentMoments& m, int i);

// T(i), the mean of item i's thresholds, added term by term.
double mean_threshold(const RunState& rs, int i);

// Writes section 3 "PARAMETER ESTIMATES" to *rs.report. Sets NDIST to 2, the
// number of latent distributions of the model, before listing them (section 1
// has printed the control-file value by then).
void write_estimates(RunState& rs);

}  // namespace rps
