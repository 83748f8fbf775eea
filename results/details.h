// DETAILS.RPS (--details): the statistics beyond the report, laid out for
// people, each with a line that says what it means.
#pragma once

#include <string>

#include "analysis/bootstrap.h"
#include "analysis/fit_details.h"
#include "run/run_state.h"

namespace rps {

// The text of DETAILS.RPS for the fitted state; with a bootstrap its
// standard errors stand beside those of the information.
std::string details_text(const RunState& fitted, const FitDetails& details,
                         const BootstrapResult* bootstrap);

// Writes it to DETAILS.RPS in the folder of the run, replacing it whole.
void write_details(const RunState& fitted, const FitDetails& details,
                   const BootstrapResult* bootstrap);

}  // namespace rps
