// Everything the details of a fit hold, computed once after the fit for
// DETAILS.RPS and the JSON results: standard errors from the observed
// information, information criteria, the quality of the classification,
// the residuals and, when asked for, the comparison with one class and
// the latent class model.
#pragma once

#include <optional>
#include <vector>

#include "analysis/fit_quality.h"
#include "analysis/information.h"
#include "analysis/latent_class.h"
#include "analysis/one_class.h"
#include "run/run_state.h"

namespace rps {

struct FitDetails {
  InformationResult information;
  InformationCriteria criteria;
  ClassificationQuality classification;
  std::vector<double> residuals;    // standardized, per listed cell
  std::vector<PairResidual> pairs;  // worst first
  std::optional<OneClassResult> one_class;
  std::optional<LatentClassResult> latent_class;  // with --compare-latent-class
};

// The details of the fitted state (unchanged). The one-class comparison is
// left out unless `one_class` is set.
FitDetails compute_fit_details(const RunState& fitted);

}  // namespace rps
