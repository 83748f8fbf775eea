// One class or two: the one-class model holds the latent parameters as it
// must, its fit does not depend on the prevalence it holds, and the
// bootstrap p-value of the likelihood ratio tells two classes from one.
#include "analysis/one_class.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <sstream>

#include "analysis/run_copy.h"
#include "driver/driver.h"
#include "model/likelihood.h"
#include "tests/support/simulated_model.h"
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

  const OneClassResult r =
      compare_one_class(*two, 0, SearchSettings{.starts = 1, .seed = 1, .jobs = 1}, nullptr);
  ASSERT_TRUE(r.fitted) << r.problem;
  EXPECT_NEAR(r.g2_one, g2[0], 1e-6);
  EXPECT_GT(r.lr, 20.0);  // two classes 3 standard deviations apart
  EXPECT_EQ(r.replicates, 0);
  // The one-class search has the budget of its design, not the fit's
  // limit alone; --max-evaluations sets it.
  two->MAXFN = 20;
  EXPECT_TRUE(compare_one_class(*two, 0, SearchSettings{.starts = 1, .seed = 1, .jobs = 1}, nullptr)
                  .converged);
  const OneClassResult cut = compare_one_class(
      *two, 0, SearchSettings{.starts = 1, .seed = 1, .jobs = 1, .max_evaluations = 20}, nullptr);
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
    const OneClassResult r = compare_one_class(
        *two, 60, SearchSettings{.starts = 1, .seed = 20261222, .jobs = 0}, nullptr);
    ASSERT_TRUE(r.fitted) << r.problem;
    EXPECT_GE(r.used, 55);
    if (c.small_p) {
      EXPECT_LT(r.p_bootstrap, 0.05) << r.lr;
    } else {
      EXPECT_GT(r.p_bootstrap, 0.05) << r.lr;
    }
  }
}

// The two-class model contains the one-class model unless it holds a
// latent parameter where one class cannot be: then there is no ratio to
// test and no bootstrap of it.
TEST(OneClass, NestedOnlyWhenTheHeldLatentParametersAllowOneClass) {
  test::TempDir dir;
  std::ostringstream trace;
  struct Case {
    const char* name;
    std::vector<double> latent;  // HDIFF, XSD(1), XSD(2), PREV(2)
    std::vector<int> held;
    const char* not_nested;  // part of the reason; null when nested
  };
  const Case cases[] = {
      {"one deviation held", {1.0, 1.0, 1.0, 0.4}, {2}, nullptr},
      {"deviations held equal", {1.0, 1.5, 1.5, 0.4}, {2, 3}, nullptr},
      {"prevalence held as well", {1.0, 1.0, 1.0, 0.3}, {2, 3, 4}, nullptr},
      {"mean distance held", {1.5, 1.0, 1.0, 0.4}, {1, 2, 3}, "HDIFF"},
      {"deviations held unequal", {1.0, 1.0, 2.0, 0.4}, {2, 3}, "unequal (1.0000 and 2.0000)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::Model m = five_items(c.latent[0], c.latent[3]);
    for (std::size_t k = 0; k < 3; ++k) m.x[k + 1] = c.latent[k + 1];
    m.held = c.held;
    const auto truth = test::model_state(m, dir.path());
    std::mt19937_64 gen(5);
    const auto two = test::fitted(*truth, test::simulate(*truth, gen, 500.0), trace);
    // The replicates' rule once, where the models are nested.
    const int replicates = c.not_nested != nullptr || &c == &cases[0] ? 4 : 0;
    const OneClassResult r = compare_one_class(
        *two, replicates, SearchSettings{.starts = 1, .seed = 7, .jobs = 2}, nullptr);
    ASSERT_TRUE(r.fitted) << r.problem;
    EXPECT_EQ(r.g2_main, two->GSQ);
    if (c.not_nested != nullptr) {
      EXPECT_FALSE(r.nested);
      EXPECT_NE(r.not_nested.find(c.not_nested), std::string::npos) << r.not_nested;
      EXPECT_EQ(r.replicates, 0);  // no test, no bootstrap of it
      EXPECT_EQ(r.g2_two, two->GSQ);
      continue;
    }
    EXPECT_TRUE(r.nested) << r.not_nested;
    // The one-class estimates in the two-class model give the one-class
    // fitted table, so the search from them starts at its G2.
    SilentSearch from_one(*two);
    for (int P = 1; P <= two->NV; ++P) from_one.rs().X(P) = r.estimates[P - 1];
    OBJFUN(from_one.rs());
    EXPECT_NEAR(from_one.rs().GSQ, r.g2_one, 1e-9 * std::max(1.0, r.g2_one));
    EXPECT_LE(r.g2_from_one, r.g2_one);
    EXPECT_EQ(r.g2_two, std::min(r.g2_main, r.g2_from_one));
    EXPECT_GE(r.lr, 0.0);
    EXPECT_EQ(r.lr, r.g2_one - r.g2_two);
    ASSERT_EQ(r.replicates, replicates);
    EXPECT_EQ(static_cast<int>(r.lr_replicates.size()), r.used);
    for (const double v : r.lr_replicates) EXPECT_GE(v, 0.0);
  }
}

// A fit of the report that stopped far from its optimum is beaten by the
// search from one class: the ratio uses the better fit, never negative,
// and says so; the fit itself is left as it is.
TEST(OneClass, AWorseMainFitGivesWayToTheFitFromOneClass) {
  test::TempDir dir;
  std::ostringstream trace;
  const auto truth = test::model_state(five_items(0.0, 0.4), dir.path());
  std::mt19937_64 gen(9);
  const std::vector<double> table = test::simulate(*truth, gen, 800.0);
  const auto optimum = test::fitted(*truth, table, trace);
  // From the classes far apart, stopped after a few steps.
  SilentSearch main(*optimum);
  RunState* two = &main.rs();
  two->X(1) = 3.0;
  two->MAXFN = 30;
  ASSERT_EQ(fit(*two), 0);
  const double main_g2 = two->GSQ;
  const OneClassResult r =
      compare_one_class(*two, 0, SearchSettings{.starts = 1, .seed = 1, .jobs = 1}, nullptr);
  ASSERT_TRUE(r.fitted && r.nested) << r.problem << r.not_nested;
  EXPECT_GT(r.g2_main - optimum->GSQ, 1.0);
  EXPECT_TRUE(r.main_not_best);
  EXPECT_EQ(r.g2_two, r.g2_from_one);
  EXPECT_GE(r.lr, 0.0);
  EXPECT_EQ(two->GSQ, main_g2);
  EXPECT_EQ(r.g2_main, main_g2);
}

}  // namespace
}  // namespace rps
