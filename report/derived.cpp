#include "report/derived.h"

#include <string>
#include <vector>

#include "report/accuracy.h"
#include "report/estimates.h"

namespace rps {

std::vector<std::string> derived_names(const RunState& rs) {
  std::vector<std::string> names{"V"};
  for (int i = 1; i <= rs.NSLOPE; ++i) {
    const std::string n = "(" + std::to_string(i) + ")";
    names.push_back("1/SLOPE" + n);
    names.push_back("R" + n);
    names.push_back("R2" + n);
  }
  if (rs.MC > 2) {
    for (int i = 1; i <= rs.NITEMS; ++i) names.push_back("T(" + std::to_string(i) + ")");
  }
  return names;
}

// The derived quantities of the report's estimates, computed by the report's
// own routines: the latent variance V, per slope the measurement error and
// the latent correlations R and R2, per item the mean threshold.
std::vector<double> derived_values(const RunState& rs) {
  const LatentMoments m = latent_moments(rs);
  std::vector<double> v{m.V};
  for (int i = 1; i <= rs.NSLOPE; ++i) {
    const SlopeQuantities q = slope_quantities(rs, m, i);
    v.push_back(q.error);
    v.push_back(q.R);
    v.push_back(q.R2);
  }
  if (rs.MC > 2) {
    for (int i = 1; i <= rs.NITEMS; ++i) v.push_back(mean_threshold(rs, i));
  }
  return v;
}

std::vector<std::string> accuracy_names(const RunState& rs) {
  std::vector<std::string> names;
  const int raters = rs.IVARY == 1 ? 1 : rs.NITEMS;
  for (int i = 1; i <= raters; ++i) {
    for (int c = 2; c <= rs.MC; ++c) {
      const std::string ic = "(" + std::to_string(i) + "," + std::to_string(c) + ")";
      names.push_back("SE" + ic);
      names.push_back("SP" + ic);
    }
  }
  return names;
}

std::vector<double> accuracy_values(const RunState& rs) {
  std::vector<double> v;
  const int raters = rs.IVARY == 1 ? 1 : rs.NITEMS;
  for (int i = 1; i <= raters; ++i) {
    for (int c = 2; c <= rs.MC; ++c) {
      const AccuracyIndices a = item_indices(rs, i, c);
      v.push_back(a.Se);
      v.push_back(a.Sp);
    }
  }
  return v;
}

}  // namespace rps
