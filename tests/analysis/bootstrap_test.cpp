// The parametric bootstrap's parts: exact binomial and multinomial draws,
// the cell probabilities of the fitted model, the exchange of the latent
// distributions, the derived quantities and the percentiles; and the option
// as a user runs it.
#include "analysis/bootstrap.h"

#include <gtest/gtest.h>

#include <boost/math/distributions/chi_squared.hpp>
#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "analysis/exact_draws.h"
#include "run/run_end.h"
#include "tests/support/test_support.h"

namespace rps {
namespace {

using test::read_file;
using test::run_rpse;
using test::TempDir;

namespace fs = std::filesystem;

// Draws per case of the binomial test: enough to show a bias of a few
// hundredths of a standard deviation of one draw.
constexpr int kDraws = 20000;
// Means are compared with their expectation within this many standard
// errors: a correct sampler stays inside with probability 1 - 6e-5 per
// comparison, and a fixed seed makes the outcome repeat.
constexpr double kMeanSe = 4.0;

// Probability of k under Binomial(n, p), through the log-gamma function.
double binomial_pmf(std::int64_t n, double p, std::int64_t k) {
  const double nn = static_cast<double>(n), kk = static_cast<double>(k);
  const double log_choose =
      std::lgamma(nn + 1.0) - std::lgamma(kk + 1.0) - std::lgamma(nn - kk + 1.0);
  const double log_p = k == 0 ? 0.0 : kk * std::log(p);
  const double log_q = k == n ? 0.0 : (nn - kk) * std::log1p(-p);
  return std::exp(log_choose + log_p + log_q);
}

TEST(BootstrapSampler, BinomialFollowsItsDistribution) {
  // Inversion (small mean, also with a large n and after the flip of p >
  // 1/2) and the split at a beta order statistic (one level and many).
  struct Case {
    std::int64_t n;
    double p;
  };
  const Case cases[] = {{1, 0.5},      {7, 0.3},       {40, 0.5},         {1000, 0.03},
                        {1000, 0.995}, {2000000, 0.4}, {1000000, 3.0e-6}, {333, 0.77}};
  std::mt19937_64 gen(12345);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.n) + ", " + std::to_string(c.p));
    const double mean = static_cast<double>(c.n) * c.p;
    const double var = mean * (1.0 - c.p);
    std::vector<std::int64_t> x(kDraws);
    double sum = 0.0;
    for (auto& v : x) {
      v = draw_binomial(gen, c.n, c.p);
      ASSERT_GE(v, 0);
      ASSERT_LE(v, c.n);
      sum += static_cast<double>(v);
    }
    const double m = sum / kDraws;
    EXPECT_NEAR(m, mean, kMeanSe * std::sqrt(var / kDraws));
    double ss = 0.0;
    for (const auto v : x) ss += (static_cast<double>(v) - m) * (static_cast<double>(v) - m);
    // The sample variance has a relative standard error of about
    // sqrt(2 / kDraws) = 1%; 6% allows for the excess kurtosis of small n.
    EXPECT_NEAR(ss / (kDraws - 1) / var, 1.0, 0.06);

    // Chi-square test of the whole distribution against the exact
    // probabilities, over classes of expected count at least 20 (the far
    // tails join the outermost classes), at the 0.999 quantile.
    const double sd = std::sqrt(var);
    const std::int64_t lo =
        std::max<std::int64_t>(0, static_cast<std::int64_t>(mean - 8.0 * sd) - 1);
    const std::int64_t hi =
        std::min<std::int64_t>(c.n, static_cast<std::int64_t>(mean + 8.0 * sd) + 1);
    std::vector<double> expected, observed;
    double e = 0.0, o = 0.0;
    std::vector<std::int64_t> count(static_cast<std::size_t>(hi - lo + 1), 0);
    for (const auto v : x) {
      const std::int64_t k = std::min(std::max(v, lo), hi);
      ++count[static_cast<std::size_t>(k - lo)];
    }
    for (std::int64_t k = lo; k <= hi; ++k) {
      e += binomial_pmf(c.n, c.p, k) * kDraws;
      o += static_cast<double>(count[static_cast<std::size_t>(k - lo)]);
      if (e >= 20.0) {
        expected.push_back(e);
        observed.push_back(o);
        e = o = 0.0;
      }
    }
    if (!expected.empty()) {
      expected.back() += e;
      observed.back() += o;
    }
    double chi2 = 0.0;
    for (std::size_t k = 0; k < expected.size(); ++k) {
      chi2 += (observed[k] - expected[k]) * (observed[k] - expected[k]) / expected[k];
    }
    if (expected.size() >= 2) {
      const boost::math::chi_squared_distribution<double> d(
          static_cast<double>(expected.size() - 1));
      EXPECT_LT(chi2, boost::math::quantile(d, 0.999)) << expected.size() << " classes";
    }
  }
}

