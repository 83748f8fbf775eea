// The run driver: one analysis from the control file to the report.
#pragma once

#include "run/run_state.h"

namespace rps {

// Carries out the run in rs.dir and returns the exit status: 0 converged,
// 2 stopped at the evaluation limit (report written), 1 stopped by bad input,
// a rejected design or a file error.
int RPSE(RunState& rs);

}  // namespace rps
