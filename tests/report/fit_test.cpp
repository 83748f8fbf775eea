// Section 2 of the report: the fit statistics, their lines and columns, the
// ratio line that needs degrees of freedom, and the undefined cases.
#include "report/fit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tests/report/report_lines.h"

namespace rps {
namespace {

using test::capture;
using test::cols;
using test::expect_lines;

std::vector<std::string> fit_lines(RunState& rs, int flag = 1) {
  return capture(rs, [flag](RunState& r) { write_fit(r, flag); });
}

// An indexed table that lists two of its four cells: 5 cases of the first
// pattern, none of the second, and 3 expected cases in the two unlisted ones.
RunState two_listed_patterns() {
  RunState rs;
  rs.NPAT = 2;
  rs.NCELL = 4;
  rs.NPAR = 1;
  rs.OBSF(1) = 5.0;
  rs.OBSF(2) = 0.0;
  rs.EXPF(1) = 4.0;
  rs.EXPF(2) = 1.0;
  rs.NCASES = 8.0;
  rs.GSQ = 2.231435513142098;
  rs.NITER = 42;
  return rs;
}

// X2 = (5-4)^2/4 + (0-1)^2/1 + (8 - 5) = 4.25 exactly: the listed pattern
// observed 0 times adds its expected frequency, the unlisted ones add
// NCASES - SE. LL = 5 ln(4/8) = -5 ln 2; the pattern observed 0 times adds
// nothing to it.
TEST(ReportFit, StatisticsOfAPartlyListedTable) {
  RunState rs = two_listed_patterns();
  const FitStatistics f = fit_statistics(rs);
  EXPECT_EQ(f.X2, 4.25);
  EXPECT_EQ(f.SE, 5.0);
  EXPECT_EQ(f.DF, 2);
  EXPECT_EQ(f.LL, 5.0 * std::log(0.5));
  expect_lines(
      fit_lines(rs),
      {"", "", "2. FIT STATISTICS", "",
       "   Likelihood ratio chi-square:           2.23            2.231436",
       "   Pearson chi-square:                    4.25            4.250000",
       "   Number of estimated parameters:        1", "   Degrees of freedom:                    2",
       "", "   Pearson chi-square / df:               2.13",
       "   Log-likelihood:                       -3.             -3.465736",
       "   AIC:                                   9.              8.931472",
       "   Schwarz index:                         9.              9.010913", "",
       "   STEPIT iterations:                    42", "   Convergence achieved"});
}

// Every labelled line starts its first field in column 38, after a label of
// 37 characters; values that fill their fields show a shifted field.
TEST(ReportFit, FieldsStartInColumn38) {
  RunState rs;
  rs.NPAT = 2;
  rs.NCELL = 4;
  rs.NPAR = 2;
  rs.OBSF(1) = 288540.0;
  rs.OBSF(2) = 0.0;
  rs.EXPF(1) = 144270.0;
  rs.EXPF(2) = 144270.0;
  rs.NCASES = 288540.0;
  rs.GSQ = 400001.374957533;
  rs.NITER = 123456;
  const std::vector<std::string> ls = fit_lines(rs);
  const struct {
    int line;
    const char* label;
    const char* fields;
  } rows[] = {
      {4, "   Likelihood ratio chi-square:      ", "400001.37       400001.374958"},
      {5, "   Pearson chi-square:               ", "288540.00       288540.000000"},
      {6, "   Number of estimated parameters:   ", "     2"},
      {7, "   Degrees of freedom:               ", "     1"},
      {9, "   Pearson chi-square / df:          ", "288540.00"},
      // LL = 288540 ln(1/2) needs eight columns: fix(7.0) overflows while
      // fix(22.6) shows it; AIC and SBC fill their seven columns exactly.
      {10, "   Log-likelihood:                   ", "*******        -200000.687479"},
      {11, "   AIC:                              ", "400005.         400005.374958"},
      {12, "   Schwarz index:                    ", "400027.         400026.520136"},
      {14, "   STEPIT iterations:                ", "123456"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.label);
    const std::string& line = ls[static_cast<std::size_t>(r.line)];
    EXPECT_EQ(cols(line, 1, 37), r.label);
    EXPECT_EQ(line.substr(37), r.fields);
  }
}

// The ratio line needs at least one degree of freedom; the empty line before
// it stays, and the log-likelihood follows directly without it.
TEST(ReportFit, RatioLineOnlyWithPositiveDegreesOfFreedom) {
  const struct {
    int NCELL, NPAR;
    const char* df;
    bool ratio;
  } cases[] = {
      {4, 1, "     2", true},  {4, 2, "     1", true},   {4, 3, "     0", false},
      {4, 6, "    -3", false}, {8, 10, "    -3", false}, {3, 6, "    -4", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "NCELL " << c.NCELL << " NPAR " << c.NPAR);
    RunState rs = two_listed_patterns();
    rs.NCELL = c.NCELL;
    rs.NPAR = c.NPAR;
    const std::vector<std::string> ls = fit_lines(rs);
    EXPECT_EQ(ls[7], std::string("   Degrees of freedom:               ") + c.df);
    EXPECT_EQ(ls[8], "");
    EXPECT_EQ(ls[9].rfind(c.ratio ? "   Pearson chi-square / df:" : "   Log-likelihood:", 0), 0u)
        << ls[9];
    EXPECT_EQ(ls.size(), c.ratio ? 16u : 15u);
  }
}

// Only observed frequencies above the single-precision 1.0e-6 enter LL: the
// cut-off itself (9.999999974752427e-7) and 5e-7 add nothing, the double
// 1.0e-6 (a little above it) adds its term. Every one of them adds its
// Pearson term to X2.
TEST(ReportFit, LogLikelihoodSkipsFrequenciesAtOrBelowTheCutOff) {
  RunState base = two_listed_patterns();
  const FitStatistics f0 = fit_statistics(base);
  const struct {
    double O;
    bool in_LL;
  } cases[] = {
      {0.0000005, false},
      {static_cast<double>(1.0e-6f), false},
      {1.0e-6, true},
      {0.001, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.O);
    RunState rs = two_listed_patterns();
    rs.OBSF(2) = c.O;  // NCASES kept, so only the term of pattern 2 changes LL
    const FitStatistics f = fit_statistics(rs);
    if (c.in_LL) {
      EXPECT_EQ(f.LL, f0.LL + c.O * std::log(1.0 / 8.0));
    } else {
      EXPECT_EQ(f.LL, f0.LL);
    }
    const double pearson = (c.O - 1.0) * (c.O - 1.0) / 1.0;
    EXPECT_EQ(f.X2, ((1.0 / 4.0) + pearson) + 3.0);
  }
}

// AIC = -2 LL + 2 NPAR and SBC = -2 LL + NPAR ln(NCASES).
TEST(ReportFit, InformationCriteria) {
  RunState rs = two_listed_patterns();
  rs.NPAR = 3;
  const FitStatistics f = fit_statistics(rs);
  const double LL = 5.0 * std::log(0.5);
  EXPECT_EQ(f.AIC, -2.0 * LL + 6.0);
  EXPECT_EQ(f.SBC, -2.0 * LL + 3.0 * std::log(8.0));
}

TEST(ReportFit, ConvergenceLineFollowsTheFlag) {
  const struct {
    int flag;
    const char* last;
  } cases[] = {
      {1, "   Convergence achieved"},
      {0, "   Convergence not reached"},
      {2, "   STEPIT iterations:                    42"},
      {-1, "   STEPIT iterations:                    42"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flag);
    RunState rs = two_listed_patterns();
    const std::vector<std::string> ls = fit_lines(rs, c.flag);
    EXPECT_EQ(ls.back(), c.last);
  }
}

// Cases where a statistic has no value: a zero expected frequency and a
// total that is not positive. Each undefined field shows asterisks, never
// "nan" or "inf", and the section is written to its end.
TEST(ReportFit, UndefinedStatisticsPrintAsAsterisks) {
  const struct {
    const char* what;
    double O1, O2, E1, E2;
    const char* pearson;
    const char* ll;
    const char* aic;
    const char* sbc;
  } cases[] = {
      {"observed pattern expected 0 times", 5.0, 3.0, 0.0, 8.0, "********************",
       "*****************************", "*****************************",
       "*****************************"},
      {"unobserved pattern expected 0 times", 8.0, 0.0, 8.0, 0.0, "********************",
       "     0.              0.000000", "     2.              2.000000",
       "     2.              2.079442"},
      {"no cases at all", 0.0, 0.0, 1.0, 1.0, "            0.000000",
       "     0.              0.000000", "     2.              2.000000",
       "*****************************"},
      {"negative total", -4.0, 1.0, 1.0, 1.0, "           20.000000",
       "*****************************", "*****************************",
       "*****************************"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RunState rs;
    rs.NPAT = 2;
    rs.NCELL = 3;
    rs.NPAR = 1;
    rs.OBSF(1) = c.O1;
    rs.OBSF(2) = c.O2;
    rs.EXPF(1) = c.E1;
    rs.EXPF(2) = c.E2;
    rs.NCASES = c.O1 + c.O2;
    const std::vector<std::string> ls = fit_lines(rs);
    ASSERT_EQ(ls.size(), 16u);
    test::expect_no_nan_or_inf(ls);
    // The second Pearson field, fix(20.6), ends the line.
    const std::string p = c.pearson;
    EXPECT_EQ(ls[5].substr(ls[5].size() - p.size()), p);
    EXPECT_EQ(ls[10].substr(37), c.ll);
    EXPECT_EQ(ls[11].substr(37), c.aic);
    EXPECT_EQ(ls[12].substr(37), c.sbc);
    EXPECT_EQ(ls.back(), "   Convergence achieved");
  }
}

}  // namespace
}  // namespace rps
