// The posterior classification of response patterns: small cases worked by
// hand, the laws of total probability that tie the posteriors to the model,
// and the undefined case of a pattern the model never produces.
#include "model/posterior.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>
#include <vector>

#include "model/likelihood.h"
#include "tests/support/designs.h"

namespace rps {
namespace {

// The hand values below are decimal fractions; the computed ones carry the
// rounding of a few products and sums of numbers below 1, a few units in the
// last place.
constexpr double kHandTolerance = 1e-15;

// Two latent levels at -1 and +1 with the weights
//   WGT(1, .) = (0.5, 0.1), WGT(2, .) = (0.1, 0.3)
// and dichotomous items with the positive probabilities p(I, .) given.
RunState two_levels(const std::vector<std::vector<double>>& positive, int ivary) {
  RunState rs;
  rs.NLEV = 2;
  rs.MC = 2;
  rs.IVARY = ivary;
  rs.THETA(1) = -1.0;
  rs.THETA(2) = 1.0;
  rs.WGT(1, 1) = 0.5;
  rs.WGT(1, 2) = 0.1;
  rs.WGT(2, 1) = 0.1;
  rs.WGT(2, 2) = 0.3;
  const int items = static_cast<int>(positive.size());
  rs.NITEMS = items;
  for (int I = 1; I <= items; ++I) {
    for (int L = 1; L <= 2; ++L) {
      const double p = positive[static_cast<std::size_t>(I - 1)][static_cast<std::size_t>(L - 1)];
      rs.PROB(2, I, L) = p;
      rs.PROB(1, I, L) = 1.0 - p;
    }
  }
  return rs;
}

TEST(PatternPosterior, HandComputedCases) {
  struct Case {
    const char* name;
    std::vector<std::vector<double>> positive;  // p(I, L) per item
    int ivary;
    int panel;                // raters of a varying panel
    std::vector<int> levels;  // the pattern's levels (full table)
    int N;                    // pattern number (varying panel: k + 1)
    double joint1, joint2, P, P2, trait;
    int likely;
  };
  // One item with p = (0.2, 0.9):
  //   level 2: joint terms 0.5*0.2 + 0.1*0.9 = 0.19 and 0.1*0.2 + 0.3*0.9 = 0.29;
  //            trait (-1 * 0.6 * 0.2 + 1 * 0.4 * 0.9) / 0.48 = 0.24 / 0.48 = 0.5;
  //   level 1: 0.5*0.8 + 0.1*0.1 = 0.41 and 0.1*0.8 + 0.3*0.1 = 0.11;
  //            trait (-0.6 * 0.8 + 0.4 * 0.1) / 0.52 = -0.44 / 0.52 = -11/13.
  // Two items, the second with p = (0.3, 0.6), pattern 2 2: products
  //   (0.06, 0.54), joint terms 0.084 and 0.168, P2 = 2/3,
  //   trait (-0.6 * 0.06 + 0.4 * 0.54) / 0.252 = 0.18 / 0.252 = 5/7;
  // pattern 2 1: products (0.2 * 0.7, 0.9 * 0.4) = (0.14, 0.36), joint
  //   terms 0.07 + 0.036 = 0.106 and 0.014 + 0.108 = 0.122, P = 0.228.
  // A varying panel of 2 raters with p = (0.2, 0.9), one positive rating:
  //   p q = (0.16, 0.09), joint terms 0.089 and 0.043, P = 2 * 0.132,
  //   P2 = 0.043 / 0.132 = 43/132, trait (-0.096 + 0.036) / 0.132 = -5/11.
  const Case cases[] = {
      {"one item, level 2", {{0.2, 0.9}}, 0, 0, {2}, 1, 0.19, 0.29, 0.48, 0.29 / 0.48, 0.5, 2},
      {"one item, level 1",
       {{0.2, 0.9}},
       0,
       0,
       {1},
       1,
       0.41,
       0.11,
       0.52,
       0.11 / 0.52,
       -11.0 / 13.0,
       1},
      {"two items, 2 2",
       {{0.2, 0.9}, {0.3, 0.6}},
       0,
       0,
       {2, 2},
       1,
       0.084,
       0.168,
       0.252,
       2.0 / 3.0,
       5.0 / 7.0,
       2},
      {"two items, 2 1",
       {{0.2, 0.9}, {0.3, 0.6}},
       0,
       0,
       {2, 1},
       1,
       0.106,
       0.122,
       0.228,
       0.122 / 0.228,
       (-0.6 * 0.14 + 0.4 * 0.36) / 0.228,
       2},
      {"panel of 2, one positive",
       {{0.2, 0.9}},
       1,
       2,
       {},
       2,
       0.089,
       0.043,
       0.264,
       43.0 / 132.0,
       -5.0 / 11.0,
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunState rs = two_levels(c.positive, c.ivary);
    if (c.ivary == 1) {
      rs.NITEMS = c.panel;
      rs.NCOMB(1) = 1;
      rs.NCOMB(2) = 2;
      rs.NCOMB(3) = 1;
    } else {
      for (std::size_t I = 0; I < c.levels.size(); ++I) {
        rs.IPAT(c.N, static_cast<int>(I) + 1) = c.levels[I];
      }
    }
    const PatternPosterior p = pattern_posterior(rs, c.N);
    EXPECT_NEAR(p.joint1, c.joint1, kHandTolerance);
    EXPECT_NEAR(p.joint2, c.joint2, kHandTolerance);
    EXPECT_NEAR(p.P, c.P, kHandTolerance);
    EXPECT_NEAR(p.P2, c.P2, kHandTolerance);
    EXPECT_NEAR(p.trait, c.trait, kHandTolerance);
    EXPECT_EQ(p.likely, c.likely);
  }
}

// A pattern that the model cannot produce has no posterior: 0/0 gives NaN,
// and no most likely distribution.
TEST(PatternPosterior, ImpossiblePatternIsUndefined) {
  RunState rs = two_levels({{0.0, 0.0}}, 0);
  rs.IPAT(1, 1) = 2;
  const PatternPosterior p = pattern_posterior(rs, 1);
  EXPECT_EQ(p.P, 0.0);
  EXPECT_TRUE(std::isnan(p.P2));
  EXPECT_TRUE(std::isnan(p.trait));
  EXPECT_EQ(p.likely, 0);
}

// On fitted-model quantities of full tables and varying panels, every
// pattern's probability times NCASES is its expected frequency, and over all
// patterns the posteriors average back to the model: the sum of P(N) P2(N) is
// PREV(2) and the sum of P(N) E(theta | N) is the mean of the trait on the
// grid (the laws of total probability and of total expectation).
TEST(PatternPosterior, AveragesBackToTheModel) {
  const test::Design designs[] = {
      {"2 items, 4 levels", 2, 4, 21, 0, 0, 0, 1, 0},
      {"7 dichotomous items", 7, 2, 15, 0, 0, 0, 3, 0},
      {"3 items, 3 levels, EME", 3, 3, 31, 0, 0, 1, 2, 0},
      {"panel of 6", 6, 2, 21, 0, 1, 0, 1, 0},
  };
  // Sums of up to 256 probabilities, each with a relative rounding error of
  // some units in the last place: a few hundred ulps of 1 in all.
  constexpr double kSumTolerance = 1e-13;
  std::mt19937 gen(11);
  for (const auto& d : designs) {
    SCOPED_TRACE(d.name);
    RunState rs;
    std::ostringstream console;
    rs.console = &console;
    test::make_design(rs, d, gen);
    OBJFUN(rs);
    double prev2 = 0.0, mean = 0.0, total = 0.0;
    for (int N = 1; N <= rs.NPAT; ++N) {
      const PatternPosterior p = pattern_posterior(rs, N);
      EXPECT_NEAR(p.P * rs.NCASES, rs.EXPF(N), kSumTolerance * rs.NCASES) << "pattern " << N;
      EXPECT_GE(p.P2, 0.0);
      EXPECT_LE(p.P2, 1.0);
      EXPECT_EQ(p.likely, p.P2 > 0.5 ? 2 : 1);
      total = total + p.P;
      prev2 = prev2 + p.P * p.P2;
      mean = mean + p.P * p.trait;
    }
    double grid_mean = 0.0;
    for (int L = 1; L <= rs.NLEV; ++L) {
      grid_mean = grid_mean + rs.THETA(L) * (rs.WGT(1, L) + rs.WGT(2, L));
    }
    EXPECT_NEAR(total, 1.0, kSumTolerance);
    EXPECT_NEAR(prev2, rs.PREV(2), kSumTolerance);
    EXPECT_NEAR(mean, grid_mean, kSumTolerance * 10.0);  // traits up to 10 in size
  }
}

}  // namespace
}  // namespace rps
