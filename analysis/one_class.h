// Is a second latent class needed? The model with a single normal latent
// distribution is the two-class model with the mean distance held at 0,
// both standard deviations held equal at the value that fixes the scale
// (that of a held one, or 1 when neither is held) and the prevalence held
// (with equal components it has no effect); everything else stays free.
// The likelihood-ratio statistic LR = G²(one) - G²(two) compares them.
//
// The two-class model contains the one-class model only when its held
// latent parameters agree with it: a mean distance held away from 0, or
// standard deviations held unequal, leave the one-class model outside it,
// and then LR tests nothing and is not given. When the models are nested,
// the one-class estimates are also a point of the two-class model with the
// same fitted table, and a two-class search from there ends at or below
// G²(one); G²(two) is the lower of that fit and the fit the report
// describes, so that LR is never negative. The search of the report may
// have stopped at a worse optimum than the one reached from one class;
// `main_not_best` tells when.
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

#include "analysis/grid_check.h"
#include "analysis/start_design.h"
#include "run/options.h"
#include "run/run_state.h"

namespace rps {

struct FitDetails;  // analysis/fit_details.h

struct OneClassResult {
  bool fitted = false;         // the one-class model was fitted
  std::string problem;         // why not, when it was not
  bool converged = false;      // its search converged
  double g2_one = 0.0;         // G² of the one-class fit
  bool nested = true;          // the two-class model contains the one-class model
  std::string not_nested;      // why it does not, when it does not
  double g2_main = 0.0;        // G² of the fit the report describes
  double g2_from_one = 0.0;    // G² of the two-class fit from the one-class estimates
  double g2_two = 0.0;         // G² of the two-class fit LR uses: the lower of the two
  bool main_not_best = false;  // the fit from one class is clearly below the report's
  double lr = 0.0;             // g2_one - g2_two; 0 when not nested
  int parameters_one = 0;      // its free parameters as NPAR counts them
  int parameters_two = 0;
  std::vector<double> estimates;  // X(1..NV) of the one-class fit
  GridCheck grid_check;           // the latent grid at the one-class estimates
  // The fitted one-class model itself, evaluated at its estimates, for its
  // report beside the two-class one: its fit statistics, parameters and
  // curves come from this state as the two-class ones come from theirs.
  // Its details hold the observed information (the held latent parameters
  // and the prevalence outside the matrix) and the information criteria,
  // counting its own NPAR. Both null when it was not fitted.
  std::shared_ptr<const RunState> state;
  std::shared_ptr<const FitDetails> details;

  int replicates = 0;                 // tables drawn (0: no bootstrap)
  int used = 0;                       // those where both models' fits converged
  int lr_at_least = 0;                // of them, LR >= the observed one
  double p_bootstrap = 0.0;           // lr_at_least / used; NaN when none was used
  std::vector<double> lr_replicates;  // LR of each replicate used, in the order drawn
};

// The run state of the one-class model: a copy of `fitted` ready for a
// search, from the two-class estimates with positions 1 to 4 set and held.
// Null, with the reason in `problem`, when the fixed-parameter list has no
// room for them.
std::unique_ptr<RunState> one_class_state(const RunState& fitted, std::string& problem);

// Why the two-class model `fitted` does not contain the one-class model
// `one` (from one_class_state): a held latent parameter that differs from
// the one-class value (the prevalence, of no effect with equal
// distributions, aside). Empty when it contains it.
std::string nesting_problem(const RunState& fitted, const RunState& one);

// Fits the one-class model of `fitted` and, with replicates > 0, the
// bootstrap p-value of LR from that many tables (drawn with `seed`,
// searched on `jobs` threads, each model once from its own estimate, or,
// when starts > 1, as the bootstrap searches a replicate of --starts: the
// two stages with replicate_starts(starts) continued, and from the model's
// estimate and, for the two-class model, from `optima` (the other optima of
// the data's search) besides; the two-class model also from the
// replicate's one-class estimates, LR taking the lower of its two fits as
// for the observed table). Not nested, there is no
// bootstrap: LR is no test. Every search has the evaluation limit of the
// continued searches of its model (continuation_limit, with
// `max_evaluations` from --max-evaluations).
OneClassResult compare_one_class(const RunState& fitted, int replicates,
                                 const SearchSettings& search, std::ostream* err,
                                 const std::vector<Vector>& optima = {});

}  // namespace rps
