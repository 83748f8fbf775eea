// Standard errors from the observed information: the difference Hessian and
// the inverse it rests on, the standard errors against the spread of the
// estimates over data sets simulated from known parameters, the delta
// method, and the parameters that the matrix leaves out.
#include "analysis/information.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>
#include <vector>

#include "model/likelihood.h"
#include "model/parameter_layout.h"
#include "tests/support/simulated_model.h"
#include "tests/support/test_support.h"

namespace rps {
namespace {

TEST(Information, DifferenceHessianOfAKnownFunction) {
  // f = 3x² + 2xy + y² + x⁴ + sin(y): H = [[6 + 12x², 2], [2, 2 - sin y]].
  const Function f = [](const std::vector<double>& v) {
    const double x = v[0], y = v[1];
    return 3 * x * x + 2 * x * y + y * y + x * x * x * x + std::sin(y);
  };
  const std::vector<double> at{0.5, -0.3};
  const auto h = central_hessian(f, at, {1e-4, 1e-4});
  EXPECT_NEAR(h[0], 6 + 12 * 0.25, 1e-5);
  EXPECT_NEAR(h[1], 2.0, 1e-5);
  EXPECT_EQ(h[1], h[2]);
  EXPECT_NEAR(h[3], 2 - std::sin(-0.3), 1e-5);
}

TEST(Information, InverseOfPositiveDefiniteMatricesOnly) {
  const std::vector<double> a{4, 2, 0.6, 2, 5, 1, 0.6, 1, 3};
  std::vector<double> inv = a;
  ASSERT_TRUE(invert_positive_definite(inv, 3));
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      double s = 0.0;
      for (int k = 0; k < 3; ++k) s += a[i * 3 + k] * inv[k * 3 + j];
      EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-14);
    }
  }
  struct Case {
    const char* what;
    std::vector<double> m;
  };
  for (const Case& c : {Case{"singular", {1, 2, 2, 4}}, Case{"indefinite", {1, 3, 3, 1}},
                        Case{"negative", {-1, 0, 0, 1}}}) {
    SCOPED_TRACE(c.what);
    std::vector<double> m = c.m;
    EXPECT_FALSE(invert_positive_definite(m, 2));
    EXPECT_EQ(m, c.m);
  }
}

// The standard errors at one large table agree with the spread of the
// estimates over independent tables of the same size; the delta method's
// for 1/slope is the slope's divided by its square.
TEST(Information, StandardErrorsMatchTheSpreadOverSimulatedData) {
  test::TempDir dir;
  const auto truth = test::model_state(test::kRegular, dir.path());
  std::mt19937_64 gen(20261222);
  std::ostringstream trace;
  constexpr double kCases = 2000.0;
  constexpr int kSets = 300;
  std::vector<std::vector<double>> est(5);
  for (int s = 0; s < kSets; ++s) {
    const auto f = test::fitted(*truth, test::simulate(*truth, gen, kCases), trace);
    for (int P = 5; P <= 9; ++P) est[static_cast<std::size_t>(P - 5)].push_back(f->X(P));
  }
  const auto one = test::fitted(*truth, test::simulate(*truth, gen, kCases), trace);
  const InformationResult info = observed_information(*one);
  ASSERT_TRUE(info.defined) << info.problem;
  EXPECT_LT(info.step_change, 0.01);
  ASSERT_EQ(info.positions, (std::vector<int>{5, 6, 7, 8, 9}));
  for (int P = 5; P <= 9; ++P) {
    const auto& v = est[static_cast<std::size_t>(P - 5)];
    double m = 0.0, ss = 0.0;
    for (const double x : v) m += x;
    m /= kSets;
    for (const double x : v) ss += (x - m) * (x - m);
    const double spread = std::sqrt(ss / (kSets - 1));
    // 300 sets give the spread to about 4%; a table's standard errors
    // differ from the truth's by about as much again.
    EXPECT_NEAR(info.se[static_cast<std::size_t>(P - 1)] / spread, 1.0, 0.15) << "position " << P;
  }
  for (int P = 1; P <= 4; ++P) {
    EXPECT_EQ(info.role[static_cast<std::size_t>(P - 1)], InformationRole::Held);
    EXPECT_TRUE(std::isnan(info.se[static_cast<std::size_t>(P - 1)]));
  }
  // 1/SLOPE(1) follows V in the derived quantities.
  ASSERT_EQ(info.derived[1].name, "1/SLOPE(1)");
  const double a = one->X(5);
  EXPECT_NEAR(info.derived[1].se, info.se[4] / (a * a), 1e-4 * info.se[4] / (a * a));
}

