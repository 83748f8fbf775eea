// Set-up before the search: evaluation count, latent grid, pattern or
// binomial table, and the minimizer's bounds, steps and fixed marks.
#pragma once

#include "run/run_state.h"

namespace rps {

// Written on the notes stream before " BEGIN" when both standard deviations
// and every slope are free: the unit of the latent trait is then not pinned
// down by anything but the finite grid.
inline constexpr const char* kMsgScaleNote =
    " NOTE: both standard deviations (parameters 2 and 3) are free and no slope"
    " is held fixed, so the scale of the latent trait is not identified:"
    " stretching the trait, the means and the thresholds while shrinking the"
    " slopes leaves the fit almost unchanged, and the search may wander for"
    " thousands of evaluations. Hold one standard deviation fixed through the"
    " fixed-parameter lines, for example parameter 2 at 1.0.";

// Resets NITER, writes " BEGIN", builds THETA and DTHETA, IPAT (full table)
// or NCOMB (varying panel), and fills XLOWER, XUPPER, XSTEP, XSTMIN and
// IFIXED.
void INIT(RunState& rs);

}  // namespace rps
