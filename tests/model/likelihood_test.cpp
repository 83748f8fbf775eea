// The likelihood evaluation: a case worked by hand, the properties that
// hold for every model, the varying panel, the EME restriction, the latent
// cut-off, the undefined cases and the end of the run at the limit.
#include "model/likelihood.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "model/ogive.h"
#include "run/run_end.h"

namespace rps {
namespace {

constexpr double kEps = std::numeric_limits<double>::epsilon();

// A full table of `nitems` items with `mc` levels on an evenly spaced grid
// of `nlev` points over [-10, 10], every observed frequency 1, and the
// console captured. The grid and the patterns are laid out here rather than
// by the set-up, so that only what the evaluation reads is filled.
struct Model {
  RunState rs;
  std::ostringstream console;

  Model(int nitems, int mc, int nlev, int iogive) {
    rs.NITEMS = nitems;
    rs.MC = mc;
    rs.NLEV = nlev;
    rs.IOGIVE = iogive;
    rs.NSLOPE = nitems;
    rs.NTHR = nitems;
    rs.NV = 4 + rs.NSLOPE + rs.NTHR * (mc - 1);
    rs.MAXFN = 1000000;
    rs.console = &console;
    rs.DTHETA = 20.0 / (nlev - 1);
    for (int L = 1; L <= nlev; ++L) rs.THETA(L) = -10.0 + (L - 1) * rs.DTHETA;
    int npat = 1;
    for (int I = 1; I <= nitems; ++I) npat *= mc;
    rs.NPAT = npat;
    for (int N = 1; N <= npat; ++N) {
      int rest = N - 1;
      for (int I = nitems; I >= 1; --I) {
        rs.IPAT(N, I) = rest % mc + 1;
        rest /= mc;
      }
    }
    set_observed(std::vector<double>(static_cast<std::size_t>(npat), 1.0));
  }
  void set_x(const std::vector<double>& x) {
    for (std::size_t i = 0; i < x.size(); ++i) rs.X(static_cast<int>(i) + 1) = x[i];
  }
  void set_observed(const std::vector<double>& o) {
    rs.NCASES = 0.0;
    for (std::size_t i = 0; i < o.size(); ++i) {
      rs.OBSF(static_cast<int>(i) + 1) = o[i];
      rs.NCASES += o[i];
    }
  }
  // Evaluation that is neither the first of the run nor at the limit.
  void evaluate_later() {
    rs.NITER = 5;
    OBJFUN(rs);
  }
};

// 2 items with 3 levels, logistic ogive, the three grid points -10, 0, 10.
TEST(Objfun, HandComputedSmallCase) {
  Model m(2, 3, 3, 3);
  m.rs.THETA(1) = -10.0;
  m.rs.THETA(2) = 0.0;
  m.rs.THETA(3) = 10.0;
  m.rs.DTHETA = 10.0;
  const double a[2] = {1.2, 0.7};
  const double b[2][2] = {{-0.5, 0.8}, {-1.5, 0.2}};
  m.set_x({0.5, 1.0, 2.0, 0.3, a[0], a[1], b[0][0], b[0][1], b[1][0], b[1][1]});
  m.set_observed({1, 2, 3, 4, 5, 6, 7, 8, 9});
  OBJFUN(m.rs);

  // Standardised distances of the grid points: distribution 1 has mean
  // -0.5 and sd 1, distribution 2 mean 0.5 and sd 2. The last point of
  // distribution 1 lies 10.5 sd out and gets no weight.
  const double z[2][3] = {{-9.5, 0.5, 10.5}, {-5.25, -0.25, 4.75}};
  const double prev[2] = {0.7, 0.3};
  double w[2][3];
  for (int d = 0; d < 2; ++d) {
    double sum = 0.0;
    for (int l = 0; l < 3; ++l) {
      w[d][l] = std::fabs(z[d][l]) <= 10.0 ? std::exp(-0.5 * z[d][l] * z[d][l]) : 0.0;
      sum += w[d][l];
    }
    for (int l = 0; l < 3; ++l) w[d][l] = prev[d] * w[d][l] / sum;
  }
  EXPECT_EQ(m.rs.WGT(1, 3), 0.0);
  for (int d = 0; d < 2; ++d) {
    for (int l = 0; l < 3; ++l) {
      SCOPED_TRACE(10 * d + l);
      // A handful of roundings in either computation.
      EXPECT_NEAR(m.rs.WGT(d + 1, l + 1), w[d][l], 8 * kEps * w[d][l]);
    }
  }

  // Category probabilities: P(level >= j) = 1 / (1 + exp(1.7 a (b_j - theta))).
  const double theta[3] = {-10.0, 0.0, 10.0};
  double p[2][3][3];  // item, level, grid point
  for (int i = 0; i < 2; ++i) {
    for (int l = 0; l < 3; ++l) {
      const double up2 = 1.0 / (1.0 + std::exp(1.7000000476837158 * a[i] * (b[i][0] - theta[l])));
      const double up3 = 1.0 / (1.0 + std::exp(1.7000000476837158 * a[i] * (b[i][1] - theta[l])));
      p[i][0][l] = 1.0 - up2;
      p[i][1][l] = up2 - up3;
      p[i][2][l] = up3;
      for (int j = 0; j < 3; ++j) {
        SCOPED_TRACE(100 * i + 10 * j + l);
        EXPECT_NEAR(m.rs.PROB(j + 1, i + 1, l + 1), p[i][j][l], 4 * kEps);
      }
    }
  }

  // Expected frequencies of the nine patterns (item 1 slowest) and G^2.
  double gsq = 0.0;
  for (int l1 = 0; l1 < 3; ++l1) {
    for (int l2 = 0; l2 < 3; ++l2) {
      const int N = 1 + 3 * l1 + l2;
      double e = 0.0;
      for (int l = 0; l < 3; ++l) e += (w[0][l] + w[1][l]) * p[0][l1][l] * p[1][l2][l];
      e *= 45.0;
      SCOPED_TRACE(N);
      EXPECT_NEAR(m.rs.EXPF(N), e, 1e-12 * e);
      gsq += 2.0 * N * std::log(N / e);
    }
  }
  EXPECT_NEAR(m.rs.GSQ, gsq, 1e-12 * gsq);
  EXPECT_EQ(m.rs.FVAL, m.rs.GSQ);
  EXPECT_EQ(m.rs.NITER, 1);
  // The unpacked quantities.
  EXPECT_EQ(m.rs.HDIFF, 0.5);
  EXPECT_EQ(m.rs.XMU(1), -0.5);
  EXPECT_EQ(m.rs.XMU(2), 0.5);
  EXPECT_EQ(m.rs.PREV(1), 1.0 - 0.3);
  EXPECT_EQ(m.rs.SLOPE(2), 0.7);
  EXPECT_EQ(m.rs.THRESH(1, 3), 0.8);
  EXPECT_EQ(m.rs.THRESH(2, 2), -1.5);
}

// Every rounding of the evaluation in its order: the bits below come from
// an independent evaluation of the same steps in another language (same
// libm exp and log), on the grid -10, -5, 0, 5, 10. A changed constant (pi
// with more digits, 1.7 in double), a regrouped product or sum, or powers
// multiplied in another order show here even where the value is nearly the
// same.
TEST(Objfun, MatchesAnIndependentEvaluationBitForBit) {
  struct Case {
    int iogive;
    double expf[9];
    double gsq;
  };
  const Case cases[] = {
      {1,
       {0x1.0603b249e837fp+1, 0x1.39c3a53518ed9p+2, 0x1.54e31c7af93c5p+2, 0x1.c9d542be606d6p+1,
        0x1.3e9df050e3552p+3, 0x1.5a4cb4437373cp+3, 0x1.14f03a6f886b9p+0, 0x1.818138bac766ap+1,
        0x1.119acfa9d622fp+2},
       0x1.0d19c1f6dbfaep+5},
      {2,
       {0x1.0637d82d6b4bap+1, 0x1.39372756e2c6fp+2, 0x1.54d43ebb116e8p+2, 0x1.ca89e617c177bp+1,
        0x1.3e41b908a53f5p+3, 0x1.5a7402a8cc13dp+3, 0x1.15b695f5984f7p+0, 0x1.8190e8a8b612cp+1,
        0x1.11f22996d1a52p+2},
       0x1.0c96c9fddf97dp+5},
      {3,
       {0x1.f2d9ff8afeacep+0, 0x1.34502ccd74c39p+2, 0x1.46d2e1af5e9c8p+2, 0x1.cb5c1775a401dp+1,
        0x1.4c1b9d62fa2a8p+3, 0x1.604a577ec6429p+3, 0x1.071371e4fe9dep+0, 0x1.7c9a96707eca9p+1,
        0x1.099a54709b0c2p+2},
       0x1.16f52bc30b4eap+5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.iogive);
    Model m(2, 3, 5, c.iogive);
    m.set_x({0.5, 1.0, 2.0, 0.3, 1.2, 0.7, -0.5, 0.8, -1.5, 0.2});
    m.set_observed({1, 2, 3, 4, 5, 6, 7, 8, 9});
    OBJFUN(m.rs);
    for (int N = 1; N <= 9; ++N) EXPECT_EQ(m.rs.EXPF(N), c.expf[N - 1]) << N;
    EXPECT_EQ(m.rs.GSQ, c.gsq);
  }

  // Varying panel of 3 raters, logistic ogive.
  Model m(3, 2, 5, 3);
  m.rs.IVARY = 1;
  m.rs.NSLOPE = 1;
  m.rs.NTHR = 1;
  m.rs.NV = 6;
  m.rs.NPAT = 4;
  const int ncomb[4] = {1, 3, 3, 1};
  for (int N = 1; N <= 4; ++N) m.rs.NCOMB(N) = ncomb[N - 1];
  m.set_x({0.8, 1.0, 1.5, 0.4, 1.3, 0.25});
  m.set_observed({40.5, 25, 20.25, 15.3});  // NCASES = 101.05, not a round number
  OBJFUN(m.rs);
  const double wgt[2][5] = {{0x1.972ff8da8278cp-62, 0x1.fff0d2e06efc3p-14, 0x1.3323324ce48cap-1,
                             0x1.5fb7a3114a447p-25, 0.0},
                            {0x1.5eeec88cf6d60p-39, 0x1.0bc0c92538a17p-12, 0x1.902f55dcbd28cp-2,
                             0x1.24ea6ac10e5a9p-7, 0x1.a3fdc36845cf0p-29}};
  for (int d = 1; d <= 2; ++d) {
    for (int L = 1; L <= 5; ++L) EXPECT_EQ(m.rs.WGT(d, L), wgt[d - 1][L - 1]) << d << L;
  }
  const double expf[4] = {0x1.9a2e2dc2d5e5dp+4, 0x1.619131b3d9594p+5, 0x1.96f6a9352b982p+4,
                          0x1.721649b462719p+2};
  for (int N = 1; N <= 4; ++N) EXPECT_EQ(m.rs.EXPF(N), expf[N - 1]) << N;
  EXPECT_EQ(m.rs.GSQ, 0x1.d17f0d0d4c2cbp+4);  // 29.093518306678373
}

TEST(Objfun, NormalOgivesTakeTheDistanceOverTheMeasurementError) {
  // y = (theta - b) / (1/a), the reciprocal formed first. For a = 0.7 this
  // differs in the last bit from (theta - b) * a at some grid points, so
  // the exact comparison sees the order.
  for (int iogive : {1, 2}) {
    SCOPED_TRACE(iogive);
    Model m(1, 2, 21, iogive);
    m.set_x({0.0, 1.0, 1.0, 0.5, 0.7, 0.3});
    OBJFUN(m.rs);
    int differs = 0;
    for (int L = 1; L <= 21; ++L) {
      const double d = m.rs.THETA(L) - 0.3;
      const double y = d / (1.0 / 0.7);
      const double p = iogive == 1 ? PHI1(y) : PHI2(y);
      EXPECT_EQ(m.rs.PROB(2, 1, L), p) << L;
      EXPECT_EQ(m.rs.PROB(1, 1, L), 1.0 - p) << L;
      if (y != d * 0.7) ++differs;
    }
    EXPECT_GT(differs, 0);
  }
}

TEST(Objfun, ExpectedFrequenciesSumToTheCases) {
  // 3 items with 3 ascending thresholds: every item's category
  // probabilities sum to 1 at each level and all weights sum to 1, so the
  // 27 expected frequencies sum to NCASES. Rounding: each category sum is
  // off by at most MC ulps, each product by NITEMS more, the weights by
  // NLEV, and the sum of NPAT * NLEV positive terms by NPAT + NLEV.
  for (int iogive : {1, 2, 3}) {
    SCOPED_TRACE(iogive);
    Model m(3, 3, 21, iogive);
    m.set_x({0.7, 1.1, 0.9, 0.35, 1.0, 1.6, 0.6, -1.0, 0.5, -0.2, 1.4, -2.0, -0.1});
    std::vector<double> obs;
    for (int N = 1; N <= 27; ++N) obs.push_back(N % 5 + 0.5);
    m.set_observed(obs);
    OBJFUN(m.rs);
    double sum = 0.0;
    for (int N = 1; N <= 27; ++N) sum += m.rs.EXPF(N);
    const double terms = 3 + 3 + 21 + 27 + 21;
    EXPECT_NEAR(sum, m.rs.NCASES, terms * kEps * m.rs.NCASES);

    // The weights of each distribution sum to its prevalence.
    for (int d = 1; d <= 2; ++d) {
      double s = 0.0;
      for (int L = 1; L <= 21; ++L) s += m.rs.WGT(d, L);
      EXPECT_NEAR(s, m.rs.PREV(d), 2 * 21 * kEps);
    }
  }
}

TEST(Objfun, ObservedEqualToExpectedGivesZero) {
  Model m(3, 3, 21, 1);
  m.set_x({0.7, 1.1, 0.9, 0.35, 1.0, 1.6, 0.6, -1.0, 0.5, -0.2, 1.4, -2.0, -0.1});
  OBJFUN(m.rs);
  const double ncases = m.rs.NCASES;
  for (int N = 1; N <= m.rs.NPAT; ++N) m.rs.OBSF(N) = m.rs.EXPF(N);
  // NCASES kept, so the second evaluation reproduces every EXPF bit for bit
  // and each log is log(1) = 0.
  m.rs.NCASES = ncases;
  OBJFUN(m.rs);
  EXPECT_EQ(m.rs.GSQ, 0.0);
  EXPECT_EQ(m.rs.FVAL, 0.0);
}

TEST(Objfun, OnlyObservedCellsEnterTheChiSquare) {
  // The cut-off is 1e-6 in single precision, 9.999999974752427e-7: a cell
  // observed that often counts, one observed slightly less does not, and
  // either way it gets its expected frequency.
  struct Case {
    double obs;
    bool counts;
  };
  const Case cases[] = {
      {0.0, false}, {9.9999999e-7, false}, {9.999999974752427e-7, true}, {1e-6, true}};
  Model base(2, 2, 11, 3);
  base.set_x({0.3, 1.0, 1.0, 0.4, 1.0, 1.2, 0.2, -0.4});
  base.set_observed({3, 0, 2, 5});
  OBJFUN(base.rs);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.obs);
    Model m(2, 2, 11, 3);
    m.set_x({0.3, 1.0, 1.0, 0.4, 1.0, 1.2, 0.2, -0.4});
    m.set_observed({3, 0, 2, 5});
    m.rs.OBSF(2) = c.obs;  // NCASES unchanged: the other terms stay the same
    OBJFUN(m.rs);
    EXPECT_GT(m.rs.EXPF(2), 0.0);
    EXPECT_EQ(m.rs.EXPF(2), base.rs.EXPF(2));
    const double own = 2 * c.obs * std::log(c.obs / base.rs.EXPF(2));
    if (c.counts) {
      EXPECT_NE(m.rs.GSQ, base.rs.GSQ);
      EXPECT_NEAR(m.rs.GSQ - base.rs.GSQ, own, 1e-9);
    } else {
      EXPECT_EQ(m.rs.GSQ, base.rs.GSQ);
    }
  }
}