TEST(BootstrapSampler, BinomialEdges) {
  std::mt19937_64 gen(1);
  EXPECT_EQ(draw_binomial(gen, 0, 0.5), 0);
  EXPECT_EQ(draw_binomial(gen, 10, 0.0), 0);
  EXPECT_EQ(draw_binomial(gen, 10, 1.0), 10);
  EXPECT_EQ(draw_binomial(gen, 10, std::nan("")), 0);
  EXPECT_EQ(draw_binomial(gen, -3, 0.5), 0);
}

TEST(BootstrapSampler, MultinomialKeepsTotalAndCellMeans) {
  // Unnormalised weights over a wide range, a zero cell in the middle and a
  // tiny one at the end.
  const std::vector<double> w = {3.0, 1.2, 0.6, 0.6, 0.0, 0.3, 0.18, 0.09, 0.03, 0.0006};
  double total = 0.0;
  for (const double v : w) total += v;
  // Tables per case: a bias of 0.05 standard deviations of a cell's count
  // shows as 5 standard errors of its mean.
  constexpr int kTables = 10000;
  for (const std::int64_t n : {1LL, 25LL, 118LL, 5000LL, 200000LL}) {
    SCOPED_TRACE(n);
    std::mt19937_64 gen(static_cast<std::uint64_t>(n) * 7919u);
    std::vector<double> sum(w.size(), 0.0);
    double s01 = 0.0;  // for the covariance of the first two cells
    std::vector<std::int64_t> counts;
    for (int d = 0; d < kTables; ++d) {
      draw_multinomial(gen, n, w, counts);
      ASSERT_EQ(counts.size(), w.size());
      std::int64_t t = 0;
      for (std::size_t k = 0; k < w.size(); ++k) {
        ASSERT_GE(counts[k], 0);
        t += counts[k];
        sum[k] += static_cast<double>(counts[k]);
      }
      ASSERT_EQ(t, n);
      ASSERT_EQ(counts[4], 0);
      s01 += static_cast<double>(counts[0]) * static_cast<double>(counts[1]);
    }
    const double nn = static_cast<double>(n);
    for (std::size_t k = 0; k < w.size(); ++k) {
      const double p = w[k] / total;
      const double se = std::sqrt(nn * p * (1.0 - p) / kTables);
      EXPECT_NEAR(sum[k] / kTables, nn * p, kMeanSe * se + 1e-12) << "cell " << k;
    }
    // Cells compete for the cases: Cov(N0, N1) = -n p0 p1. Against the mean
    // of N0 N1, which is n (n - 1) p0 p1, within 4 standard errors estimated
    // from the product's own spread (about its second moment).
    const double p0 = w[0] / total, p1 = w[1] / total;
    const double e01 = nn * (nn - 1.0) * p0 * p1;
    const double spread = std::sqrt(e01 * (e01 + nn * p0 + nn * p1 + 1.0) / kTables);
    if (n > 1) {
      EXPECT_NEAR(s01 / kTables, e01, kMeanSe * spread) << "product of cells 0 and 1";
    }
  }
}

// A run state holding only what the cell probabilities read.
RunState table_state(int items, int indexed, const std::vector<std::vector<int>>& patterns,
                     const std::vector<double>& expf, double cases) {
  RunState rs;
  rs.NITEMS = items;
  rs.MC = 2;
  rs.INDEXD = indexed;
  rs.NPAT = static_cast<int>(expf.size());
  rs.NCASES = cases;
  for (int N = 1; N <= rs.NPAT; ++N) {
    rs.EXPF(N) = expf[static_cast<std::size_t>(N - 1)];
    if (indexed == 1) {
      for (int I = 1; I <= items; ++I) {
        rs.IPAT(N, I) = patterns[static_cast<std::size_t>(N - 1)][static_cast<std::size_t>(I - 1)];
      }
    }
  }
  return rs;
}

