// The check of the latent grid at the estimates, against a direct
// computation of the marginal likelihood on grids of any size: a narrow
// class that the coarse grid misses, classes at the ends of the grid, an
// adequate grid that gives no warning, and the varying panel and the
// indexed table with their own expected frequencies.
#include "analysis/grid_check.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "model/likelihood.h"
#include "model/setup.h"

namespace rps {
namespace {

// 1.7 as the program holds it, in single precision.
constexpr double kLogistic = static_cast<double>(1.7f);

struct Design {
  int nlev;
  int items;
  int ivary;                             // 1: varying panel of `items` raters
  std::vector<std::vector<int>> listed;  // an indexed table's patterns; empty: full table
  std::vector<double> x;                 // the estimates, in the order of X
};

// The probability of a positive rating at trait t: the logistic ogive.
double positive(double a, double b, double t) {
  return 1.0 / (1.0 + std::exp(kLogistic * a * (b - t)));
}

// The normal weights of distribution d on n points over [-10, 10], cut off
// beyond 10 standard deviations and scaled to its prevalence, written out
// plainly.
std::vector<double> direct_weights(const RunState& rs, int d, int n) {
  const double mu = d == 1 ? -rs.X(1) : rs.X(1);
  const double sd = rs.X(1 + d);
  const double p = d == 2 ? rs.X(4) : 1.0 - rs.X(4);
  std::vector<double> w(static_cast<std::size_t>(n));
  double sum = 0.0;
  for (int L = 0; L < n; ++L) {
    const double t = -10.0 + 20.0 * L / (n - 1);
    const double z = (t - mu) / sd;
    w[static_cast<std::size_t>(L)] = std::fabs(z) <= 10.0 ? std::exp(-0.5 * z * z) : 0.0;
    sum += w[static_cast<std::size_t>(L)];
  }
  for (double& v : w) v *= p / sum;
  return w;
}

// The expected frequency of every cell at the state's X on a grid of n
// points.
std::vector<double> direct_expected(const RunState& rs, int n) {
  const std::vector<double> w1 = direct_weights(rs, 1, n), w2 = direct_weights(rs, 2, n);
  std::vector<double> expected;
  for (int N = 1; N <= rs.NPAT; ++N) {
    double e = 0.0;
    for (int L = 0; L < n; ++L) {
      const double t = -10.0 + 20.0 * L / (n - 1);
      double pr = w1[static_cast<std::size_t>(L)] + w2[static_cast<std::size_t>(L)];
      if (rs.IVARY == 1) {
        const int k = N - 1;
        const double q = positive(rs.X(5), rs.X(6), t);
        pr *= std::tgamma(rs.NITEMS + 1.0) /
              (std::tgamma(k + 1.0) * std::tgamma(rs.NITEMS - k + 1.0));
        pr *= std::pow(q, k) * std::pow(1.0 - q, rs.NITEMS - k);
      } else {
        for (int I = 1; I <= rs.NITEMS; ++I) {
          const double q = positive(rs.X(4 + I), rs.X(4 + rs.NITEMS + I), t);
          pr *= rs.IPAT(N, I) == 2 ? q : 1.0 - q;
        }
      }
      e += pr;
    }
    expected.push_back(e * rs.NCASES);
  }
  return expected;
}

// G² of the state's observed table at its X on a grid of n points.
double direct_g2(const RunState& rs, int n) {
  const std::vector<double> e = direct_expected(rs, n);
  double g2 = 0.0;
  for (int N = 1; N <= rs.NPAT; ++N) {
    const double o = rs.OBSF(N);
    if (o > 0.0) g2 += 2.0 * o * std::log(o / e[static_cast<std::size_t>(N - 1)]);
  }
  return g2;
}

// The run state of a design, its observed table the model's expected
// frequencies of 500 cases on a fine grid of 2001 points (rounded to
// whole cases), evaluated once at X as a fit leaves it.
std::unique_ptr<RunState> fitted_state(const Design& d) {
  auto r = std::make_unique<RunState>();
  RunState& rs = *r;
  rs.MAXFN = 1000;
  rs.NLEV = d.nlev;
  rs.NITEMS = d.items;
  rs.MC = 2;
  rs.NDIST = 2;
  rs.IOGIVE = 3;
  rs.IVARY = d.ivary;
  rs.NSLOPE = d.ivary == 1 ? 1 : d.items;
  rs.NTHR = d.ivary == 1 ? 1 : d.items;
  rs.NV = 4 + rs.NSLOPE + rs.NTHR;
  rs.NCELL = d.ivary == 1 ? d.items + 1 : 1 << d.items;
  rs.NPAT = rs.NCELL;
  if (!d.listed.empty()) {
    rs.INDEXD = 1;
    rs.NPAT = static_cast<int>(d.listed.size());
    for (int N = 1; N <= rs.NPAT; ++N) {
      for (int I = 1; I <= d.items; ++I) {
        rs.IPAT(N, I) = d.listed[static_cast<std::size_t>(N - 1)][static_cast<std::size_t>(I - 1)];
      }
    }
  }
  for (int P = 1; P <= rs.NV; ++P) rs.X(P) = d.x[static_cast<std::size_t>(P - 1)];
  INIT(rs);
  rs.NCASES = 500.0;
  const std::vector<double> e = direct_expected(rs, 2001);
  rs.NCASES = 0.0;
  for (int N = 1; N <= rs.NPAT; ++N) {
    rs.OBSF(N) = std::round(e[static_cast<std::size_t>(N - 1)]);
    rs.NCASES += rs.OBSF(N);
  }
  OBJFUN(rs);
  return r;
}

TEST(GridCheck, AgreesWithADirectComputation) {
  struct Case {
    const char* name;
    Design design;
    bool g2_warning, end_warning;
  };
  const Case cases[] = {
      // Class 2 at +1 with standard deviation 0.5 on points 2 apart: no
      // point within one standard deviation of its mean.
      {"narrow class missed by 11 levels",
       {11, 3, 0, {}, {1.0, 1.0, 0.5, 0.4, 2.0, 2.5, 3.0, 0.0, 0.5, 1.0}},
       true,
       false},
      // Means at -9.3 and +9.3: each class holds much of its mass on an end.
      {"classes at the ends of 51 levels",
       {51, 3, 0, {}, {9.3, 1.0, 1.0, 0.5, 0.5, 0.4, 0.3, -1.0, 0.0, 1.0}},
       false,
       true},
      {"adequate grid of 51 levels",
       {51, 3, 0, {}, {1.5, 1.0, 1.0, 0.4, 1.2, 0.8, 1.5, -0.5, 0.2, 0.6}},
       false,
       false},
      {"varying panel, narrow class on 11 levels",
       {11, 6, 1, {}, {1.2, 1.0, 0.5, 0.3, 2.0, 0.3}},
       true,
       false},
      {"varying panel on 51 levels", {51, 6, 1, {}, {1.2, 1.0, 1.0, 0.3, 1.0, 0.3}}, false, false},
      {"indexed table, narrow class on 11 levels",
       {11,
        4,
        0,
        {{1, 1, 1, 1}, {1, 1, 1, 2}, {1, 2, 1, 1}, {2, 1, 2, 2}, {2, 2, 1, 2}, {2, 2, 2, 2}},
        {1.0, 1.0, 0.5, 0.5, 2.0, 2.0, 2.5, 1.5, -0.5, 0.5, 1.0, 0.0}},
       true,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto rs = fitted_state(c.design);
    const int n = c.design.nlev;
    const GridCheck g = check_grid(*rs);
    EXPECT_EQ(g.levels, n);
    EXPECT_EQ(g.fine_levels, 2 * n - 1);  // 101 for 51 levels: beyond the run's own arrays
    EXPECT_DOUBLE_EQ(g.spacing, 20.0 / (n - 1));
    // On the run's own grid the check repeats the evaluation.
    EXPECT_NEAR(g.g2, rs->GSQ, 1e-9 * (1.0 + rs->GSQ));
    EXPECT_NEAR(g.g2, direct_g2(*rs, n), 1e-7 * (1.0 + g.g2));
    EXPECT_NEAR(g.fine_g2, direct_g2(*rs, 2 * n - 1), 1e-7 * (1.0 + g.fine_g2));
    EXPECT_DOUBLE_EQ(g.difference, g.fine_g2 - g.g2);
    for (int d = 1; d <= 2; ++d) {
      const ClassGridCheck& k = g.classes[static_cast<std::size_t>(d - 1)];
      const std::vector<double> w = direct_weights(*rs, d, n);
      const double p = d == 2 ? rs->X(4) : 1.0 - rs->X(4);
      EXPECT_NEAR(k.lower_end_mass, w.front() / p, 1e-12);
      EXPECT_NEAR(k.upper_end_mass, w.back() / p, 1e-12);
      EXPECT_EQ(k.end_mass, std::max(k.lower_end_mass, k.upper_end_mass));
      const double mu = d == 1 ? -rs->X(1) : rs->X(1);
      int within = 0;
      for (int L = 0; L < n; ++L) {
        if (std::fabs(-10.0 + 20.0 * L / (n - 1) - mu) <= rs->X(1 + d) + 1e-12) ++within;
      }
      EXPECT_EQ(k.points_within_sd, within);
    }
    EXPECT_EQ(g.g2_warning, c.g2_warning) << "difference " << g.difference;
    EXPECT_EQ(g.end_warning, c.end_warning)
        << "end masses " << g.classes[0].end_mass << " " << g.classes[1].end_mass;
    EXPECT_EQ(g.warned, c.g2_warning || c.end_warning);
  }
}

// The narrow class of 11 levels has no grid point within one standard
// deviation, and on 51 levels it has two; the G² of 51 levels moves far
// less on the finer grid than that of 11.
TEST(GridCheck, AFinerGridResolvesTheNarrowClass) {
  Design d = {11, 3, 0, {}, {1.0, 1.0, 0.5, 0.4, 2.0, 2.5, 3.0, 0.0, 0.5, 1.0}};
  const GridCheck coarse = check_grid(*fitted_state(d));
  d.nlev = 51;
  const GridCheck fine = check_grid(*fitted_state(d));
  EXPECT_EQ(coarse.classes[1].points_within_sd, 0);
  EXPECT_EQ(fine.classes[1].points_within_sd, 2);  // 0.8 and 1.2
  EXPECT_LT(std::fabs(fine.difference), 0.1 * std::fabs(coarse.difference));
  EXPECT_FALSE(fine.warned);
}

// The check reads X only: model quantities of another evaluation left in
// the state do not change it, and the state is not changed.
TEST(GridCheck, ReadsTheEstimatesNotTheLastEvaluation) {
  const auto rs = fitted_state({21, 3, 0, {}, {1.5, 1.0, 1.0, 0.4, 1.2, 0.8, 1.5, -0.5, 0.2, 0.6}});
  const GridCheck before = check_grid(*rs);
  const double gsq = rs->GSQ;
  rs->XSD(1) = 3.0;
  rs->SLOPE(2) = 9.0;
  rs->THRESH(1, 2) = 4.0;
  const GridCheck after = check_grid(*rs);
  EXPECT_EQ(after.g2, before.g2);
  EXPECT_EQ(after.fine_g2, before.fine_g2);
  EXPECT_EQ(rs->GSQ, gsq);
  EXPECT_EQ(rs->XSD(1), 3.0);
}

TEST(GridCheck, GridsAreBuiltAsTheRunBuildsItsOwn) {
  EXPECT_EQ(finer_levels(21), 41);
  EXPECT_EQ(finer_levels(51), 101);
  const std::vector<double> g = latent_grid(21);
  ASSERT_EQ(g.size(), 21u);
  EXPECT_EQ(g.front(), -10.0);
  for (int L = 0; L < 21; ++L) EXPECT_NEAR(g[static_cast<std::size_t>(L)], L - 10.0, 1e-12);
  const std::vector<double> f = latent_grid(101);
  ASSERT_EQ(f.size(), 101u);
  EXPECT_NEAR(f.back(), 10.0, 1e-12);
  EXPECT_NEAR(f[1] - f[0], 0.2, 1e-15);
}

}  // namespace
}  // namespace rps
