// DETAILS.RPS (--details): the statistics beyond the report, laid out for
// people, each with a line that says what it means.
#pragma once

#include <string>
#include <vector>

#include "analysis/bootstrap.h"
#include "analysis/fit_details.h"
#include "analysis/trust.h"
#include "run/run_state.h"

namespace rps {

// The text of DETAILS.RPS for the fitted state; with a bootstrap its
// standard errors stand beside those of the information. With the raters'
// names of RATERS.json (one per item) the page lists them and names the
// rater beside each rater's parameter, derived quantity and pair, after
// the numbered columns, which stay as they are without names.
std::string details_text(const RunState& fitted, const FitDetails& details,
                         const BootstrapResult* bootstrap,
                         const std::vector<std::string>& rater_names = {},
                         const TrustVerdict* trust = nullptr);

// Writes it to DETAILS.RPS in the folder of the run, replacing it whole.
void write_details(const RunState& fitted, const FitDetails& details,
                   const BootstrapResult* bootstrap,
                   const std::vector<std::string>& rater_names = {},
                   const TrustVerdict* trust = nullptr);

}  // namespace rps