TEST(Objfun, VaryingPanelCarriesTheBinomialMultiplicities) {
  // 3 raters sharing one dichotomous response function; cell N holds the
  // cases with N-1 positive ratings.
  Model m(3, 2, 21, 3);
  m.rs.IVARY = 1;
  m.rs.NSLOPE = 1;
  m.rs.NTHR = 1;
  m.rs.NV = 6;
  m.rs.NPAT = 4;
  const int ncomb[4] = {1, 3, 3, 1};
  for (int N = 1; N <= 4; ++N) m.rs.NCOMB(N) = ncomb[N - 1];
  m.set_x({0.8, 1.0, 1.5, 0.4, 1.3, 0.25});
  m.set_observed({40, 25, 20, 15});
  OBJFUN(m.rs);
  double sum = 0.0;
  for (int N = 1; N <= 4; ++N) {
    SCOPED_TRACE(N);
    const int k = N - 1;
    double e = 0.0;
    for (int L = 1; L <= 21; ++L) {
      const double p = m.rs.PROB(2, 1, L);
      EXPECT_EQ(p, logistic_ogive(1.3, 0.25, m.rs.THETA(L)));
      e += (m.rs.WGT(1, L) + m.rs.WGT(2, L)) * ncomb[k] * std::pow(p, k) * std::pow(1.0 - p, 3 - k);
    }
    e *= 100.0;
    EXPECT_NEAR(m.rs.EXPF(N), e, 1e-13 * e);
    sum += m.rs.EXPF(N);
  }
  EXPECT_NEAR(sum, 100.0, 64 * kEps * 100.0);
  EXPECT_TRUE(std::isfinite(m.rs.GSQ));
}