// The matrix of a small model with free latent parameters against an
// independent computation: each second derivative by Richardson
// extrapolation of the difference at two other steps.
TEST(Information, HessianOfAModelAgainstRichardsonDifferences) {
  test::TempDir dir;
  // Five items with their own slopes, one standard deviation held: 13
  // parameters for 31 degrees of freedom of the table.
  const test::Model m = {
      5, 0, {1.2, 1.0, 0.8, 0.35, 1.4, 1.1, 1.8, 1.3, 2.0, -0.4, 0.3, 0.6, 0.0, -0.2}, {2}};
  const auto truth = test::model_state(m, dir.path());
  std::mt19937_64 gen(7);
  std::ostringstream trace;
  const auto f = test::fitted(*truth, test::simulate(*truth, gen, 3000.0), trace);
  const InformationResult info = observed_information(*f);
  ASSERT_TRUE(info.defined) << info.problem;
  const std::size_t n = info.positions.size();
  std::vector<double> x(n);
  for (std::size_t k = 0; k < n; ++k) x[k] = f->X(info.positions[k]);
  RunState r = *f;
  r.console = nullptr;
  r.MAXFN = 1 << 30;
  const Function g2 = [&](const std::vector<double>& v) {
    for (std::size_t k = 0; k < n; ++k) r.X(info.positions[k]) = v[k];
    r.NITER = 1;
    OBJFUN(r);
    return r.GSQ;
  };
  std::vector<double> h1(n), h2(n);
  for (std::size_t k = 0; k < n; ++k) {
    h1[k] = 1e-3 * std::max(1.0, std::abs(x[k]));
    h2[k] = 0.5 * h1[k];
  }
  const auto a = central_hessian(g2, x, h1);
  const auto b = central_hessian(g2, x, h2);
  // The covariance inverts half the Hessian of G²; invert the independent
  // one the same way and compare the standard errors.
  std::vector<double> rich(n * n);
  for (std::size_t k = 0; k < n * n; ++k) rich[k] = 0.5 * ((4 * b[k] - a[k]) / 3);
  ASSERT_TRUE(invert_positive_definite(rich, static_cast<int>(n)));
  for (std::size_t k = 0; k < n; ++k) {
    const double se = std::sqrt(rich[k * n + k]);
    EXPECT_NEAR(info.se[static_cast<std::size_t>(info.positions[k] - 1)] / se, 1.0, 2e-3)
        << "position " << info.positions[k];
  }
  // The whole covariance matrix, not its diagonal alone: each entry against
  // the independent inverse on the scale of the correlations; symmetric to
  // the bit, its diagonal's square roots the standard errors exactly, each
  // row named as the parameter vector names its position.
  ASSERT_EQ(info.covariance.size(), n * n);
  ASSERT_EQ(info.names.size(), n);
  for (std::size_t p = 0; p < n; ++p) {
    EXPECT_EQ(info.names[p], parameter_name(*f, info.positions[p]));
    EXPECT_EQ(std::sqrt(info.covariance[p * n + p]),
              info.se[static_cast<std::size_t>(info.positions[p] - 1)]);
    for (std::size_t q = 0; q < n; ++q) {
      EXPECT_EQ(info.covariance[p * n + q], info.covariance[q * n + p]);
      const double scale = std::sqrt(rich[p * n + p] * rich[q * n + q]);
      EXPECT_NEAR(info.covariance[p * n + q] / scale, rich[p * n + q] / scale, 4e-3)
          << p << "," << q;
    }
  }
}

// The covariance of a toy objective whose inverse Hessian is known: the
// pairs beyond ±0.95 in correlation are named, the others not, and none
// when the matrix is not defined.
TEST(Information, StrongCorrelationsOfACovariance) {
  InformationResult info;
  info.defined = true;
  info.positions = {2, 5, 7};
  // Standard deviations 1, 2, 0.5; correlations 0.96 (2,5), -0.97 (2,7),
  // 0.95 exactly (5,7: not beyond the limit).
  const double sd[3] = {1.0, 2.0, 0.5};
  const double r[3][3] = {{1, 0.96, -0.97}, {0.96, 1, 0.95}, {-0.97, 0.95, 1}};
  for (int p = 0; p < 3; ++p) {
    for (int q = 0; q < 3; ++q) info.covariance.push_back(r[p][q] * sd[p] * sd[q]);
  }
  const auto pairs = strong_correlations(info);
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_EQ(pairs[0].p, 2);
  EXPECT_EQ(pairs[0].q, 5);
  EXPECT_NEAR(pairs[0].correlation, 0.96, 1e-12);
  EXPECT_EQ(pairs[1].p, 2);
  EXPECT_EQ(pairs[1].q, 7);
  EXPECT_NEAR(pairs[1].correlation, -0.97, 1e-12);
  EXPECT_EQ(strong_correlations(info, 0.99).size(), 0u);
  info.defined = false;
  EXPECT_TRUE(strong_correlations(info).empty());
}

}  // namespace
}  // namespace rps

