// What a run leaves for the results that only options ask for: the JSON
// file, the figure, the bootstrap and the warnings after the run.
#pragma once

#include <string>
#include <vector>

#include "run/driver_multistart.h"
#include "run/options.h"
#include "run/run_state.h"

namespace rps {

struct BootstrapResult;  // run/driver_bootstrap.h

struct RunSummary {
  const RunState* fitted = nullptr;  // the state the report describes; null when the run stopped early
  int status = 1;                    // exit status of the run
  int flag = 0;                      // 1 converged, 0 stopped at the evaluation limit
  const std::vector<StartOutcome>* starts = nullptr;  // with --starts: every start's outcome
  std::size_t best = 0;                                // index of the best start
  const BootstrapResult* bootstrap = nullptr;          // with --bootstrap
};

// What parameter P means in words, in the layout of X ("slope of item 3").
std::string parameter_meaning(const RunState& rs, int P);
// Whether parameter P has bounds of the model (the mean distance has none).
bool parameter_bounded(const RunState& rs, int P);
// -1 when the estimate of P ends on its lower bound, +1 on its upper bound,
// 0 otherwise.
int bound_reached(const RunState& rs, int P);
// The warnings of the fitted run, each without its prefix and line end;
// shared by the JSON results and the warnings after the run.
std::vector<std::string> run_warnings(const RunSummary& summary);

// Warnings on standard error after the run (never changing any file).
void write_warnings(const RunSummary& summary, std::ostream& err);
// --json FILE: every result of the run; throws RunEnd{InputError} when the
// file cannot be written.
void write_json(const RunSummary& summary, const Options& options);
// --plot FILE (.svg, .pdf or .png): latent densities, response curves and
// observed against expected frequencies.
void write_plot(const RunSummary& summary, const Options& options);

}  // namespace rps
