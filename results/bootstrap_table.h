// BOOTSTRAP.RPS (--bootstrap B): the bootstrap's results as fixed-width
// lines in the manner of the report.
#pragma once

#include <string>

#include "analysis/bootstrap.h"
#include "run/run_state.h"

namespace rps {

// Text of BOOTSTRAP.RPS.
std::string bootstrap_table(const RunState& fitted, const BootstrapResult& result);

// Writes it to BOOTSTRAP.RPS in the folder of the run, replacing it whole.
// Throws RunEnd{InputError} when the file cannot be written.
void write_bootstrap_table(const RunState& fitted, const BootstrapResult& result);

}  // namespace rps
