// The summary of a finished run that the results read: the state the report
// describes, how the run ended, what the several starts and the bootstrap
// found, and what the command line asked for.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "analysis/multistart.h"
#include "run/options.h"
#include "run/run_state.h"

namespace rps {

struct BootstrapResult;  // analysis/bootstrap.h
struct FitDetails;       // analysis/fit_details.h
struct GridCheck;        // analysis/grid_check.h
struct TrustVerdict;     // analysis/trust.h

struct RunSummary {
  const RunState* fitted =
      nullptr;     // the state the report describes; null when the run stopped early
  int status = 1;  // exit status of the run
  int flag = 0;    // 1 converged, 0 stopped at the evaluation limit
  const std::vector<StartOutcome>* starts = nullptr;    // with --starts: every continued search
  const std::vector<StartOutcome>* screened = nullptr;  // with --starts: every screened start
  int screen_budget = 0;   // with --starts: evaluations of a screened start at most
  std::size_t best = 0;    // index of the best start
  int previous_start = 0;  // with --starts: the screened start from START.RPS, 0: none
  const BootstrapResult* bootstrap = nullptr;  // with --bootstrap
  // with --details, --json, --csv, --plot or --compare-one-class
  const FitDetails* details = nullptr;
  // The latent grid at the estimates, checked once after every fit.
  const GridCheck* grid_check = nullptr;
  // Whether the standard errors from the information understate the
  // uncertainty, and why (null when not judged).
  const TrustVerdict* trust = nullptr;

  // Names of the raters and labels of the levels that the folder's
  // RATERS.json gives (empty when it gives none), for the JSON results, the
  // figure and the CSV files; and why a RATERS.json there was ignored.
  std::vector<std::string> rater_names;   // one per item
  std::vector<std::string> level_labels;  // one per response level
  std::string names_warning;
  // The readers' warnings about the input files, printed as they were read.
  std::vector<std::string> input_warnings;

  // What the command line asked for, as the JSON results report it.
  Options asked;
};

}  // namespace rps
