// BOOTSTRAP.RPS from the bootstrap of fits to simulated data: undefined
// statistics as asterisks in their fields, and the line of the searches per
// replicate only when there were several.
#include "results/bootstrap_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>
#include <string>

#include "analysis/bootstrap.h"
#include "run/fields.h"
#include "tests/support/simulated_model.h"
#include "tests/support/test_support.h"

namespace rps {
namespace {

using test::fitted;
using test::kRegular;
using test::Model;
using test::model_state;
using test::simulate;

TEST(BootstrapFit, ReplicatesStoppedAtTheLimitAreCountedNotUsed) {
  test::TempDir dir;
  const auto truth = model_state(kRegular, dir.path());
  std::mt19937_64 gen(5);
  std::ostringstream trace;
  auto f = fitted(*truth, simulate(*truth, gen), trace);
  // A limit that every replicate reaches, as --max-evaluations gives it
  // (without it the replicates have at least the design's budget).
  BootstrapResult r;
  bootstrap_fit(*f, 10, SearchSettings{.starts = 1, .seed = 1, .jobs = 2, .max_evaluations = 20}, r,
                nullptr);
  EXPECT_EQ(r.limit, 20);
  // The control file's limit alone does not bind the replicates: they have
  // the design's budget (400 per square of the 5 free parameters).
  f->MAXFN = 20;
  BootstrapResult budget;
  bootstrap_fit(*f, 4, SearchSettings{.starts = 1, .seed = 1, .jobs = 2}, budget, nullptr);
  EXPECT_EQ(budget.limit, 10000);
  EXPECT_EQ(budget.converged, 4);
  EXPECT_EQ(r.converged, 0);
  EXPECT_EQ(r.not_converged, 10);
  EXPECT_EQ(r.failed, 0);
  EXPECT_TRUE(std::isnan(r.p_bootstrap));
  EXPECT_FALSE(std::isnan(r.p_asymptotic));
  for (const auto& s : r.parameters) {
    EXPECT_TRUE(std::isnan(s.mean) && std::isnan(s.se) && std::isnan(s.lower));
  }
  for (const auto& rep : r.replicate) EXPECT_EQ(rep.evaluations, 20);
  const std::string table = bootstrap_table(*f, r);
  EXPECT_NE(table.find("   Bootstrap p-value:                  not available\r\n"),
            std::string::npos);
  EXPECT_NE(table.find("   Not converged:                            10\r\n"), std::string::npos);
  // The estimate, then undefined statistics as asterisks in their fields.
  const std::size_t row = table.find("  SLOPE(1)  ");
  ASSERT_NE(row, std::string::npos);
  const std::string line = table.substr(row, table.find("\r\n", row) - row);
  const std::string undefined(12, '*');
  EXPECT_EQ(line, "  SLOPE(1)    " + fmt_fix(f->X(5), 12, 4) + undefined + undefined + undefined +
                      undefined + "        0");
}

// With several starts each replicate is searched from the estimate and
// from starts of its own: the threads change nothing, and no replicate ends
// above the fit it reaches from the estimate alone.
TEST(BootstrapFit, SeveralStartsPerReplicateRepeatOnAnyThreads) {
  const Model m = {4, 0, {1.0, 1.0, 1.0, 0.4, 1.5, 1.5, 1.5, 1.5, -0.5, 0.0, 0.4, 0.8}, {2, 3}};
  test::TempDir dir;
  const auto truth = model_state(m, dir.path());
  std::mt19937_64 gen(5);
  std::ostringstream trace;
  const auto f = fitted(*truth, simulate(*truth, gen), trace);
  BootstrapResult one, many, single;
  bootstrap_fit(*f, 6, SearchSettings{.starts = 3, .seed = 11, .jobs = 1}, one, nullptr);
  bootstrap_fit(*f, 6, SearchSettings{.starts = 3, .seed = 11, .jobs = 4}, many, nullptr);
  bootstrap_fit(*f, 6, SearchSettings{.starts = 1, .seed = 11, .jobs = 4}, single, nullptr);
  EXPECT_EQ(one.starts, 3);
  ASSERT_EQ(one.replicate.size(), many.replicate.size());
  for (std::size_t b = 0; b < one.replicate.size(); ++b) {
    EXPECT_EQ(one.replicate[b].g2, many.replicate[b].g2) << b;
    EXPECT_EQ(one.replicate[b].values, many.replicate[b].values) << b;
    if (one.replicate[b].converged && single.replicate[b].converged) {
      EXPECT_LE(one.replicate[b].g2, single.replicate[b].g2 + 1e-6) << b;
    }
  }
  const std::string several = bootstrap_table(*f, one), from_estimate = bootstrap_table(*f, single);
  EXPECT_NE(several.find("Searched as --starts:"), std::string::npos);
  EXPECT_EQ(from_estimate.find("Searched as --starts:"), std::string::npos);
  // The footnote says how the replicates were fitted.
  EXPECT_NE(several.find("the search in two stages (24 starts for the table"), std::string::npos);
  EXPECT_NE(several.find("from each of the 0 other distinct optima that --starts 3"),
            std::string::npos);
  EXPECT_EQ(several.find("fitted again from the estimates"), std::string::npos);
  EXPECT_NE(from_estimate.find("fitted again from the estimates"), std::string::npos);
  EXPECT_EQ(from_estimate.find("other distinct"), std::string::npos);
}

// The derived quantities' table gives the transformed normal interval and
// its scale where the parameters' table gives the replicates on a bound, and
// its footnote names the interval.
TEST(BootstrapTable, DerivedQuantitiesShowTheTransformedNormalInterval) {
  test::TempDir dir;
  const auto state = model_state(kRegular, dir.path());
  BootstrapResult r;
  r.replicates = r.converged = 2;
  BootstrapStatistic p;
  p.name = "SLOPE(1)";
  p.position = 5;
  p.estimate = p.mean = 1.0;
  p.se = 0.1;
  p.lower = 0.9;
  p.upper = 1.1;
  p.bounded = true;
  p.on_bound = 3;
  r.parameters.push_back(p);
  BootstrapStatistic d = p;
  d.name = "R(1)";
  d.position = 0;
  d.estimate = 0.75;
  d.scale = IntervalScale::FisherZ;
  d.tn_lower = 0.5;
  d.tn_upper = 0.875;
  r.derived.push_back(d);
  d.name = "SE(1,2)";
  d.scale = IntervalScale::Logit;
  d.tn_lower = d.tn_upper = std::nan("");  // a replicate at exactly 1
  r.derived.push_back(d);
  const std::string table = bootstrap_table(*state, r);
  const std::string dash(10, '-');
  const std::string head =
      "   Quantity              Estimate        Mean  Std. error        2.5%"
      "       97.5%     TN 2.5%    TN 97.5%  Scale\r\n";
  EXPECT_NE(table.find(head), std::string::npos) << table;
  const std::string figures = fmt_fix(1.0, 12, 4) + fmt_fix(1.0, 12, 4) + fmt_fix(0.1, 12, 4) +
                              fmt_fix(0.9, 12, 4) + fmt_fix(1.1, 12, 4);
  EXPECT_NE(table.find("\r\n         R(1)        " + fmt_fix(0.75, 12, 4) + figures.substr(12) +
                       fmt_fix(0.5, 12, 4) + fmt_fix(0.875, 12, 4) + "      z\r\n"),
            std::string::npos)
      << table;
  EXPECT_NE(table.find("\r\n         SE(1,2)     " + fmt_fix(0.75, 12, 4) + figures.substr(12) +
                       std::string(24, '*') + "  logit\r\n"),
            std::string::npos)
      << table;
  // The parameters keep their column of replicates on a bound.
  EXPECT_NE(table.find("\r\n      5  SLOPE(1)    " + figures + "        3\r\n"), std::string::npos)
      << table;
  EXPECT_NE(table.find("   TN: the transformed normal 95% interval"), std::string::npos);
  EXPECT_EQ(table.find("BC 2.5%"), std::string::npos);
}

}  // namespace
}  // namespace rps
