// The ogives against independently computed values (the same published
// formulas evaluated in another language with the same single-precision
// coefficients and the same libm exp), against the exact normal
// distribution function, and for their symmetries and tails.
#include "model/ogive.h"

#include <gtest/gtest.h>

#include <cmath>

namespace rps {
namespace {

// Exact standard normal distribution function (glibc erfc is correct to
// about one ulp, far below the tolerances used here).
double normal_cdf(double x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); }

TEST(OgiveConstants, SinglePrecisionExpansions) {
  struct Case {
    const char* name;
    double value;
    double expansion;
  };
  const Case cases[] = {
      {"erfcc 1.26551223", kErfcc0, 1.265512228012085},
      {"erfcc 1.00002368", kErfcc1, 1.0000237226486206},
      {"erfcc 0.37409196", kErfcc2, 0.3740919530391693},
      {"erfcc 0.09678418", kErfcc3, 0.09678418189287186},
      {"erfcc 0.18628806", kErfcc4, 0.18628805875778198},
      {"erfcc 0.27886807", kErfcc5, 0.27886807918548584},
      {"erfcc 1.13520398", kErfcc6, 1.1352039575576782},
      {"erfcc 1.48851587", kErfcc7, 1.488515853881836},
      {"erfcc 0.82215223", kErfcc8, 0.8221522569656372},
      {"erfcc 0.17087277", kErfcc9, 0.170872762799263},
      {"c1 0.196854", kPhi2C1, 0.19685399532318115},
      {"c2 0.115194", kPhi2C2, 0.11519400030374527},
      {"c3 0.000344", kPhi2C3, 0.0003440000000409782},
      {"c4 0.019527", kPhi2C4, 0.019526999443769455},
      {"logistic 1.7", kLogisticScale, 1.7000000476837158},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.value, c.expansion);
  }
}

