// The run as the command line asks for it.
#pragma once

#include "run/options.h"
#include "run/run_state.h"

namespace rps {

// The plain run, or several starts with the best one's outputs, then the
// results that the options ask for. Console lines go to rs.console, notes
// and progress to rs.notes. Returns the exit status.
int run_with_options(RunState& rs, const Options& options);

}  // namespace rps
