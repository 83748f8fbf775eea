/*
 * Derives measures of fit from a fitted run state, which it only reads. No function here uses
 * another's result, so they can be called in any order once the state holds its fitted values.
 * Observed counts come from the listed patterns 1 to NPAT, while the expected two-way tables sum
 * the model over its latent levels and so include patterns that are not listed.
 */
#include "analysis/fit_quality.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "model/posterior.h"
#include "report/fit.h"

namespace rps {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// p ln p, 0 at p = 0.
double plogp(double p) { return p > 0.0 ? p * std::log(p) : 0.0; }

// The levels of cell c: IPAT for a table (the set-up fills it for a full
// table too).
int level(const RunState& rs, int c, int i) { return rs.IPAT(c, i); }

}  // namespace

InformationCriteria information_criteria(const RunState& rs) {
  const FitStatistics f = fit_statistics(rs);
  InformationCriteria ic;
  ic.log_likelihood = f.LL;
  ic.parameters = rs.NPAR;
  const double k = static_cast<double>(rs.NPAR);
  ic.aic = f.AIC;
  ic.bic = f.SBC;
  // With 70 cases the logarithm is ln 3, about 1.10 per parameter, against ln 70, about 4.25.
  ic.adjusted_bic = -2.0 * f.LL + k * std::log((rs.NCASES + 2.0) / 24.0);
  return ic;
}

ClassificationQuality classification_quality(const RunState& rs) {
  ClassificationQuality q;
  double entropy = 0.0;
  for (int n = 1; n <= rs.NPAT; ++n) {
    const double o = rs.OBSF(n);
    if (!(o > 0.0)) continue;
    const PatternPosterior pp = pattern_posterior(rs, n);
    // Without this skip, likely - 1 below would index column -1.
    if (pp.likely == 0) continue;
    const double p[2] = {1.0 - pp.P2, pp.P2};
    entropy -= o * (plogp(p[0]) + plogp(p[1]));
    // Ten cases with P2 = 0.8 and likely = 2 add 2 to table[0][1] and 8 to table[1][1].
    for (int k = 0; k < 2; ++k) q.table[k][pp.likely - 1] += o * p[k];
  }
  q.entropy_r2 = 1.0 - entropy / (rs.NCASES * std::log(2.0));
  for (int m = 0; m < 2; ++m) {
    const double assigned = q.table[0][m] + q.table[1][m];
    q.mean_posterior[m] = assigned > 0.0 ? q.table[m][m] / assigned : kNaN;
  }
  return q;
}

std::vector<double> standardized_residuals(const RunState& rs) {
  std::vector<double> r;
  for (int c = 1; c <= rs.NPAT; ++c) {
    r.push_back((rs.OBSF(c) - rs.EXPF(c)) / std::sqrt(rs.EXPF(c)));
  }
  return r;
}

std::vector<PairResidual> pair_residuals(const RunState& rs) {
  std::vector<PairResidual> pairs;
  if (rs.IVARY == 1) return pairs;
  const auto mc = static_cast<std::size_t>(rs.MC);
  for (int i = 1; i <= rs.NITEMS; ++i) {
    for (int j = i + 1; j <= rs.NITEMS; ++j) {
      PairResidual p;
      p.i = i;
      p.j = j;
      p.observed.assign(mc * mc, 0.0);
      p.expected.assign(mc * mc, 0.0);
      for (int c = 1; c <= rs.NPAT; ++c) {
        const auto a = static_cast<std::size_t>(level(rs, c, i) - 1);
        const auto b = static_cast<std::size_t>(level(rs, c, j) - 1);
        // Row by row from 0: with MC = 3, levels 2 and 3 give 1 * 3 + 2 = 5.
        p.observed[a * mc + b] += rs.OBSF(c);
      }
      for (int a = 1; a <= rs.MC; ++a) {
        for (int b = 1; b <= rs.MC; ++b) {
          double e = 0.0;
          for (int L = 1; L <= rs.NLEV; ++L) {
            // Ratings are independent given the latent level, so their probabilities multiply
            // within L, weighted by both distributions together.
            e += (rs.WGT(1, L) + rs.WGT(2, L)) * rs.PROB(a, i, L) * rs.PROB(b, j, L);
          }
          p.expected[static_cast<std::size_t>(a - 1) * mc + static_cast<std::size_t>(b - 1)] =
              rs.NCASES * e;
        }
      }
      for (std::size_t k = 0; k < mc * mc; ++k) {
        const double d = p.observed[k] - p.expected[k];
        p.pearson += d * d / p.expected[k];
      }
      pairs.push_back(std::move(p));
    }
  }
  // Worst first; a pair whose statistic is undefined (an expected cell of
  // 0) after all the others.
  std::stable_sort(pairs.begin(), pairs.end(), [](const PairResidual& x, const PairResidual& y) {
    // Every comparison with NaN is false, so the plain > would break the strict weak ordering that
    // the sort requires.
    if (std::isnan(x.pearson) || std::isnan(y.pearson))
      return !std::isnan(x.pearson) && std::isnan(y.pearson);
    return x.pearson > y.pearson;
  });
  return pairs;
}

}  // namespace rps
