// Set-up before the search: evaluation count, latent grid, pattern or
// binomial table, and the minimizer's bounds, steps and fixed marks.
#pragma once

#include "run/run_state.h"

namespace rps {

void INIT(RunState& rs);

}  // namespace rps