TEST(Objfun, EmeUsesTheFirstSlopeForEveryItem) {
  const std::vector<double> thresholds = {-0.6, 0.9, -1.1, 0.4};
  Model shared(2, 3, 11, 1);
  shared.rs.IEME = 1;
  shared.rs.NSLOPE = 1;
  shared.rs.NV = 9;
  shared.rs.SLOPE(2) = 7.0;  // stale: must not be used
  std::vector<double> x = {0.4, 1.0, 1.2, 0.3, 1.5};
  x.insert(x.end(), thresholds.begin(), thresholds.end());
  shared.set_x(x);
  OBJFUN(shared.rs);

  Model own(2, 3, 11, 1);
  x = {0.4, 1.0, 1.2, 0.3, 1.5, 1.5};
  x.insert(x.end(), thresholds.begin(), thresholds.end());
  own.set_x(x);
  OBJFUN(own.rs);

  EXPECT_EQ(shared.rs.THRESH(2, 2), -1.1);
  for (int L = 1; L <= 11; ++L) {
    for (int I = 1; I <= 2; ++I) {
      for (int J = 1; J <= 3; ++J) EXPECT_EQ(shared.rs.PROB(J, I, L), own.rs.PROB(J, I, L));
    }
  }
  for (int N = 1; N <= 9; ++N) EXPECT_EQ(shared.rs.EXPF(N), own.rs.EXPF(N)) << N;
  EXPECT_EQ(shared.rs.GSQ, own.rs.GSQ);
  // The items keep their own thresholds.
  EXPECT_NE(shared.rs.PROB(2, 1, 6), shared.rs.PROB(2, 2, 6));
}

