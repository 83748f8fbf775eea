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

// Writes section 3 "PARAMETER ESTIMATES" to *rs.report. Sets NDIST to 2, the
// number of latent distributions of the model, before listing them (section 1
// has printed the control-file value by then).
void write_estimates(RunState& rs);

}  // namespace rps
