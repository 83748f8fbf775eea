// The bootstrap against the truth: on data simulated from known parameters
// its standard errors match the spread of the estimates over independent
// data sets, its p-value behaves as a p-value of a correct model should and
// rejects a wrong one, and replicates whose latent distributions came out
// exchanged are mapped back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <sstream>
#include <vector>

#include "analysis/bootstrap.h"
#include "analysis/exact_draws.h"
#include "driver/driver.h"
#include "model/likelihood.h"
#include "model/setup.h"
#include "run/fields.h"
#include "tests/support/simulated_model.h"
#include "tests/support/test_support.h"

namespace rps {
namespace {

using test::fitted;
using test::kCases;
using test::kRegular;
using test::Model;
using test::model_state;
using test::simulate;

double sd(const std::vector<double>& v) {
  double m = 0.0;
  for (const double x : v) m += x;
  m /= static_cast<double>(v.size());
  double ss = 0.0;
  for (const double x : v) ss += (x - m) * (x - m);
  return std::sqrt(ss / static_cast<double>(v.size() - 1));
}

TEST(BootstrapFit, StandardErrorsMatchTheSpreadOverSimulatedData) {
  test::TempDir dir;
  const auto truth = model_state(kRegular, dir.path());
  std::mt19937_64 gen(20240601);
  std::ostringstream trace;
  // Compared: the slope, the four thresholds and the measurement error
  // 1/slope (the first derived quantity after V).
  constexpr int kCompared = 6;
  auto values = [](const RunState& f) {
    std::vector<double> v;
    for (int P = 5; P <= 9; ++P) v.push_back(f.X(P));
    v.push_back(1.0 / f.SLOPE(1));
    return v;
  };

  // Spread of the estimates over independent data sets.
  constexpr int kSets = 200;
  std::vector<std::vector<double>> est(kCompared);
  for (int s = 0; s < kSets; ++s) {
    const auto f = fitted(*truth, simulate(*truth, gen), trace);
    const auto v = values(*f);
    for (int j = 0; j < kCompared; ++j) est[j].push_back(v[static_cast<std::size_t>(j)]);
  }

  // Bootstrap standard errors of a few data sets, averaged.
  constexpr int kBootSets = 3;
  constexpr int kReplicates = 200;
  std::vector<double> se(kCompared, 0.0);
  for (int s = 0; s < kBootSets; ++s) {
    const auto f = fitted(*truth, simulate(*truth, gen), trace);
    BootstrapResult r;
    bootstrap_fit(*f, kReplicates,
                  SearchSettings{.starts = 1, .seed = 1000u + static_cast<unsigned>(s), .jobs = 0},
                  r, nullptr);
    ASSERT_EQ(r.converged, kReplicates);
    ASSERT_EQ(r.parameters.size(), 5u);
    ASSERT_EQ(r.derived[1].name, "1/SLOPE(1)");
    for (int j = 0; j < 5; ++j) se[static_cast<std::size_t>(j)] += r.parameters[j].se / kBootSets;
    se[5] += r.derived[1].se / kBootSets;
    // The estimate column is the fit's.
    EXPECT_EQ(r.parameters[0].estimate, f->X(5));
  }

  // Tolerance 20%: the spread over 200 data sets has a relative standard
  // error of about 1/sqrt(2 * 199) = 5%, the mean of three bootstrap
  // standard errors of 200 replicates about 3% plus their variation between
  // data sets (a few per cent at 1000 cases), so 20% is about three
  // standard errors of the ratio.
  for (int j = 0; j < kCompared; ++j) {
    SCOPED_TRACE(j);
    const double spread = sd(est[j]);
    EXPECT_NEAR(se[static_cast<std::size_t>(j)] / spread, 1.0, 0.20)
        << "bootstrap " << se[static_cast<std::size_t>(j)] << ", spread " << spread;
  }
}

// The accuracy indices of a model whose true values are known: the
// bootstrap's standard errors match their spread over independent tables,
// and its percentile, bias-corrected and transformed normal intervals cover
// the truth.
TEST(BootstrapFit, AccuracyIntervalsCoverTheTrueIndices) {
  test::TempDir dir;
  const auto truth = model_state(kRegular, dir.path());
  const std::vector<std::string> names = accuracy_names(*truth);
  const std::vector<double> want = accuracy_values(*truth);
  // 4 raters, one cut: SE, SP; PREV(2) (held); PV+, PV-, PC.
  ASSERT_EQ(names.size(), 4u * 2u + 1u + 4u * 3u);
  ASSERT_EQ(names[8], "PREV(2)");
  EXPECT_EQ(want[8], 0.4);
  std::mt19937_64 gen(20270102);
  std::ostringstream trace;

  constexpr int kSets = 200;
  std::vector<std::vector<double>> est(names.size());
  for (int s = 0; s < kSets; ++s) {
    const auto f = fitted(*truth, simulate(*truth, gen), trace);
    const std::vector<double> v = accuracy_values(*f);
    for (std::size_t j = 0; j < names.size(); ++j) est[j].push_back(v[j]);
  }

  constexpr int kBootSets = 3;
  constexpr int kReplicates = 200;
  std::vector<double> se(names.size(), 0.0);
  int inside = 0, inside_bc = 0, inside_tn = 0, inside_st = 0, intervals = 0;
  for (int s = 0; s < kBootSets; ++s) {
    const auto f = fitted(*truth, simulate(*truth, gen), trace);
    BootstrapResult r;
    bootstrap_fit(*f, kReplicates,
                  SearchSettings{.starts = 1, .seed = 77u + static_cast<unsigned>(s), .jobs = 0}, r,
                  nullptr);
    ASSERT_EQ(r.converged, kReplicates);
    const std::size_t first = derived_names(*f).size();
    ASSERT_EQ(r.derived.size(), first + names.size());
    for (std::size_t j = 0; j < names.size(); ++j) {
      const BootstrapStatistic& b = r.derived[first + j];
      SCOPED_TRACE(b.name);
      EXPECT_EQ(b.name, names[j]);
      EXPECT_EQ(b.estimate, accuracy_values(*f)[j]);
      se[j] += b.se / kBootSets;
      if (j == 8) {  // the prevalence is held: no spread
        EXPECT_NEAR(b.se, 0.0, 1e-12);
        continue;
      }
      // Probabilities: every end within [0, 1], the estimate within the
      // bias-corrected interval.
      for (const double e : {b.lower, b.upper, b.bc_lower, b.bc_upper}) {
        EXPECT_GE(e, 0.0);
        EXPECT_LE(e, 1.0);
      }
      EXPECT_LE(b.bc_lower, b.bc_upper);
      // The transformed normal interval, on the logit scale: strictly
      // inside (0, 1), around the estimate.
      EXPECT_EQ(b.scale, IntervalScale::Logit);
      EXPECT_GT(b.tn_lower, 0.0);
      EXPECT_LT(b.tn_upper, 1.0);
      EXPECT_LT(b.tn_lower, b.estimate);
      EXPECT_GT(b.tn_upper, b.estimate);
      // The studentized interval on the same scale: inside (0, 1) too.
      EXPECT_GT(b.st_lower, 0.0);
      EXPECT_LT(b.st_upper, 1.0);
      EXPECT_LT(b.st_lower, b.st_upper);
      EXPECT_EQ(b.st_left_out, r.information_undefined);
      ++intervals;
      if (b.lower <= want[j] && want[j] <= b.upper) ++inside;
      if (b.bc_lower <= want[j] && want[j] <= b.bc_upper) ++inside_bc;
      if (b.tn_lower <= want[j] && want[j] <= b.tn_upper) ++inside_tn;
      if (b.st_lower <= want[j] && want[j] <= b.st_upper) ++inside_st;
    }
  }
  // The indices of one table share their errors (one slope, the
  // thresholds), so the share of 48 intervals that cover the truth varies
  // much more than a binomial share would; a correct 95% interval stays
  // above 3/4 here, one of the wrong spread or centre does not.
  EXPECT_GE(inside, intervals * 3 / 4) << inside << " of " << intervals;
  EXPECT_GE(inside_bc, intervals * 3 / 4) << inside_bc << " of " << intervals;
  EXPECT_GE(inside_tn, intervals * 3 / 4) << inside_tn << " of " << intervals;
  EXPECT_GE(inside_st, intervals * 3 / 4) << inside_st << " of " << intervals;
  // Tolerance 20%, as for the parameters above.
  for (std::size_t j = 0; j < names.size(); ++j) {
    if (j == 8) continue;
    SCOPED_TRACE(names[j]);
    const double spread = sd(est[j]);
    EXPECT_NEAR(se[j] / spread, 1.0, 0.20) << "bootstrap " << se[j] << ", spread " << spread;
  }
}

// The studentized intervals of the latent correlations: defined, inside
// (-1, 1), the same to the bit on one thread and on several (each
// replicate's information is formed in its own run state).
TEST(BootstrapFit, StudentizedIntervalsRepeatOnAnyThreads) {
  test::TempDir dir;
  const auto truth = model_state(kRegular, dir.path());
  std::mt19937_64 gen(424242);
  std::ostringstream trace;
  const auto f = fitted(*truth, simulate(*truth, gen), trace);
  constexpr int kReplicates = 40;
  BootstrapResult one, several;
  bootstrap_fit(*f, kReplicates, SearchSettings{.starts = 1, .seed = 5, .jobs = 1}, one, nullptr);
  bootstrap_fit(*f, kReplicates, SearchSettings{.starts = 1, .seed = 5, .jobs = 4}, several,
                nullptr);
  ASSERT_EQ(one.derived.size(), several.derived.size());
  EXPECT_TRUE(one.fit_information);
  EXPECT_EQ(one.information_undefined, several.information_undefined);
  const auto same = [](double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); };
  int correlations = 0;
  for (std::size_t k = 0; k < one.derived.size(); ++k) {
    const BootstrapStatistic& a = one.derived[k];
    const BootstrapStatistic& b = several.derived[k];
    SCOPED_TRACE(a.name);
    EXPECT_TRUE(same(a.st_lower, b.st_lower)) << a.st_lower << " " << b.st_lower;
    EXPECT_TRUE(same(a.st_upper, b.st_upper)) << a.st_upper << " " << b.st_upper;
    EXPECT_EQ(a.st_left_out, b.st_left_out);
    if (a.name.rfind("R(", 0) == 0) {
      ++correlations;
      EXPECT_GT(a.st_lower, -1.0);
      EXPECT_LT(a.st_upper, 1.0);
      EXPECT_LT(a.st_lower, a.st_upper);
    }
  }
  EXPECT_GE(correlations, 1);
  for (std::size_t b = 0; b < one.replicate.size(); ++b) {
    EXPECT_EQ(one.replicate[b].derived_se.size(), several.replicate[b].derived_se.size());
    for (std::size_t k = 0; k < one.replicate[b].derived_se.size(); ++k) {
      EXPECT_TRUE(same(one.replicate[b].derived_se[k], several.replicate[b].derived_se[k]));
    }
  }
}

TEST(BootstrapFit, PValueOfARightModelIsNotExtremeAndOfAWrongOneIs) {
  test::TempDir dir;
  const auto truth = model_state(kRegular, dir.path());
  std::ostringstream trace;
  constexpr int kReplicates = 60;
  constexpr int kSeeds = 20;
  std::vector<double> p;
  for (int s = 1; s <= kSeeds; ++s) {
    SCOPED_TRACE(s);
    std::mt19937_64 gen(static_cast<std::uint64_t>(s));
    const auto f = fitted(*truth, simulate(*truth, gen), trace);
    BootstrapResult r;
    bootstrap_fit(*f, kReplicates,
                  SearchSettings{.starts = 1, .seed = static_cast<std::uint64_t>(s), .jobs = 0}, r,
                  nullptr);
    ASSERT_EQ(r.converged, kReplicates);
    EXPECT_EQ(r.df, 10);
    EXPECT_EQ(r.g2, f->GSQ);
    int at_least = 0;
    for (const auto& rep : r.replicate) at_least += rep.g2 >= r.g2 ? 1 : 0;
    EXPECT_EQ(r.g2_at_least, at_least);
    EXPECT_EQ(r.p_bootstrap, at_least / static_cast<double>(kReplicates));
    // With 1000 cases in 16 cells the chi-square approximation holds, so
    // both p-values agree up to the bootstrap's own error (a standard error
    // of at most 0.065 with 60 replicates; 0.2 is three of them).
    EXPECT_NEAR(r.p_bootstrap, r.p_asymptotic, 0.2);
    p.push_back(r.p_bootstrap);
  }
  // Under the right model the p-values of independent data sets are
  // uniform: their Kolmogorov-Smirnov distance from the uniform
  // distribution stays below 0.356, the 1% critical value for 20 values.
  std::sort(p.begin(), p.end());
  double ks = 0.0;
  for (std::size_t k = 0; k < p.size(); ++k) {
    const double n = static_cast<double>(p.size());
    ks = std::max(
        {ks, (static_cast<double>(k) + 1.0) / n - p[k], p[k] - static_cast<double>(k) / n});
  }
  EXPECT_LT(ks, 0.356);

  // Data of items with very different slopes, fitted with one shared slope:
  // no replicate of the wrong model reaches the observed G².
  const Model wrong = {
      4, 0, {1.5, 1.0, 1.0, 0.4, 3.0, 0.4, 2.0, 0.6, -0.6, 0.2, 0.9, -0.1}, {1, 2, 3, 4}};
  const auto other = model_state(wrong, dir.path());
  std::mt19937_64 gen(99);
  const auto f = fitted(*truth, simulate(*other, gen), trace);
  BootstrapResult r;
  bootstrap_fit(*f, kReplicates, SearchSettings{.starts = 1, .seed = 99, .jobs = 0}, r, nullptr);
  EXPECT_EQ(r.g2_at_least, 0);
  EXPECT_LT(r.p_asymptotic, 1e-3);
}

TEST(BootstrapFit, ExchangedReplicatesAreMappedBack) {
  // Means close together (0.1 from zero) and a free prevalence: the two
  // distributions are nearly exchangeable, and some replicates' searches
  // cross over to the exchanged labelling. Both standard deviations are
  // held at 1, so exchanging them keeps them.
  const Model close = {4, 1, {0.1, 1.0, 1.0, 0.3, 1.0, -0.6, 0.2, 0.9, -0.1}, {2, 3}};
  test::TempDir dir;
  const auto truth = model_state(close, dir.path());
  std::mt19937_64 gen(7);
  std::ostringstream trace;
  const auto f = fitted(*truth, simulate(*truth, gen), trace);
  BootstrapResult r;
  bootstrap_fit(*f, 200, SearchSettings{.starts = 1, .seed = 3, .jobs = 0}, r, nullptr);
  ASSERT_EQ(r.parameters[0].name, "HDIFF");
  ASSERT_EQ(r.parameters[1].name, "PREV(2)");
  EXPECT_GT(r.swapped, 0);
  LatentParameters fit_latent;
  for (int P = 1; P <= 4; ++P) fit_latent(P) = f->X(P);
  int swapped = 0;
  for (const auto& rep : r.replicate) {
    if (!rep.converged) continue;
    swapped += rep.swapped ? 1 : 0;
    LatentParameters x = fit_latent;
    x(1) = rep.values[0];
    x(4) = rep.values[1];
    // After the mapping no replicate is closer to the fit exchanged.
    EXPECT_FALSE(came_out_exchanged(x, fit_latent, f->IFIXED));
    // The latent variance, the first derived value, is the same under
    // either labelling (up to roundings).
    const LatentParameters y = exchange_distributions(x);
    RunState m = *f;
    m.XMU(1) = -y(1);
    m.XMU(2) = y(1);
    m.PREV(2) = y(4);
    m.PREV(1) = 1.0 - y(4);
    EXPECT_NEAR(rep.values[r.parameters.size()], derived_values(m)[0], 1e-12);
    // The accuracy indices of an exchanged replicate are those of the model
    // evaluated afresh at its mapped-back parameters (the weights of the
    // two distributions exchanged with them).
    if (rep.swapped) {
      RunState e = *f;
      e.NITER = 0;
      e.MAXFN = 1000000;
      for (std::size_t j = 0; j < r.parameters.size(); ++j) {
        e.X(r.parameters[j].position) = rep.values[j];
      }
      OBJFUN(e);
      const std::vector<double> want = accuracy_values(e);
      const std::size_t first = r.parameters.size() + derived_values(e).size();
      ASSERT_EQ(rep.values.size(), first + want.size());
      for (std::size_t k = 0; k < want.size(); ++k) {
        EXPECT_NEAR(rep.values[first + k], want[k], 1e-9) << accuracy_names(e)[k];
      }
    }
  }
  EXPECT_EQ(swapped, r.swapped);
}

}  // namespace
}  // namespace rps