TEST(Objfun, NoWeightBeyondTenStandardDeviations) {
  // Grid -10..10 by 1; distribution 1 at 0 with sd 0.5 reaches exactly 10
  // sd at +-5 (still weighted) and loses the points beyond.
  Model m(1, 2, 21, 3);
  m.set_x({0.0, 0.5, 1.0, 0.4, 1.0, 0.0});
  OBJFUN(m.rs);
  for (int L = 1; L <= 21; ++L) {
    SCOPED_TRACE(L);
    const double theta = m.rs.THETA(L);
    if (std::fabs(theta) > 5.0) {
      EXPECT_EQ(m.rs.WGT(1, L), 0.0);
    } else {
      EXPECT_GT(m.rs.WGT(1, L), 0.0);
    }
    EXPECT_GT(m.rs.WGT(2, L), 0.0);  // sd 1: the ends are exactly 10 sd out
  }
}

TEST(Objfun, CoincidingDistributionsSplitByPrevalence) {
  Model m(1, 2, 11, 3);
  m.set_x({0.0, 1.5, 1.5, 0.25, 1.0, 0.0});
  OBJFUN(m.rs);
  for (int L = 1; L <= 11; ++L) {
    EXPECT_NEAR(m.rs.WGT(1, L) / m.rs.WGT(2, L), 3.0, 16 * kEps) << L;
  }
}