TEST(BootstrapCells, ProbabilitiesOfEveryDesign) {
  struct Case {
    const char* what;
    int indexed;
    std::vector<std::vector<int>> patterns;
    std::vector<double> expf;
    double cases;
    std::vector<double> p;
  };
  const Case cases[] = {
      {"full table: EXPF / NCASES", 0, {}, {10.0, 30.0, 0.0, 60.0}, 100.0, {0.1, 0.3, 0.0, 0.6}},
      {"a negative EXPF counts as 0", 0, {}, {-1.0, 51.0, 50.0}, 100.0, {0.0, 0.51, 0.5}},
      // An indexed table: the listed cells, then the unlisted patterns.
      {"indexed", 1, {{1, 1}, {2, 2}}, {20.0, 50.0}, 100.0, {0.2, 0.5, 0.3}},
      // A pattern listed twice: the copies share its probability.
      {"listed twice", 1, {{1, 2}, {2, 2}, {1, 2}}, {40.0, 20.0, 40.0}, 100., {.2, .2, .2, .4}},
      {"indexed, rest at least 0", 1, {{1, 1}, {2, 2}}, {60.0, 50.0}, 100.0, {0.6, 0.5, 0.0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const RunState rs = table_state(2, c.indexed, c.patterns, c.expf, c.cases);
    const std::vector<double> p = cell_probabilities(rs);
    ASSERT_EQ(p.size(), c.p.size());
    for (std::size_t k = 0; k < p.size(); ++k) EXPECT_NEAR(p[k], c.p[k], 1e-15) << k;
  }
}

TEST(BootstrapLabels, ExchangeOnlyWhenCloserAndHoldsAllowIt) {
  using L = LatentParameters;
  auto lat = [](double h, double s1, double s2, double p) {
    L x;
    x(1) = h;
    x(2) = s1;
    x(3) = s2;
    x(4) = p;
    return x;
  };
  const L fit = lat(1.5, 1.0, 2.0, 0.3);
  struct Case {
    const char* what;
    L replicate;
    std::vector<int> held;
    bool exchanged;
  };
  const Case cases[] = {
      {"near the fit", lat(1.4, 1.1, 1.9, 0.32), {}, false},
      {"the fit with its distributions exchanged", lat(-1.5, 2.0, 1.0, 0.7), {}, true},
      {"exchanged and moved", lat(-1.2, 1.8, 1.3, 0.6), {}, true},
      {"mean distance alone flipped, rest as fitted", lat(-1.5, 1.0, 2.0, 0.3), {}, true},
      {"symmetric case: equally close stays", lat(0.0, 1.5, 1.5, 0.5), {}, false},
      {"far standard deviations outweigh the mean distance", lat(1.5, 5.0, 0.5, 0.9), {}, true},
      {"held mean distance of 1.5 forbids", lat(1.5, 5.0, 0.5, 0.9), {1}, false},
      {"held standard deviation forbids", lat(-1.5, 1.0, 2.0, 0.7), {2}, false},
      {"both standard deviations held at one value allow", lat(-1.5, 1.0, 1.0, 0.7), {2, 3}, true},
      {"held prevalence of one half allows", lat(-1.5, 2.0, 1.0, 0.5), {4}, true},
      {"held slope has no say", lat(-1.5, 2.0, 1.0, 0.7), {5}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fixed1<int, kMaxParams> held;
    for (const int P : c.held) held(P) = 1;
    EXPECT_EQ(came_out_exchanged(c.replicate, fit, held), c.exchanged);
  }
  // The exchange describes the same mixture and undoes itself.
  const L x = lat(0.8, 1.2, 3.4, 0.25);
  const L y = exchange_distributions(x);
  EXPECT_EQ(y(1), -0.8);
  EXPECT_EQ(y(2), 3.4);
  EXPECT_EQ(y(3), 1.2);
  EXPECT_EQ(y(4), 0.75);
  EXPECT_EQ(latent_distance(exchange_distributions(y), x), 0.0);
  EXPECT_DOUBLE_EQ(latent_distance(x, fit), 0.49 + 0.04 + 1.96 + 0.0025);
}

TEST(BootstrapDerived, AsTheReportComputesThem) {
  // PREV(2) = 0.3, means -1 and 1, both standard deviations 1: V = 1.84; a
  // slope of 2 gives E = 0.25, R = sqrt(1.84 / 2.09), R2 = sqrt(0.8).
  RunState rs;
  rs.NITEMS = 2;
  rs.MC = 3;
  rs.NSLOPE = 2;
  rs.HDIFF = 1.0;
  rs.XMU(1) = -1.0;
  rs.XMU(2) = 1.0;
  rs.XSD(1) = 1.0;
  rs.XSD(2) = 1.0;
  rs.PREV(1) = 0.7;
  rs.PREV(2) = 0.3;
  rs.SLOPE(1) = 2.0;
  rs.SLOPE(2) = 0.5;
  rs.THRESH(1, 2) = -1.0;
  rs.THRESH(1, 3) = 2.0;
  rs.THRESH(2, 2) = 0.25;
  rs.THRESH(2, 3) = 0.75;
  const std::vector<std::string> names = derived_names(rs);
  const std::vector<std::string> want = {"V",    "1/SLOPE(1)", "R(1)", "R2(1)", "1/SLOPE(2)",
                                         "R(2)", "R2(2)",      "T(1)", "T(2)"};
  EXPECT_EQ(names, want);
  const std::vector<double> v = derived_values(rs);
  ASSERT_EQ(v.size(), want.size());
  const double tight = 1e-14;  // exact arithmetic up to a few roundings
  EXPECT_NEAR(v[0], 1.84, tight);
  EXPECT_EQ(v[1], 0.5);
  EXPECT_NEAR(v[2], std::sqrt(1.84 / 2.09), tight);
  EXPECT_NEAR(v[3], std::sqrt(0.8), tight);
  EXPECT_EQ(v[4], 2.0);
  EXPECT_NEAR(v[5], std::sqrt(1.84 / 5.84), tight);
  EXPECT_NEAR(v[6], std::sqrt(0.2), tight);
  EXPECT_EQ(v[7], 0.5);
  EXPECT_EQ(v[8], 0.5);
  rs.MC = 2;  // two levels: no mean thresholds
  EXPECT_EQ(derived_values(rs).size(), 7u);
}

// Values 1, 2, ..., n, or their squares, which show which two order
// statistics are interpolated.
std::vector<double> first_values(int n, bool squared) {
  std::vector<double> v;
  for (int k = 1; k <= n; ++k) v.push_back(squared ? k * k : k);
  return v;
}

TEST(BootstrapStatistics, PercentilesStandAtTheExpectedShareOfTheOrderStatistics) {
  // The q-quantile of n values stands at the position (n + 1) q of the
  // order statistics, interpolated, and at the first or the last before or
  // past them: for 39 values the 2.5 and 97.5 percentiles are exactly the
  // least and the greatest, which enclose 38/40 = 95 % of the sampled
  // distribution on average.
  struct Case {
    int n;
    bool squared;
    double q;
    double want;
  };
  const Case cases[] = {
      // One value: every quantile is it.
      {1, false, 0.0, 1.0},
      {1, false, 0.025, 1.0},
      {1, false, 0.5, 1.0},
      {1, false, 1.0, 1.0},
      // Two: the median halfway (position 1.5), the ends clamped.
      {2, false, 0.025, 1.0},
      {2, false, 0.5, 1.5},
      {2, false, 0.975, 2.0},
      // Three: positions 1 (q = 1/4), 1.2, 2 and 3.9 (clamped).
      {3, true, 0.25, 1.0},
      {3, true, 0.3, 1.0 + 0.2 * 3.0},
      {3, true, 0.5, 4.0},
      {3, true, 0.975, 9.0},
      // 39: positions 1 and 39 for the 95 % interval, 20 for the median.
      {39, false, 0.025, 1.0},
      {39, false, 0.975, 39.0},
      {39, true, 0.5, 400.0},
      {39, true, 0.01, 1.0},
      {39, true, 0.99, 39.0 * 39.0},
      // 100: positions 2.525 and 98.475, between the 2nd and 3rd and the
      // 98th and 99th values.
      {100, false, 0.025, 2.525},
      {100, false, 0.975, 98.475},
      {100, true, 0.025, 4.0 + 0.525 * 5.0},
      {100, true, 0.975, 9604.0 + 0.475 * 197.0},
      {100, true, 0.0, 1.0},
      {100, true, 1.0, 10000.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("n " + std::to_string(c.n) + (c.squared ? " squared" : "") + ", q " +
                 std::to_string(c.q));
    EXPECT_NEAR(quantile_sorted(first_values(c.n, c.squared), c.q), c.want, 1e-9);
  }
  EXPECT_TRUE(std::isnan(quantile_sorted({}, 0.5)));
  // Ties and unevenly spaced values: the position 0.3 * 12 = 3.6 lies
  // between the third and the fourth.
  EXPECT_NEAR(quantile_sorted({0.0, 0.0, 2.0, 2.0, 7.0, 9.0, 10.0, 10.0, 11.0, 15.0, 20.0}, 0.3),
              2.0, 1e-12);
  EXPECT_NEAR(quantile_sorted({0.0, 0.0, 1.0, 2.0, 7.0, 9.0, 10.0, 10.0, 11.0, 15.0, 20.0}, 0.3),
              1.6, 1e-12);
}

TEST(BootstrapStatistics, BiasCorrectedIntervalShiftsThePercentilesByTheMedianBias) {
  // The values 1, 2, ..., 99999: the q-quantile is 100000 q (at the
  // position 100000 q of the order statistics).
  constexpr int kN = 99999;
  std::vector<double> v;
  for (int k = 1; k <= kN; ++k) v.push_back(k);
  double lo = 0.0, hi = 0.0;
  // The estimate at the median: no bias, the percentile interval.
  bias_corrected_interval(v, 50000.0, lo, hi);
  EXPECT_NEAR(lo, 2500.0, 1e-6);
  EXPECT_NEAR(hi, 97500.0, 1e-6);
  // A share Phi(0.98) = 0.836457 of the values below the estimate gives
  // z0 = 0.98, so that the lower end is the Phi(0) = median and the upper
  // one the Phi(3.92) = 0.9999557 quantile.
  bias_corrected_interval(v, 0.836457 * kN, lo, hi);
  EXPECT_NEAR(lo, 50000.0, 5.0);
  EXPECT_NEAR(hi, 99995.57, 5.0);
  // And a share Phi(-0.98) = 0.163543: from the 0.0000443 quantile to the median.
  bias_corrected_interval(v, 0.163543 * kN, lo, hi);
  EXPECT_NEAR(lo, 4.43, 5.0);
  EXPECT_NEAR(hi, 50000.0, 5.0);
  // Every value above the estimate: the share is kept at half a value, and
  // the interval stays within the values, its lower end the least.
  bias_corrected_interval(v, -1.0, lo, hi);
  EXPECT_EQ(lo, 1.0);
  EXPECT_LT(hi, 2500.0);
  // Ties with the estimate count half: 1, 2, 2, 3 around 2 is unbiased.
  bias_corrected_interval({1.0, 2.0, 2.0, 3.0}, 2.0, lo, hi);
  EXPECT_NEAR(lo, quantile_sorted({1.0, 2.0, 2.0, 3.0}, 0.025), 1e-12);
  EXPECT_NEAR(hi, quantile_sorted({1.0, 2.0, 2.0, 3.0}, 0.975), 1e-12);
  // A monotone transformation of the values and the estimate (here the
  // logit of probabilities) moves the ends with them, within the
  // interpolation between neighbouring values.
  std::vector<double> p, z;
  for (int k = 1; k <= 999; ++k) p.push_back(k / 1000.0);
  for (const double x : p) z.push_back(std::log(x / (1.0 - x)));
  double plo = 0.0, phi = 0.0, zlo = 0.0, zhi = 0.0;
  bias_corrected_interval(p, 0.7, plo, phi);
  bias_corrected_interval(z, std::log(0.7 / 0.3), zlo, zhi);
  EXPECT_NEAR(1.0 / (1.0 + std::exp(-zlo)), plo, 1e-3);
  EXPECT_NEAR(1.0 / (1.0 + std::exp(-zhi)), phi, 1e-3);
  // Undefined for fewer than two values and for an undefined estimate.
  bias_corrected_interval({1.0}, 1.0, lo, hi);
  EXPECT_TRUE(std::isnan(lo) && std::isnan(hi));
  bias_corrected_interval(v, std::nan(""), lo, hi);
  EXPECT_TRUE(std::isnan(lo) && std::isnan(hi));
}

TEST(BootstrapStatistics, EveryQuantityHasTheScaleOfItsRange) {
  const std::pair<const char*, IntervalScale> cases[] = {
      {"HDIFF", IntervalScale::Identity},       {"XSD(2)", IntervalScale::Log},
      {"PREV(2)", IntervalScale::Logit},        {"SLOPE(12)", IntervalScale::Log},
      {"THRESH(3,4)", IntervalScale::Identity}, {"V", IntervalScale::Log},
      {"1/SLOPE(1)", IntervalScale::Log},       {"R(3)", IntervalScale::FisherZ},
      {"R2(10)", IntervalScale::FisherZ},       {"T(2)", IntervalScale::Identity},
      {"SE(1,2)", IntervalScale::Logit},        {"SP(4,3)", IntervalScale::Logit},
      {"PV+(2,2)", IntervalScale::Logit},       {"PV-(2,2)", IntervalScale::Logit},
      {"PC(5,2)", IntervalScale::Logit},        {"RSE(1)", IntervalScale::Logit},
      {"RSP(2)", IntervalScale::Logit},         {"RPV+(3)", IntervalScale::Logit},
      {"RPV-(3)", IntervalScale::Logit},        {"RPC(4)", IntervalScale::Logit},
      {"G2", IntervalScale::Identity},
  };
  for (const auto& [name, scale] : cases) EXPECT_EQ(interval_scale(name), scale) << name;
  EXPECT_STREQ(interval_scale_name(IntervalScale::Identity), "none");
  EXPECT_STREQ(interval_scale_name(IntervalScale::Log), "log");
  EXPECT_STREQ(interval_scale_name(IntervalScale::Logit), "logit");
  EXPECT_STREQ(interval_scale_name(IntervalScale::FisherZ), "z");
}

// The transformed normal interval: normal around the estimate on the scale,
// with the replicates' standard deviation there, mapped back.
TEST(BootstrapStatistics, TransformedNormalIntervalIsNormalOnItsScale) {
  // On every scale the replicates' images are -1, 0, 1, 2 (standard
  // deviation sqrt(5/3)) and the estimate's image 0.25.
  const std::vector<double> g = {-1.0, 0.0, 1.0, 2.0};
  const double half = 1.959963984540054 * std::sqrt(5.0 / 3.0);
  struct Case {
    IntervalScale scale;
    double (*from)(double);
  };
  const Case cases[] = {
      {IntervalScale::Identity, [](double y) { return y; }},
      {IntervalScale::Log, [](double y) { return std::exp(y); }},
      {IntervalScale::Logit, [](double y) { return 1.0 / (1.0 + std::exp(-y)); }},
      {IntervalScale::FisherZ, [](double y) { return std::tanh(y); }},
  };
  for (const auto& c : cases) {
    std::vector<double> v;
    for (const double y : g) v.push_back(c.from(y));
    double lo = 0.0, hi = 0.0;
    transformed_normal_interval(v, c.from(0.25), c.scale, lo, hi);
    EXPECT_NEAR(lo, c.from(0.25 - half), 1e-12) << interval_scale_name(c.scale);
    EXPECT_NEAR(hi, c.from(0.25 + half), 1e-12) << interval_scale_name(c.scale);
  }
  // Near the ends of the range the interval stays inside it, and is not
  // symmetric around the estimate there: a sensitivity of 0.999 whose
  // replicates spread widely on the logit scale, a correlation near 1.
  double lo = 0.0, hi = 0.0;
  transformed_normal_interval({0.9, 0.99, 0.999, 0.9999}, 0.999, IntervalScale::Logit, lo, hi);
  EXPECT_GT(lo, 0.0);
  EXPECT_LT(hi, 1.0);
  EXPECT_GT(0.999 - lo, hi - 0.999);
  transformed_normal_interval({-0.5, 0.9, 0.999999}, 0.99, IntervalScale::FisherZ, lo, hi);
  EXPECT_GT(lo, -1.0);
  EXPECT_LT(hi, 1.0);
  transformed_normal_interval({1e-9, 1e-3, 10.0}, 0.1, IntervalScale::Log, lo, hi);
  EXPECT_GT(lo, 0.0);
  // Undefined: fewer than two replicates; an estimate or a replicate where
  // the scale is not finite (a probability of exactly 0 or 1, a correlation
  // of exactly 1, a positive quantity at 0); an undefined estimate.
  const struct {
    const char* what;
    std::vector<double> values;
    double estimate;
    IntervalScale scale;
  } undefined[] = {
      {"no replicate", {}, 0.5, IntervalScale::Identity},
      {"one replicate", {0.4}, 0.5, IntervalScale::Logit},
      {"a replicate at 1", {0.4, 0.6, 1.0}, 0.5, IntervalScale::Logit},
      {"a replicate at 0", {0.0, 0.4, 0.6}, 0.5, IntervalScale::Logit},
      {"the estimate at 1", {0.4, 0.6, 0.7}, 1.0, IntervalScale::Logit},
      {"the estimate at 0", {0.4, 0.6, 0.7}, 0.0, IntervalScale::Logit},
      {"a correlation at 1", {0.9, 1.0, 0.95}, 0.95, IntervalScale::FisherZ},
      {"the correlation estimated at 1", {0.9, 0.99, 0.95}, 1.0, IntervalScale::FisherZ},
      {"a positive quantity at 0", {0.0, 1.0, 2.0}, 1.0, IntervalScale::Log},
      {"an undefined estimate", {1.0, 2.0}, std::nan(""), IntervalScale::Identity},
      {"an undefined replicate", {1.0, std::nan(""), 2.0}, 1.5, IntervalScale::Identity},
  };
  for (const auto& c : undefined) {
    lo = hi = 0.0;
    transformed_normal_interval(c.values, c.estimate, c.scale, lo, hi);
    EXPECT_TRUE(std::isnan(lo) && std::isnan(hi)) << c.what;
  }
  // Replicates that agree exactly: the interval is the estimate.
  transformed_normal_interval({0.3, 0.3, 0.3}, 0.3, IntervalScale::Logit, lo, hi);
  EXPECT_NEAR(lo, 0.3, 1e-15);
  EXPECT_NEAR(hi, 0.3, 1e-15);
}

TEST(BootstrapStatistics, StudentizedIntervalReflectsTheReplicatesT) {
  // On every scale the replicates' images are -2, -1, 0, 1, 2 with their
  // standard errors there 1, 0.5, 1, 2, 1, and the estimate's image 0.25
  // with its standard error 0.8 there: t = -2.25, -2.5, -0.25, 0.375, 1.75,
  // whose 97.5 and 2.5 percentiles (positions 5.85 and 0.15 of 5) are the
  // greatest and the least, 1.75 and -2.5. The interval is 0.25 - 1.75 * 0.8
  // to 0.25 + 2.5 * 0.8 on the scale: the long lower tail of t makes the
  // upper end the far one.
  const std::vector<double> g = {-2.0, -1.0, 0.0, 1.0, 2.0};
  const std::vector<double> on_scale = {1.0, 0.5, 1.0, 2.0, 1.0};
  constexpr double kCentre = 0.25, kSpread = 0.8;
  struct Case {
    IntervalScale scale;
    double (*from)(double);
    double (*slope)(double);  // derivative of the scale at x
  };
  const Case cases[] = {
      {IntervalScale::Identity, [](double y) { return y; }, [](double) { return 1.0; }},
      {IntervalScale::Log, [](double y) { return std::exp(y); }, [](double x) { return 1.0 / x; }},
      {IntervalScale::Logit, [](double y) { return 1.0 / (1.0 + std::exp(-y)); },
       [](double x) { return 1.0 / (x * (1.0 - x)); }},
      {IntervalScale::FisherZ, [](double y) { return std::tanh(y); },
       [](double x) { return 1.0 / (1.0 - x * x); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(interval_scale_name(c.scale));
    std::vector<double> v, se;
    for (std::size_t b = 0; b < g.size(); ++b) {
      v.push_back(c.from(g[b]));
      se.push_back(on_scale[b] / c.slope(v.back()));
    }
    const double estimate = c.from(kCentre);
    double lo = 0.0, hi = 0.0;
    int left_out = -1;
    studentized_interval(v, se, estimate, kSpread / c.slope(estimate), c.scale, lo, hi, left_out);
    EXPECT_NEAR(lo, c.from(kCentre - 1.75 * kSpread), 1e-12);
    EXPECT_NEAR(hi, c.from(kCentre + 2.5 * kSpread), 1e-12);
    EXPECT_EQ(left_out, 0);
    // Replicates without a usable standard error (none, zero, negative) or
    // with a value where the scale is not finite are left out and counted;
    // the interval is that of the others.
    std::vector<double> v2 = v, se2 = se;
    v2.push_back(c.from(0.5));
    se2.push_back(std::nan(""));
    v2.push_back(c.from(-0.5));
    se2.push_back(0.0);
    v2.push_back(c.from(3.0));
    se2.push_back(-1.0);
    if (c.scale != IntervalScale::Identity) {
      v2.push_back(c.scale == IntervalScale::Log ? 0.0 : 1.0);
      se2.push_back(0.1);
    }
    double lo2 = 0.0, hi2 = 0.0;
    studentized_interval(v2, se2, estimate, kSpread / c.slope(estimate), c.scale, lo2, hi2,
                         left_out);
    EXPECT_EQ(lo2, lo);
    EXPECT_EQ(hi2, hi);
    EXPECT_EQ(left_out, c.scale == IntervalScale::Identity ? 3 : 4);
  }
  // A correlation near 1: the ends stay inside the range, and the interval
  // is not symmetric around the estimate.
  double lo = 0.0, hi = 0.0;
  int left_out = 0;
  studentized_interval({0.9, 0.95, 0.98}, {0.05, 0.02, 0.01}, 0.97, 0.01, IntervalScale::FisherZ,
                       lo, hi, left_out);
  EXPECT_GT(lo, -1.0);
  EXPECT_LT(hi, 1.0);
  EXPECT_LT(lo, 0.97);
  EXPECT_GT(hi, 0.97);
  EXPECT_GT(hi - 0.97, 0.97 - lo);
  // Undefined: fewer than two replicates used, the estimate where the scale
  // is not finite, the fit's own standard error not finite or not positive.
  const struct {
    const char* what;
    std::vector<double> values, ses;
    double estimate, se;
    IntervalScale scale;
    int left_out;
  } undefined[] = {
      {"no replicate", {}, {}, 0.5, 0.1, IntervalScale::Logit, 0},
      {"one replicate used", {0.4, 0.6}, {0.1, std::nan("")}, 0.5, 0.1, IntervalScale::Logit, 1},
      {"the estimate at 1", {0.4, 0.6, 0.7}, {0.1, 0.1, 0.1}, 1.0, 0.1, IntervalScale::Logit, 0},
      {"the correlation estimated at 1",
       {0.9, 0.95},
       {0.1, 0.1},
       1.0,
       0.1,
       IntervalScale::FisherZ,
       0},
      {"no standard error of the fit",
       {0.4, 0.6},
       {0.1, 0.1},
       0.5,
       std::nan(""),
       IntervalScale::Logit,
       0},
      {"a standard error of the fit of 0",
       {0.4, 0.6},
       {0.1, 0.1},
       0.5,
       0.0,
       IntervalScale::Logit,
       0},
  };
  for (const auto& c : undefined) {
    lo = hi = 0.0;
    studentized_interval(c.values, c.ses, c.estimate, c.se, c.scale, lo, hi, left_out);
    EXPECT_TRUE(std::isnan(lo) && std::isnan(hi)) << c.what;
    EXPECT_EQ(left_out, c.left_out) << c.what;
  }
}

// --- The option as a user runs it ------------------------------------------

void lay_example(const TempDir& dir, const std::string& name) {
  test::copy_example(dir.path(), name);
}

struct ExampleRun {
  TempDir dir;
  test::RunResult result;
  ExampleRun(const std::string& example, const std::vector<std::string>& args) {
    lay_example(dir, example);
    result = run_rpse(dir.path(), args);
  }
};

TEST(BootstrapRun, LeavesTheRunsFilesAndRepeatsOnAnyThreads) {
  ExampleRun plain("neurosis", {});
  ExampleRun one("neurosis", {"--bootstrap", "60", "--jobs", "1"});
  ExampleRun many("neurosis", {"--bootstrap", "60", "--jobs", "8"});
  ExampleRun other("neurosis", {"--bootstrap", "60", "--seed", "5"});
  ASSERT_EQ(plain.result.status, kExitConverged);
  EXPECT_FALSE(fs::exists(plain.dir / "BOOTSTRAP.RPS"));
  for (const ExampleRun* c : {&one, &many, &other}) {
    EXPECT_EQ(c->result.status, plain.result.status);
    EXPECT_EQ(c->result.out, plain.result.out);
    for (const char* f : {"OUTPUT.RPS", "START.RPS", "step.out"}) {
      EXPECT_EQ(read_file(c->dir / f), read_file(plain.dir / f)) << f;
    }
    // Standard error: lines that end with CR LF, among them the summary.
    const std::string& err = c->result.err;
    EXPECT_NE(err.find("rpse: 60 bootstrap replicates on "), std::string::npos) << err;
    for (std::size_t at = err.find('\n'); at != std::string::npos; at = err.find('\n', at + 1)) {
      EXPECT_EQ(err[at - 1], '\r');
    }
  }
  const std::string table = read_file(one.dir / "BOOTSTRAP.RPS");
  EXPECT_EQ(read_file(many.dir / "BOOTSTRAP.RPS"), table);
  EXPECT_NE(read_file(other.dir / "BOOTSTRAP.RPS"), table);
  // Fixed-width lines, every one with CR LF, and the free parameters of the
  // control file (mean distance and both standard deviations are held).
  for (std::size_t at = table.find('\n'); at != std::string::npos; at = table.find('\n', at + 1)) {
    ASSERT_EQ(table[at - 1], '\r');
  }
  EXPECT_NE(table.find("   Replicate tables:                         60\r\n"), std::string::npos);
  EXPECT_NE(table.find("  PREV(2)  "), std::string::npos);
  EXPECT_EQ(table.find("  HDIFF  "), std::string::npos);
  EXPECT_EQ(table.find("  XSD(1)  "), std::string::npos);
}

// A control file: title, MAXFN, IPREV, INDEXD, NLEV, NITEMS, MC, NDIST,
// IOGIVE, IEME, IFREQ, IACCUR, an unused line, IVARY, ten fixed-parameter
// lines, then the start values.
std::string control(int indexd, int items, int eme, const std::vector<int>& held,
                    const std::vector<std::string>& start) {
  std::vector<std::string> ls = {"Bootstrap test",
                                 "5000",
                                 "0",
                                 std::to_string(indexd),
                                 "11",
                                 std::to_string(items),
                                 "2",
                                 "2",
                                 "1",
                                 std::to_string(eme),
                                 "0",
                                 "0",
                                 "0",
                                 "0"};
  for (int k = 0; k < 10; ++k) {
    ls.push_back(
        k < static_cast<int>(held.size()) ? std::to_string(held[static_cast<std::size_t>(k)]) : "");
  }
  for (const auto& v : start) ls.push_back(v);
  return test::lines(ls);
}

TEST(BootstrapRun, EveryDesignDrawsOverItsCells) {
  struct Design {
    const char* what;
    std::string input, data;  // empty input: the neurosis example
    const char* cells;        // the line of the number of cells drawn over
    const char* cases;
    bool df_positive;
  };
  const Design designs[] = {
      {"indexed table: 5 listed patterns and the unlisted rest",
       control(1, 3, 1, {2, 3}, {"1.0", "1.0", "1.0", "0.4", "1.5", "-0.5", "0.0", "0.5"}),
       "5\n1 1 1 40\n1 1 2 10\n2 1 1 12\n2 2 2 30\n1 2 2 8\n",
       "   Cells of the multinomial:                  6\r\n",
       "   Cases per table:                         100\r\n", true},
      {"full table of two raters, no degrees of freedom left",
       control(0, 2, 0, {2}, {"1.0", "1.0", "1.0", "0.4", "1.5", "1.5", "-0.5", "0.5"}),
       "40 10 12 38\n", "   Cells of the multinomial:                  4\r\n",
       "   Cases per table:                         100\r\n", false},
      {"varying panel of 6 ratings", "", "", "   Cells of the multinomial:                  7\r\n",
       "   Cases per table:                          30\r\n", true},
  };
  for (const auto& d : designs) {
    SCOPED_TRACE(d.what);
    TempDir dir;
    if (d.input.empty()) {
      lay_example(dir, "neurosis");
    } else {
      test::write_file(dir / "INPUT.RPS", d.input);
      test::write_file(dir / "DATA.RPS", d.data);
    }
    const auto r = run_rpse(dir.path(), {"--bootstrap", "30"});
    ASSERT_EQ(r.status, kExitConverged) << r.out;
    const std::string table = read_file(dir / "BOOTSTRAP.RPS");
    EXPECT_NE(table.find(d.cells), std::string::npos) << table;
    EXPECT_NE(table.find(d.cases), std::string::npos) << table;
    EXPECT_EQ(table.find("not available (df <= 0)") == std::string::npos, d.df_positive);
    // Every replicate is accounted for.
    int sum = 0;
    for (const char* label : {"Converged:", "Not converged:", "Failed:"}) {
      const std::size_t at = table.find("   " + std::string(label));
      ASSERT_NE(at, std::string::npos);
      sum += std::stoi(table.substr(at + 37, 10));
    }
    EXPECT_EQ(sum, 30);
  }
}

}  // namespace
}  // namespace rps
