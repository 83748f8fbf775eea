// Warnings after the run, on standard error (and in the JSON results): what
// the fit the report describes needs read with care. An estimate on a bound,
// a latent grid too coarse or too narrow for the estimates, an information
// matrix that is not positive definite or nearly confounded estimates, a
// search that did not converge or a best fit that few starts reached,
// standard errors that understate the uncertainty, a bootstrap of unfinished
// searches, comparisons that found a better optimum or reached theirs once,
// a degenerate class, classes exchanged, no degrees of freedom, and a table
// so sparse that the chi-square statistics are unreliable.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "analysis/run_summary.h"

namespace rps {

// The warnings of the fitted run, each without its prefix and line end;
// shared by the JSON results and the warnings after the run.
std::vector<std::string> run_warnings(const RunSummary& summary);

// Warnings on standard error after the run (never changing any file).
void write_warnings(const RunSummary& summary, std::ostream& err);

}  // namespace rps