// Bits of the fit at a few points, computed independently; a changed
// coefficient, a regrouped polynomial or an exact erfc shows here.
TEST(Erfcc, MatchesTheFitBitForBit) {
  struct Case {
    double x;
    double expected;
  };
  const Case cases[] = {
      {0.0, 0x1.000000e000006p+0},  // 1 + 5.2e-8: the fit is not exact at 0
      {0.5, 0x1.eb02138c2113dp-2},
      {-0.5, 0x1.853f7b1cf7bb1p+0},
      {1.0, 0x1.4226177f7fabap-3},
      {-1.3, 0x1.ef1b25167b24cp+0},
      {2.5, 0x1.aab85ca20e411p-12},
      // Points where grouping the exponent as -1.26551223 + (q - z*z)
      // would change the last bit.
      {1.3, 0x1.0e4dae984db45p-4},
      {0.34, 0x1.42e2a65f25f35p-1},
      {-1.11, 0x1.e22f3827a92a0p+0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(ERFCC(c.x), c.expected);
  }
  // ERFCC(0) exceeds 1 by about 5.2e-8.
  EXPECT_NEAR(ERFCC(0.0) - 1.0, 5.2154e-8, 1e-12);
}

TEST(Erfcc, SaturatesAtTwoAndZero) {
  // erfc(6) ~ 2e-17 is below half an ulp of 2, so 2 - r rounds to 2.
  EXPECT_EQ(ERFCC(-6.0), 2.0);
  EXPECT_EQ(ERFCC(-7.0), 2.0);
  EXPECT_EQ(ERFCC(-40.0), 2.0);
  // Far out the exponential underflows: subnormal at 27, zero beyond.
  EXPECT_GT(ERFCC(26.0), 0.0);
  EXPECT_EQ(ERFCC(28.0), 0.0);
  EXPECT_EQ(ERFCC(100.0), 0.0);
}

TEST(Phi1, IsTheFitNotTheExactNormal) {
  EXPECT_EQ(PHI1(0.0), 0x1.000000e000006p-1);
  EXPECT_GT(PHI1(0.0), 0.5);
  EXPECT_NEAR(PHI1(0.0) - 0.5, 2.6e-8, 0.01e-8);
  EXPECT_EQ(PHI1(1.0), 0x1.aec4bca6bb9b2p-1);
  EXPECT_EQ(PHI1(-1.96), 0x1.9990c3e2e3e87p-6);
}

TEST(Phi1, CloseToTheExactNormal) {
  // The fit's fractional error 1.2e-7 on erfc, halved, bounds the absolute
  // error by about 3e-8 where erfc is near 1.
  constexpr double kFitTolerance = 3e-8;
  for (double x : {0.0, 1.0, -1.96, 0.3, -2.5, 3.0}) {
    SCOPED_TRACE(x);
    EXPECT_NEAR(PHI1(x), normal_cdf(x), kFitTolerance);
  }
}

TEST(Phi2, RationalApproximation) {
  EXPECT_EQ(PHI2(0.0), 0.5);
  EXPECT_EQ(PHI2(1.0), 0x1.aea7c8748b066p-1);
  EXPECT_EQ(PHI2(-3.0), 0x1.9df7e34d625a1p-10);
  EXPECT_EQ(PHI2(0.7), 0x1.8426b47cd5022p-1);
  // Points where powers multiplied left to right, ((z*z)*z)*z, instead of
  // by squaring would change the last bit.
  EXPECT_EQ(PHI2(-0.9), 0x1.7947e7a9897f4p-3);
  EXPECT_EQ(PHI2(-3.99), 0x1.811e70b86a821p-14);
  EXPECT_EQ(PHI2(-3.72), 0x1.a07b35a9cc1edp-13);
  // About 2.2e-4 below the exact value at 1; 1.58e-3 against 1.35e-3 at -3.
  EXPECT_NEAR(PHI2(1.0) - normal_cdf(1.0), -2.209e-4, 0.001e-4);
  EXPECT_NEAR(PHI2(-3.0), 1.579e-3, 0.001e-3);
  // Published bound of the approximation's absolute error.
  constexpr double kApproxBound = 2.5e-4;
  for (double x = -5.0; x <= 5.0; x += 0.25) {
    SCOPED_TRACE(x);
    EXPECT_NEAR(PHI2(x), normal_cdf(x), kApproxBound);
  }
}

TEST(Logistic, HalfAtTheThreshold) {
  for (double a : {0.01, 1.0, 2.5, 10.0}) {
    for (double b : {-10.0, -0.3, 0.0, 7.25}) {
      SCOPED_TRACE(a);
      SCOPED_TRACE(b);
      EXPECT_EQ(logistic_ogive(a, b, b), 0.5);
    }
  }
}

TEST(Logistic, ScaledLogisticFormula) {
  // 1 / (1 + exp(1.7000000476837158 * a * (b - theta))), written out.
  const double a = 1.3, b = 0.4, theta = -0.9;
  const double expected = 1.0 / (1.0 + std::exp(1.7000000476837158 * a * (b - theta)));
  EXPECT_NEAR(logistic_ogive(a, b, theta), expected, 4e-16);
  // Close to the normal ogive of the same slope: the classic 0.01 bound.
  for (double theta2 = -4.0; theta2 <= 4.0; theta2 += 0.5) {
    EXPECT_NEAR(logistic_ogive(1.0, 0.0, theta2), normal_cdf(theta2), 0.01);
  }
  // Within the bounds the exponent cannot overflow: the tails are 0 and 1.
  EXPECT_GE(logistic_ogive(10.0, 10.0, -10.0), 0.0);
  EXPECT_LT(logistic_ogive(10.0, 10.0, -10.0), 1e-140);
  EXPECT_EQ(logistic_ogive(10.0, -10.0, 10.0), 1.0);
}

TEST(Ogives, AreSymmetric) {
  // p(-x) + p(x) = 1 to within the rounding of the one subtraction 2 - r
  // or 1 - p and of the final sum: two ulps of 1.
  constexpr double kSymmetry = 2 * 2.220446049250313e-16;
  for (double x : {1e-300, 0.1, 0.5, 1.0, 1.96, 3.3, 6.0, 9.0}) {
    SCOPED_TRACE(x);
    EXPECT_NEAR(PHI1(-x) + PHI1(x), 1.0, kSymmetry);
    EXPECT_NEAR(PHI2(-x) + PHI2(x), 1.0, kSymmetry);
    EXPECT_NEAR(logistic_ogive(1.4, 0.2, 0.2 - x) + logistic_ogive(1.4, 0.2, 0.2 + x), 1.0,
                kSymmetry);
    EXPECT_NEAR(ERFCC(-x) + ERFCC(x), 2.0, kSymmetry);
  }
}

TEST(Ogives, TheFitJumpsAtZero) {
  // The reflection applies to x < 0 only, and the fit is 1 + 5.2e-8 at 0:
  // just below 0 erfc is 2 - (1 + 5.2e-8), at 0 (of either sign) it is
  // 1 + 5.2e-8. So the normal ogive's symmetry fails at 0 itself by twice
  // the fit's error there, while PHI2 treats -0 as 0 and stays at 0.5.
  EXPECT_EQ(ERFCC(-0.0), ERFCC(0.0));
  EXPECT_EQ(ERFCC(-1e-300), 2.0 - ERFCC(0.0));
  EXPECT_NEAR(PHI1(-0.0) + PHI1(0.0), 1.0 + 5.2154e-8, 1e-12);
  EXPECT_EQ(PHI2(-0.0), 0.5);
}

}  // namespace
}  // namespace rps