namespace rps {
namespace {

// The IRT metric by hand on two items of three levels, the latent
// distributions held (means ∓1.2, standard deviations 1 and 0.8, prevalence
// 0.35), so that M and V are constants and the delta method reduces to the
// chain rule through one slope or one threshold: se(alpha) = sqrt(V) se(a),
// se(beta) = se(b) / sqrt(V), se(lambda) = sqrt(V) se(a) / (1 + alpha²)^1.5.
TEST(Information, IrtMetricOfTwoItemsByHand) {
  test::TempDir dir;
  const test::Model m = {
      2, 0, {1.2, 1.0, 0.8, 0.35, 1.3, 0.9, -0.5, 0.7, -0.2, 1.1}, {1, 2, 3, 4}, 3};
  const auto truth = test::model_state(m, dir.path());
  std::mt19937_64 gen(11);
  std::ostringstream trace;
  const auto f = test::fitted(*truth, test::simulate(*truth, gen, 2000.0), trace);
  const InformationResult info = observed_information(*f);
  ASSERT_TRUE(info.defined) << info.problem;
  const double p2 = 0.35, p1 = 1.0 - p2, d = 1.2;
  const double M = p2 * d - p1 * d;
  const double V = p1 * 1.0 + p2 * 0.64 + 4.0 * p1 * p2 * d * d;
  const double sd = std::sqrt(V);
  const auto se_of = [&](int P) { return info.se[static_cast<std::size_t>(P - 1)]; };
  const std::vector<IrtItem> items = irt_items(*f, info);
  ASSERT_EQ(items.size(), 2u);
  for (int i = 1; i <= 2; ++i) {
    SCOPED_TRACE(i);
    const IrtItem& it = items[static_cast<std::size_t>(i - 1)];
    const double a = f->SLOPE(i), alpha = a * sd;
    const int slope_at = 4 + i;
    EXPECT_EQ(it.item, i);
    EXPECT_NEAR(it.alpha.estimate, alpha, 1e-12);
    EXPECT_NEAR(it.alpha.se / (sd * se_of(slope_at)), 1.0, 1e-6);
    EXPECT_NEAR(it.lambda.estimate, alpha / std::sqrt(1.0 + alpha * alpha), 1e-12);
    EXPECT_NEAR(it.lambda.se / (sd * se_of(slope_at) / std::pow(1.0 + alpha * alpha, 1.5)), 1.0,
                1e-4);
    // For the normal ogive the loading is the report's latent correlation.
    for (const DerivedError& e : info.derived) {
      if (e.name == "R(" + std::to_string(i) + ")") {
        EXPECT_NEAR(it.lambda.estimate, e.estimate, 1e-15);
        EXPECT_NEAR(it.lambda.se / e.se, 1.0, 1e-9);
      }
    }
    EXPECT_TRUE(it.alpha_logistic.name.empty());
    ASSERT_EQ(it.beta.size(), 2u);
    for (int c = 2; c <= 3; ++c) {
      const DerivedError& b = it.beta[static_cast<std::size_t>(c - 2)];
      const int threshold_at = 6 + 2 * (i - 1) + (c - 1);
      EXPECT_EQ(b.name, "BETA(" + std::to_string(i) + "," + std::to_string(c) + ")");
      EXPECT_NEAR(b.estimate, (f->THRESH(i, c) - M) / sd, 1e-12);
      EXPECT_NEAR(b.se / (se_of(threshold_at) / sd), 1.0, 1e-6);
    }
  }
  // The logistic ogive adds the discrimination in its own metric, the
  // factor 1.7 (in single precision) times the normal one.
  RunState logistic = *f;
  logistic.IOGIVE = 3;
  const std::vector<std::string> names = irt_names(logistic);
  const std::vector<double> values = irt_values(logistic);
  const std::vector<std::string> want = {"ALPHA(1)",  "ALPHAL(1)", "LAMBDA(1)", "BETA(1,2)",
                                         "BETA(1,3)", "ALPHA(2)",  "ALPHAL(2)", "LAMBDA(2)",
                                         "BETA(2,2)", "BETA(2,3)"};
  ASSERT_EQ(names, want);
  for (int i = 0; i < 2; ++i) {
    EXPECT_NEAR(values[static_cast<std::size_t>(5 * i + 1)],
                static_cast<double>(1.7f) * f->SLOPE(i + 1) * sd, 1e-12);
  }
}

}  // namespace
}  // namespace rps
