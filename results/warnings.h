// Warnings after the run, on standard error only: an estimate that ends on
// a bound of its parameter, a model without degrees of freedom, and a table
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
