// When the standard errors from the information understate the
// uncertainty: another optimum of the search within 3 of G², a class of
// prevalence below 0.02, a bootstrap standard error more than 1.5 times the
// information's; each said only where the run could see it.
#include "analysis/trust.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace rps {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::vector<TrustCondition> conditions(const TrustVerdict& v) {
  std::vector<TrustCondition> out;
  for (const TrustReason& r : v.reasons) out.push_back(r.condition);
  return out;
}

TEST(Trust, TableOfCases) {
  using C = TrustCondition;
  struct Case {
    const char* what;
    TrustInputs in;
    std::vector<C> expect;
    std::vector<std::string> texts;  // pieces the reasons must hold, in order
  };
  TrustInputs none;
  none.searched = true;
  none.g2 = 10.0;
  none.optima = {13.5, 20.0};
  none.prevalence = 0.3;
  none.bootstrapped = true;
  none.errors = {{"HDIFF", 0.5, 0.74}, {"PREV(2)", 0.05, 0.07}};

  TrustInputs near = none;
  near.optima = {12.9, 13.5, 11.25};
  TrustInputs unsearched = near;  // the same optima, but no --starts: nothing said of them
  unsearched.searched = false;
  TrustInputs edge = none;  // exactly 3 above is within 3
  edge.optima = {13.0};
  TrustInputs small = none;
  small.prevalence = 0.015;
  TrustInputs large = none;  // distribution 1 is the small one
  large.prevalence = 0.99;
  TrustInputs at_bound = none;  // 0.02 itself is not below
  at_bound.prevalence = 0.02;
  TrustInputs boot = none;
  boot.errors = {
      {"HDIFF", 0.5, 0.76}, {"SLOPE(2)", 0.2, 2.0}, {"XSD(1)", kNaN, 9.0}, {"XSD(2)", 0.1, kNaN}};
  TrustInputs no_boot = boot;  // without a bootstrap its errors are not read
  no_boot.bootstrapped = false;
  TrustInputs all = boot;
  all.optima = {11.0};
  all.prevalence = 0.001;

  const std::vector<Case> cases = {
      {"none holds", none, {}, {}},
      {"optima within 3",
       near,
       {C::NearOptimum},
       {"2 other optima within 3 of the fit's G2 10.0000", "11.2500 (1.2500 above)",
        "12.9000 (2.9000 above)"}},
      {"optima without --starts", unsearched, {}, {}},
      {"an optimum exactly 3 above", edge, {C::NearOptimum}, {"1 other optimum", "13.0000"}},
      {"a small distribution 2", small, {C::SmallClass}, {"distribution 2", "0.0150"}},
      {"a small distribution 1", large, {C::SmallClass}, {"distribution 1", "0.0100"}},
      {"a prevalence of 0.02", at_bound, {}, {}},
      {"bootstrap larger",
       boot,
       {C::BootstrapLarger},
       {"2 parameters:", "HDIFF 0.7600 against 0.5000 (1.52 times as large)",
        "SLOPE(2) 2.0000 against 0.2000 (10.00 times as large)"}},
      {"bootstrap errors without a bootstrap", no_boot, {}, {}},
      {"all three",
       all,
       {C::NearOptimum, C::SmallClass, C::BootstrapLarger},
       {"11.0000 (1.0000 above)", "0.0010", "SLOPE(2)"}},
  };
  for (const Case& c : cases) {
    const TrustVerdict v = judge_trust(c.in);
    EXPECT_EQ(conditions(v), c.expect) << c.what;
    EXPECT_EQ(v.understated(), !c.expect.empty()) << c.what;
    std::string all_text;
    for (const TrustReason& r : v.reasons) all_text += r.text + "\n";
    std::size_t at = 0;
    for (const std::string& piece : c.texts) {
      const std::size_t found = all_text.find(piece, at);
      EXPECT_NE(found, std::string::npos) << c.what << ": " << piece << "\n" << all_text;
      if (found != std::string::npos) at = found + piece.size();
    }
    // A ratio of 1.48 (HDIFF in the cases with two errors) is not above 1.5.
    if (c.in.bootstrapped && c.in.errors.size() == 2) {
      EXPECT_EQ(all_text.find("HDIFF"), std::string::npos) << c.what;
    }
  }
}

// The inputs of a run: the other distinct optima of the continued searches
// (the one holding the best search, in both labellings, is the fit's own),
// PREV(2), and the parameters whose two standard errors are both defined.
TEST(Trust, InputsOfARun) {
  RunState rs;
  rs.NV = 6;
  rs.X(4) = 0.01;
  const auto outcome = [](int number, double g2, double cell) {
    StartOutcome o;
    o.number = number;
    o.converged = true;
    o.g2 = g2;
    o.expected = {cell, 100.0 - cell};
    return o;
  };
  // Searches 1 and 3 reach the best optimum; 2 a distinct one 1.5 above;
  // 4 one 4 above; 5 did not converge.
  std::vector<StartOutcome> starts = {outcome(1, 7.0, 30.0), outcome(2, 8.5, 40.0),
                                      outcome(3, 7.0, 30.0), outcome(4, 11.0, 50.0),
                                      outcome(5, 7.5, 45.0)};
  starts[4].converged = false;
  InformationResult info;
  info.defined = true;
  info.se = {0.1, 0.2, 0.3, 0.004, kNaN, 0.6};
  BootstrapResult boot;
  for (int P : {1, 4, 5, 6}) {
    BootstrapStatistic s;
    s.name = "P" + std::to_string(P);
    s.position = P;
    s.se = P == 6 ? kNaN : 0.5;
    boot.parameters.push_back(s);
  }
  const TrustInputs in = trust_inputs(rs, &starts, 0, &info, &boot);
  EXPECT_TRUE(in.searched);
  EXPECT_EQ(in.g2, 7.0);
  EXPECT_EQ(in.optima, (std::vector<double>{8.5, 11.0}));
  EXPECT_EQ(in.prevalence, 0.01);
  ASSERT_EQ(in.errors.size(), 2u);
  EXPECT_EQ(in.errors[0].name, "P1");
  EXPECT_EQ(in.errors[1].name, "P4");
  EXPECT_EQ(in.errors[1].information, 0.004);
  const TrustVerdict v = judge_trust(in);
  EXPECT_EQ(conditions(v),
            (std::vector<TrustCondition>{TrustCondition::NearOptimum, TrustCondition::SmallClass,
                                         TrustCondition::BootstrapLarger}));

  // A plain run: nothing of optima or the bootstrap; an undefined matrix
  // gives no pairs of errors.
  info.defined = false;
  const TrustInputs plain = trust_inputs(rs, nullptr, 0, &info, &boot);
  EXPECT_FALSE(plain.searched);
  EXPECT_TRUE(plain.bootstrapped);
  EXPECT_TRUE(plain.errors.empty());
  EXPECT_FALSE(trust_inputs(rs, nullptr, 0, nullptr, nullptr).bootstrapped);
}

}  // namespace
}  // namespace rps
