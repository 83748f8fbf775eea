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
  // After them, in this order: the prevalence of distribution 2, the
  // predictive values and the proportion correct of every rater and cut,
  // and for a varying panel the decision rules "at least r positive
  // ratings" of the report's last section, r = 1..NITEMS (r = 0 and
  // r = NITEMS + 1 call every case positive or none, and do not vary).
  names.push_back("PREV(2)");
  for (int i = 1; i <= raters; ++i) {
    for (int c = 2; c <= rs.MC; ++c) {
      const std::string ic = "(" + std::to_string(i) + "," + std::to_string(c) + ")";
      names.push_back("PV+" + ic);
      names.push_back("PV-" + ic);
      names.push_back("PC" + ic);
    }
  }
  if (rs.IVARY == 1) {
    for (int r = 1; r <= rs.NITEMS; ++r) {
      const std::string n = "(" + std::to_string(r) + ")";
      for (const char* k : {"RSE", "RSP", "RPV+", "RPV-", "RPC"}) names.push_back(k + n);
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
  v.push_back(rs.PREV(2));
  for (int i = 1; i <= raters; ++i) {
    for (int c = 2; c <= rs.MC; ++c) {
      const AccuracyIndices a = item_indices(rs, i, c);
      v.push_back(a.PvPlus);
      v.push_back(a.PvMinus);
      v.push_back(a.PC);
    }
  }
  if (rs.IVARY == 1) {
    const std::vector<AccuracyIndices> rules = decision_rule_indices(rs);
    for (int r = 1; r <= rs.NITEMS; ++r) {
      const AccuracyIndices& a = rules[static_cast<std::size_t>(r)];
      for (const double x : {a.Se, a.Sp, a.PvPlus, a.PvMinus, a.PC}) v.push_back(x);
    }
  }
  return v;
}

}  // namespace rps
