// The report OUTPUT.RPS, written in one pass at the end of the run, then the
// parameter vector saved to START.RPS.
#pragma once

#include "run/run_state.h"

namespace rps {

// flag 1: the search converged; 0: the evaluation limit stopped it.
void REPORT(RunState& rs, int flag);

}  // namespace rps
