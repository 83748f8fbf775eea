// Standard errors and a fit test by parametric bootstrap.
#pragma once

#include <string>
#include <vector>

#include "run/options.h"
#include "run/run_state.h"

namespace rps {

struct BootstrapResult {
  int replicates = 0;  // B
};

// Draws options.bootstrap tables from the fitted model, refits each from
// the fitted estimates (in parallel on options.jobs threads) and writes
// BOOTSTRAP.RPS in rs.dir. Progress on `err`.
void run_bootstrap(const RunState& fitted, const Options& options, BootstrapResult& result,
                   std::ostream* err);

}  // namespace rps