// Item 2's thresholds crossed (levels 2 and 3 at 1 and -1): its level-2
// probability is negative at every grid point.
const std::vector<double> kCrossed = {0.5, 1.0, 1.0, 0.4, 1.0, 1.2, -0.5, 0.5, 1.0, -1.0};

TEST(Objfun, CrossedThresholdsGiveThePenalty) {
  Model m(2, 3, 11, 3);
  m.set_x(kCrossed);
  m.evaluate_later();
  EXPECT_LT(m.rs.PROB(2, 2, 6), 0.0);
  EXPECT_EQ(m.rs.GSQ, kPenalty);
  EXPECT_EQ(m.rs.FVAL, kPenalty);
  EXPECT_EQ(m.rs.NITER, 6);
  EXPECT_EQ(m.console.str(), "     6     ****************\r\n");
}

TEST(Objfun, CrossedThresholdsAwayFromTheDataStayFinite) {
  // The negative cells (item 2 at level 2: patterns x2) are not observed,
  // so G^2 is finite, though meaningless, and is kept.
  Model m(2, 3, 11, 3);
  m.set_x(kCrossed);
  m.set_observed({4, 0, 3, 2, 0, 6, 1, 0, 5});
  m.evaluate_later();
  EXPECT_LT(m.rs.EXPF(2), 0.0);
  EXPECT_TRUE(std::isfinite(m.rs.GSQ));
  EXPECT_NE(m.rs.GSQ, kPenalty);
  EXPECT_EQ(m.rs.FVAL, m.rs.GSQ);
}

TEST(Objfun, WeightlessDistributionGivesThePenalty) {
  // Distribution 1 at -100 with sd 5: every grid point is 18 sd or more away.
  Model m(2, 3, 11, 3);
  m.set_x({100.0, 5.0, 1.0, 0.4, 1.0, 1.2, -0.5, 0.5, -1.0, 1.0});
  m.evaluate_later();
  EXPECT_EQ(m.rs.GSQ, kPenalty);
  EXPECT_EQ(m.rs.FVAL, kPenalty);
}

