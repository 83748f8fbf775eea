// Classification quality and residuals against computations of their own:
// the entropy and the classification table of a two-rater table from the
// weights and probabilities directly, the pairs' expected tables against
// sums of the cells' expected frequencies, and the one pair of a two-rater
// table against the table's Pearson statistic.
#include "analysis/fit_quality.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "model/likelihood.h"
#include "report/fit.h"
#include "tests/support/simulated_model.h"
#include "tests/support/test_support.h"

namespace rps {
namespace {

// The model of `m` with the observed frequencies `obs` and its expected
// frequencies at its own vector.
std::unique_ptr<RunState> with_data(const test::Model& m, const test::TempDir& dir,
                                    const std::vector<double>& obs) {
  auto rs = test::model_state(m, dir.path());
  rs->NCASES = 0.0;
  for (int c = 1; c <= rs->NPAT; ++c) {
    rs->OBSF(c) = obs[static_cast<std::size_t>(c - 1)];
    rs->NCASES += rs->OBSF(c);
  }
  rs->NITER = 0;
  OBJFUN(*rs);
  return rs;
}

TEST(FitQuality, EntropyAndClassificationTableOfTwoRaters) {
  test::TempDir dir;
  const test::Model m = {2, 0, {1.0, 1.0, 1.0, 0.4, 1.5, 2.0, -0.5, 0.5}, {1, 2, 3, 4}};
  const auto rs = with_data(m, dir, {40, 8, 7, 45});
  // By hand: the posterior of each cell from the grid.
  double entropy = 0.0, table[2][2] = {{0, 0}, {0, 0}};
  for (int c = 1; c <= 4; ++c) {
    double joint[2] = {0.0, 0.0};
    for (int d = 1; d <= 2; ++d) {
      for (int L = 1; L <= rs->NLEV; ++L) {
        joint[d - 1] +=
            rs->WGT(d, L) * rs->PROB(rs->IPAT(c, 1), 1, L) * rs->PROB(rs->IPAT(c, 2), 2, L);
      }
    }
    const double p2 = joint[1] / (joint[0] + joint[1]), p1 = 1.0 - p2;
    const int assigned = p2 > 0.5 ? 1 : 0;
    entropy -= rs->OBSF(c) * (p1 * std::log(p1) + p2 * std::log(p2));
    table[0][assigned] += rs->OBSF(c) * p1;
    table[1][assigned] += rs->OBSF(c) * p2;
  }
  const ClassificationQuality q = classification_quality(*rs);
  EXPECT_NEAR(q.entropy_r2, 1.0 - entropy / (100.0 * std::log(2.0)), 1e-12);
  for (int k = 0; k < 2; ++k) {
    for (int a = 0; a < 2; ++a) EXPECT_NEAR(q.table[k][a], table[k][a], 1e-10);
  }
  EXPECT_NEAR(q.table[0][0] + q.table[0][1] + q.table[1][0] + q.table[1][1], 100.0, 1e-10);
  EXPECT_NEAR(q.mean_posterior[1], table[1][1] / (table[0][1] + table[1][1]), 1e-12);

  // The one pair is the whole table: its Pearson statistic is the table's.
  const auto pairs = pair_residuals(*rs);
  ASSERT_EQ(pairs.size(), 1u);
  EXPECT_NEAR(pairs[0].pearson, fit_statistics(*rs).X2, 1e-9);
  const InformationCriteria ic = information_criteria(*rs);
  EXPECT_NEAR(ic.adjusted_bic - ic.bic, rs->NPAR * (std::log(102.0 / 24.0) - std::log(100.0)),
              1e-9);
}

TEST(FitQuality, PairTablesAreMarginsOfTheFullTable) {
  test::TempDir dir;
  // Three raters with three levels, 27 cells.
  const test::Model m = {
      3, 0, {1.0, 1.0, 1.2, 0.3, 1.5, 1.0, 2.2, -0.8, 0.4, -0.2, 0.9, -1.0, 0.1}, {2}, 3};
  std::vector<double> obs;
  for (int c = 0; c < 27; ++c) obs.push_back((c * 7) % 11);
  const auto rs = with_data(m, dir, obs);
  const auto pairs = pair_residuals(*rs);
  ASSERT_EQ(pairs.size(), 3u);
  for (std::size_t k = 1; k < pairs.size(); ++k) EXPECT_GE(pairs[k - 1].pearson, pairs[k].pearson);
  for (const PairResidual& p : pairs) {
    SCOPED_TRACE(std::to_string(p.i) + "," + std::to_string(p.j));
    for (int a = 1; a <= 3; ++a) {
      for (int b = 1; b <= 3; ++b) {
        double o = 0.0, e = 0.0;
        for (int c = 1; c <= rs->NPAT; ++c) {
          if (rs->IPAT(c, p.i) == a && rs->IPAT(c, p.j) == b) {
            o += rs->OBSF(c);
            e += rs->EXPF(c);
          }
        }
        const auto k = static_cast<std::size_t>((a - 1) * 3 + (b - 1));
        EXPECT_EQ(p.observed[k], o);
        EXPECT_NEAR(p.expected[k], e, 1e-9 * rs->NCASES);
      }
    }
  }
  const auto r = standardized_residuals(*rs);
  ASSERT_EQ(r.size(), 27u);
  EXPECT_DOUBLE_EQ(r[4], (rs->OBSF(5) - rs->EXPF(5)) / std::sqrt(rs->EXPF(5)));
}

}  // namespace
}  // namespace rps
