// Report section 2: how well the fitted model reproduces the observed
// pattern frequencies.
#pragma once

#include "run/run_state.h"

namespace rps {

// The statistics of section 2, from OBSF, EXPF, NCASES, NCELL and NPAR.
struct FitStatistics {
  double LL = 0.0;   // multinomial log-likelihood without its constant term
  double X2 = 0.0;   // Pearson chi-square, unlisted patterns included
  double SE = 0.0;   // sum of the listed expected frequencies
  double AIC = 0.0;  // Akaike's information criterion
  double SBC = 0.0;  // Schwarz's Bayesian criterion
  int DF = 0;        // degrees of freedom: NCELL - NPAR - 1
};

FitStatistics fit_statistics(const RunState& rs);

// Writes section 2 "FIT STATISTICS" to *rs.report. flag 1 says the search
// converged, 0 that the evaluation limit stopped it; any other flag writes
// no convergence line.
void write_fit(const RunState& rs, int flag);

}  // namespace rps