TEST(Objfun, ZeroExpectedFrequencyGivesThePenalty) {
  // Normal ogive, slope 10 and threshold 10; all weight lies within 5 of 0,
  // where PHI1 underflows to exactly 0, so level 2 is never expected.
  Model m(1, 2, 21, 1);
  m.set_x({0.0, 0.5, 0.5, 0.5, 10.0, 10.0});
  m.set_observed({10, 5});
  m.evaluate_later();
  EXPECT_EQ(m.rs.EXPF(2), 0.0);
  EXPECT_EQ(m.rs.GSQ, kPenalty);
}

// Each cause of an objective undefined at the start, worked out from the
// evaluation's steps, is named with the parameters that make it so.
TEST(Objfun, UndefinedStartEndsTheRunWithTheCause) {
  struct Case {
    const char* name;
    int nitems, mc, iogive, vary;
    std::vector<double> x;
    std::vector<double> obs;
    std::string message;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::string head = "the objective is undefined at the start values: ";
  const Case cases[] = {
      {"crossed thresholds",
       2,
       3,
       3,
       0,
       kCrossed,
       {},
       "observed pattern 2 (levels 1, 2 of items 1 and 2) has a negative expected frequency: the "
       "thresholds of item 2 for levels 2 and 3 are out of order, which gives level 2 a negative "
       "probability: parameter 9 (threshold of item 2 for level 2) = 1 and parameter 10 (threshold "
       "of item 2 for level 3) = -1"},
      {"equal thresholds",
       2,
       3,
       1,
       0,
       {0.5, 1.0, 1.0, 0.4, 1.0, 1.2, 0.5, 0.5, -1.0, 1.0},
       {},
       "observed pattern 4 (levels 2, 1 of items 1 and 2) has expected frequency 0: item 1 gives "
       "level 2 no probability wherever the latent distributions have weight (its thresholds for "
       "levels 2 and 3 are equal): parameter 7 (threshold of item 1 for level 2) = 0.5 and "
       "parameter 8 (threshold of item 1 for level 3) = 0.5"},
      {"negative slope with ascending thresholds",
       2,
       3,
       3,
       0,
       {0.5, 1.0, 1.0, 0.4, -1.0, 1.2, -0.5, 0.5, -1.0, 1.0},
       {},
       "observed pattern 4 (levels 2, 1 of items 1 and 2) has a negative expected frequency: with "
       "the negative slope of item 1 its thresholds must descend, and those for levels 2 and 3 "
       "ascend, which gives level 2 a negative probability: parameter 5 (slope of item 1) = -1, "
       "parameter 7 (threshold of item 1 for level 2) = -0.5 and parameter 8 (threshold of item 1 "
       "for level 3) = 0.5"},
      {"slope 0 with three levels",
       2,
       3,
       1,
       0,
       {0.5, 1.0, 1.0, 0.4, 0.0, 1.2, -0.5, 0.5, -1.0, 1.0},
       {},
       "observed pattern 4 (levels 2, 1 of items 1 and 2) has expected frequency 0: item 1 gives "
       "level 2 no probability wherever the latent distributions have weight (with a slope of 0 "
       "every level above the first has the cumulative probability 0.5): parameter 5 (slope of "
       "item 1) = 0, parameter 7 (threshold of item 1 for level 2) = -0.5 and parameter 8 "
       "(threshold of item 1 for level 3) = 0.5"},
      {"weightless distribution",
       2,
       3,
       3,
       0,
       {100.0, 5.0, 1.0, 0.4, 1.0, 1.2, -0.5, 0.5, -1.0, 1.0},
       {},
       "latent distribution 1 has no weight on the latent grid: its mean -100 lies more than 10 "
       "standard deviations from every grid point (-10 to 10): parameter 1 (half the distance "
       "between the latent means) = 100 and parameter 2 (standard deviation of latent distribution "
       "1) = 5"},
      {"standard deviation 0",
       2,
       3,
       3,
       0,
       {0.5, 1.0, 0.0, 0.4, 1.0, 1.2, -0.5, 0.5, -1.0, 1.0},
       {},
       "parameter 3 (standard deviation of latent distribution 2) = 0: latent distribution 2 has "
       "no density at the grid points, so its weights, normalised by their sum 0, are undefined"},
      {"prevalence 0",
       1,
       2,
       1,
       0,
       {0.5, 1.0, 1.0, 0.0, 1.0, 0.0},
       {},
       "parameter 4 (prevalence of latent distribution 2) = 0 leaves latent distribution 2 no "
       "weight, and its weights, normalised by their sum 0, are undefined (a prevalence must lie "
       "strictly between 0 and 1)"},
      {"prevalence 1",
       1,
       2,
       1,
       0,
       {0.5, 1.0, 1.0, 1.0, 1.0, 0.0},
       {},
       "parameter 4 (prevalence of latent distribution 2) = 1 leaves latent distribution 1 no "
       "weight, and its weights, normalised by their sum 0, are undefined (a prevalence must lie "
       "strictly between 0 and 1)"},
      {"negative prevalence",
       1,
       2,
       1,
       0,
       {2.0, 1.0, 1.0, -0.5, 1.0, 0.0},
       {},
       "observed pattern 2 (level 2 of item 1) has a negative expected frequency: parameter 4 "
       "(prevalence of latent distribution 2) = -0.5 lies outside 0 to 1, which gives latent "
       "distribution 2 a negative weight"},
      {"not a number",
       1,
       2,
       1,
       0,
       {0.5, nan, 1.0, 0.4, 1.0, nan},
       {},
       "parameter 2 (standard deviation of latent distribution 1) = NaN and parameter 6 (threshold "
       "of item 1 for level 2) = NaN are not finite numbers"},
      {"zero expected frequency",
       1,
       2,
       1,
       0,
       {0.0, 0.5, 0.5, 0.5, 10.0, 10.0},
       {10, 5},
       "observed pattern 2 (level 2 of item 1) has expected frequency 0: item 1 gives level 2 no "
       "probability wherever the latent distributions have weight: parameter 5 (slope of item 1) = "
       "10 and parameter 6 (threshold of item 1 for level 2) = 10"},
      {"two steep items that disagree",
       2,
       2,
       1,
       0,
       {0.0, 1.0, 1.0, 0.5, 10.0, 10.0, 0.0, 4.0},
       {10, 5, 0, 10},
       "observed pattern 2 (levels 1, 2 of items 1 and 2) has expected frequency 0: items 1 and 2 "
       "give their levels probability 0 at different grid points, so that no grid point with "
       "weight gives the whole pattern a probability (the ogives are steep: parameter 5 (slope of "
       "item 1) = 10 and parameter 6 (slope of item 2) = 10)"},
      {"slope too steep for the floating point",
       1,
       2,
       3,
       0,
       {0.0, 1.0, 1.0, 0.5, 1.5e308, 0.0},
       {},
       "observed pattern 1 (level 1 of item 1) has no valid expected frequency: the ogive of item "
       "1 gives level 1 no number at the grid point 0 (a slope too steep for the floating point): "
       "parameter 5 (slope of item 1) = 1.5e+308 and parameter 6 (threshold of item 1 for level 2) "
       "= 0"},
      {"zero expected frequency, panel",
       2,
       2,
       1,
       1,
       {0.0, 0.5, 0.5, 0.5, 10.0, 10.0},
       {10, 5, 0},
       "observed pattern 2 (1 positive rating) has expected frequency 0: item 1 gives level 2 no "
       "probability wherever the latent distributions have weight: parameter 5 (slope shared by "
       "the raters) = 10 and parameter 6 (threshold shared by the raters for level 2) = 10"},
  };
  for (const Case& c : cases) {
    for (int maxfn : {1, 100}) {  // the cause comes before the limit
      SCOPED_TRACE(c.name);
      SCOPED_TRACE(maxfn);
      Model m(c.nitems, c.mc, 11, c.iogive);
      if (c.vary == 1) {
        m.rs.IVARY = 1;
        m.rs.NSLOPE = 1;
        m.rs.NTHR = 1;
        m.rs.NV = 6;
        m.rs.NPAT = c.nitems + 1;
        m.rs.NCOMB(1) = 1;
        m.rs.NCOMB(2) = 2;
        m.rs.NCOMB(3) = 1;
      }
      m.set_x(c.x);
      if (!c.obs.empty()) m.set_observed(c.obs);
      m.rs.MAXFN = maxfn;
      try {
        OBJFUN(m.rs);
        ADD_FAILURE() << "no end of the run";
      } catch (const RunEnd& end) {
        EXPECT_EQ(end.kind, EndKind::UndefinedStart);
        EXPECT_EQ(end.message, head + c.message);
        EXPECT_EQ(end.file, "");
      }
      // The evaluation is counted and shown before the run stops.
      EXPECT_EQ(m.rs.NITER, 1);
      EXPECT_EQ(m.rs.FVAL, kPenalty);
      EXPECT_EQ(m.console.str(), "     1     ****************\r\n");
    }
  }
}

// The parameters named are those the evaluation saw, with the file and line
// they were read from while they hold what was read there.
TEST(Objfun, UndefinedStartNamesTheLinesOfTheStartValues) {
  Model m(2, 3, 11, 3);
  m.set_x(kCrossed);
  m.rs.start_file = "START.RPS";
  for (int P = 1; P <= m.rs.NV; ++P) {
    m.rs.start_line(P) = P;
    m.rs.start_read(P) = m.rs.X(P);
    m.rs.XLOWER(P) = -10.0;
    m.rs.XUPPER(P) = 10.0;
  }
  // Threshold 9 was read as 12 and moved onto its upper bound by the search.
  m.rs.start_read(9) = 12.0;
  m.rs.X(9) = 10.0;
  // Threshold 10 no longer holds what was read (a start that the program
  // made): no line for it.
  m.rs.start_read(10) = 0.25;
  try {
    OBJFUN(m.rs);
    ADD_FAILURE() << "no end of the run";
  } catch (const RunEnd& end) {
    EXPECT_EQ(end.message,
              "the objective is undefined at the start values: observed pattern 2 (levels 1, 2 of "
              "items 1 and 2) has a negative expected frequency: the thresholds of item 2 for "
              "levels 2 and 3 are out of order, which gives level 2 a negative probability: "
              "parameter 9 (threshold of item 2 for level 2, read as 12 from START.RPS line 9, "
              "moved onto its bound) = 10 and parameter 10 (threshold of item 2 for level 3) = -1");
  }
}

TEST(Objfun, LaterUndefinedEvaluationsOnlyGetThePenalty) {
  Model m(2, 3, 11, 3);
  m.set_x({0.5, 1.0, 1.0, 0.4, 1.0, 1.2, -0.5, 0.5, -1.0, 1.0});
  OBJFUN(m.rs);  // first evaluation, well defined
  m.set_x(kCrossed);
  EXPECT_NO_THROW(OBJFUN(m.rs));
  EXPECT_EQ(m.rs.FVAL, kPenalty);
}

TEST(Objfun, EvaluationLimitEndsTheRunAfterItsLine) {
  struct Case {
    int maxfn;
    int returns;  // evaluations that return before the one that ends the run
  };
  const Case cases[] = {{0, 0}, {1, 0}, {3, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.maxfn);
    Model m(1, 2, 11, 3);
    m.set_x({0.2, 1.0, 1.0, 0.5, 1.0, 0.1});
    m.set_observed({6, 4});
    m.rs.MAXFN = c.maxfn;
    for (int k = 1; k <= c.returns; ++k) EXPECT_NO_THROW(OBJFUN(m.rs));
    try {
      OBJFUN(m.rs);
      ADD_FAILURE() << "no end of the run";
    } catch (const RunEnd& end) {
      EXPECT_EQ(end.kind, EndKind::LimitReached);
    }
    EXPECT_EQ(m.rs.NITER, c.returns + 1);
    // One line per evaluation, the last one included.
    std::string expected;
    for (int k = 1; k <= c.returns + 1; ++k) expected += progress_line(k, m.rs.FVAL) + "\r\n";
    EXPECT_EQ(m.console.str(), expected);
    EXPECT_TRUE(std::isfinite(m.rs.FVAL));
  }
}

TEST(ProgressLine, Layout) {
  // Fields: a blank | NITER in 5 | 5 blanks | FVAL in 16 with 8 decimals.
  struct Case {
    int niter;
    double fval;
    std::string line;
  };
  const std::string gap = "     ";
  const Case cases[] = {
      {1, 3.25, " " + std::string("    1") + gap + "      3.25000000"},
      {12345, 0.0, " " + std::string("12345") + gap + "      0.00000000"},
      {42, 123.456789012, " " + std::string("   42") + gap + "    123.45678901"},
      {7, 9999999.99999999, " " + std::string("    7") + gap + "9999999.99999999"},
      // 10000000.00000000 takes 17 columns and does not fit.
      {7, 1.0e7, " " + std::string("    7") + gap + "****************"},
      {7, kPenalty, " " + std::string("    7") + gap + "****************"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string line = progress_line(c.niter, c.fval);
    EXPECT_EQ(line, c.line);
    EXPECT_EQ(line.size(), 27u);
  }
  EXPECT_EQ(progress_line(1, 3.25), "     1           3.25000000");
}

TEST(ProgressLine, WrittenByEveryEvaluation) {
  Model m(1, 2, 11, 3);
  m.set_x({0.2, 1.0, 1.0, 0.5, 1.0, 0.1});
  m.set_observed({6, 4});
  OBJFUN(m.rs);
  EXPECT_EQ(m.console.str(), progress_line(1, m.rs.FVAL) + "\r\n");
  // No console: the evaluation still runs and counts.
  m.rs.console = nullptr;
  OBJFUN(m.rs);
  EXPECT_EQ(m.rs.NITER, 2);
}

}  // namespace
}  // namespace rps
