/*
 * Runs five analyses, each reading the same fitted state, and gathers their results; one_class
 * stays an empty optional.
 */
#include "analysis/fit_details.h"

namespace rps {

FitDetails compute_fit_details(const RunState& fitted) {
  FitDetails d;
  d.information = observed_information(fitted);
  d.criteria = information_criteria(fitted);
  d.classification = classification_quality(fitted);
  d.residuals = standardized_residuals(fitted);
  d.pairs = pair_residuals(fitted);
  return d;
}

}  // namespace rps
