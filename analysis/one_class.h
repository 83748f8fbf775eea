// Is a second latent class needed? The model with a single normal latent
// distribution is the two-class model with the mean distance held at 0,
// both standard deviations held equal at the value that fixes the scale
// (that of a held one, or 1 when neither is held) and the prevalence held
// (with equal components it has no effect); everything else stays free.
// The likelihood-ratio statistic LR = G²(one) - G²(two) compares them.
//
// Its asymptotic chi-square distribution does not hold: under one class
// the prevalence is not identified and the mean distance lies on the
// boundary of what the two-class model can tell apart. Its p-value is
// therefore taken from a parametric bootstrap under the one-class fit:
// tables drawn from it are fitted by both models, and p is the share of
// them whose LR reaches the observed one.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "run/run_state.h"

namespace rps {

struct OneClassResult {
  bool fitted = false;     // the one-class model was fitted
  std::string problem;     // why not, when it was not
  bool converged = false;  // its search converged
  double g2_one = 0.0;     // G² of the one-class fit
  double g2_two = 0.0;     // G² of the fit the report describes
  double lr = 0.0;         // g2_one - g2_two
  int parameters_one = 0;  // its free parameters as NPAR counts them
  int parameters_two = 0;
  std::vector<double> estimates;  // X(1..NV) of the one-class fit

  int replicates = 0;        // tables drawn (0: no bootstrap)
  int used = 0;              // those where both fits converged
  int lr_at_least = 0;       // of them, LR >= the observed one
  double p_bootstrap = 0.0;  // lr_at_least / used; NaN when none was used
};

// The run state of the one-class model: a copy of `fitted` ready for a
// search, from the two-class estimates with positions 1 to 4 set and held.
// Null, with the reason in `problem`, when the fixed-parameter list has no
// room for them.
std::unique_ptr<RunState> one_class_state(const RunState& fitted, std::string& problem);

// Fits the one-class model of `fitted` and, with replicates > 0, the
// bootstrap p-value of LR from that many tables (drawn with `seed`,
// searched on `jobs` threads, each model once from its own estimate, or
// by the two stages of `starts` searches when starts > 1). Every search has
// the evaluation limit of the continued searches of its model
// (continuation_limit, with `max_evaluations` from --max-evaluations).
OneClassResult compare_one_class(const RunState& fitted, int replicates, std::uint64_t seed,
                                 int jobs, int starts, std::ostream* err, int max_evaluations = 0);

}  // namespace rps
