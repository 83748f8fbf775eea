// How well the fitted model classifies and where it fits worst, beyond the
// report: information criteria, the entropy of the classification, the
// classification table, standardized residuals per cell and the two-way
// tables of every pair of raters.
#pragma once

#include <vector>

#include "run/run_state.h"

namespace rps {

// With LL the log-likelihood of the report (sum over observed cells of
// O ln(E/N)), k = NPAR free parameters and N cases:
//   AIC = -2 LL + 2k,   BIC = -2 LL + k ln N,
//   adjusted BIC = -2 LL + k ln((N + 2) / 24),
// the last with the sample size that the adjusted criterion puts in place
// of N.
struct InformationCriteria {
  double log_likelihood = 0.0;
  int parameters = 0;
  double aic = 0.0;
  double bic = 0.0;
  double adjusted_bic = 0.0;
};
InformationCriteria information_criteria(const RunState& rs);

// The classification of the cases by their most likely distribution, from
// the posterior of each listed pattern weighted by its observed frequency:
//   entropy R² = 1 - sum_n O_n sum_k (-p_nk ln p_nk) / (N ln 2),
// 1 for a classification without doubt and 0 for one that is no better
// than a coin; table(k, m) = sum over patterns of O_n p_nk [most likely
// class of n is m], the expected number of cases of true class k that
// are assigned to class m; the mean posterior of the assigned class,
// table(m, m) / sum_k table(k, m), NaN when no case is assigned to m.
// Patterns whose posterior is undefined add nothing.
struct ClassificationQuality {
  double entropy_r2 = 0.0;
  double table[2][2] = {{0.0, 0.0}, {0.0, 0.0}};  // [true class - 1][assigned class - 1]
  double mean_posterior[2] = {0.0, 0.0};          // per assigned class
};
ClassificationQuality classification_quality(const RunState& rs);

// (O - E) / sqrt(E) of every listed cell, in cell order.
std::vector<double> standardized_residuals(const RunState& rs);

// The two-way table of raters i < j: observed from the listed cells,
// expected from the model over every pattern,
//   E(a, b) = N sum over L of (WGT(1, L) + WGT(2, L)) PROB(a, i, L) PROB(b, j, L),
// and its Pearson statistic sum over a, b of (O - E)² / E. With two
// raters and a full table it is the table's own Pearson statistic.
struct PairResidual {
  int i = 0, j = 0;
  std::vector<double> observed;  // MC x MC, row a (level of i) by column b
  std::vector<double> expected;
  double pearson = 0.0;
};
// Every pair of raters, the worst fitting (largest Pearson statistic)
// first; none for a varying panel, whose raters are not told apart.
std::vector<PairResidual> pair_residuals(const RunState& rs);

}  // namespace rps
