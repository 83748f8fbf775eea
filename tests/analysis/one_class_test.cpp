// One class or two: the one-class model holds the latent parameters as it
// must, its fit does not depend on the prevalence it holds, and the
// bootstrap p-value of the likelihood ratio tells two classes from one.
#include "analysis/one_class.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>

#include "analysis/run_copy.h"
#include "run/driver.h"
#include "tests/analysis/simulated_model.h"
#include "tests/support/test_support.h"

namespace rps {
namespace {

// Five dichotomous items with slopes of their own, the first standard
// deviation held at 1: 13 free parameters.
test::Model five_items(double hdiff, double prevalence) {
  return {
      5, 0, {hdiff, 1.0, 1.0, prevalence, 1.4, 1.1, 1.8, 1.3, 2.0, -0.4, 0.3, 0.6, 0.0, -0.2}, {2}};
}

TEST(OneClass, HoldsTheLatentParametersAndIgnoresThePrevalence) {
  test::TempDir dir;
  const auto truth = test::model_state(five_items(1.5, 0.4), dir.path());
  std::mt19937_64 gen(11);
  std::ostringstream trace;
  const auto two = test::fitted(*truth, test::simulate(*truth, gen, 800.0), trace);
  std::string problem;
  auto one = one_class_state(*two, problem);
  ASSERT_TRUE(one) << problem;
  EXPECT_EQ(one->X(1), 0.0);
  EXPECT_EQ(one->X(2), two->X(2));  // the held standard deviation fixes the scale
  EXPECT_EQ(one->X(3), two->X(2));
  EXPECT_EQ(one->NPAR, two->NPAR - 3);

  // With equal components the prevalence has no effect: two held values
  // give the same fit.
  double g2[2];
  const double held[2] = {0.2, 0.7};
  for (int k = 0; k < 2; ++k) {
    SilentSearch s(*one);
    s.rs().X(4) = held[k];
    EXPECT_EQ(fit(s.rs()), 1);
    g2[k] = s.rs().GSQ;
    EXPECT_EQ(s.rs().X(4), held[k]);
    EXPECT_EQ(s.rs().X(1), 0.0);
    EXPECT_EQ(s.rs().X(2), s.rs().X(3));
  }
  EXPECT_NEAR(g2[0], g2[1], 1e-6);

  const OneClassResult r = compare_one_class(*two, 0, 1, 1, 1, nullptr);
  ASSERT_TRUE(r.fitted) << r.problem;
  EXPECT_NEAR(r.g2_one, g2[0], 1e-6);
  EXPECT_GT(r.lr, 20.0);  // two classes 3 standard deviations apart
  EXPECT_EQ(r.replicates, 0);
  // The one-class search has the budget of its design, not the fit's
  // limit alone; --max-evaluations sets it.
  two->MAXFN = 20;
  EXPECT_TRUE(compare_one_class(*two, 0, 1, 1, 1, nullptr).converged);
  const OneClassResult cut = compare_one_class(*two, 0, 1, 1, 1, nullptr, 20);
  EXPECT_FALSE(cut.converged);
}

TEST(OneClass, BootstrapPValueTellsTwoClassesFromOne) {
  test::TempDir dir;
  std::ostringstream trace;
  struct Case {
    const char* truth;
    double hdiff;
    bool small_p;
  };
  for (const Case& c : {Case{"two classes", 1.5, true}, Case{"one class", 0.0, false}}) {
    SCOPED_TRACE(c.truth);
    const auto truth = test::model_state(five_items(c.hdiff, 0.4), dir.path());
    std::mt19937_64 gen(3);
    const auto two = test::fitted(*truth, test::simulate(*truth, gen, 600.0), trace);
    const OneClassResult r = compare_one_class(*two, 60, 20261222, 0, 1, nullptr);
    ASSERT_TRUE(r.fitted) << r.problem;
    EXPECT_GE(r.used, 55);
    if (c.small_p) {
      EXPECT_LT(r.p_bootstrap, 0.05) << r.lr;
    } else {
      EXPECT_GT(r.p_bootstrap, 0.05) << r.lr;
    }
  }
}

}  // namespace
}  // namespace rps
