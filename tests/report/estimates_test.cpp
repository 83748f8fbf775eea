// Section 3 of the report: the latent distributions and the latent trait
// variance, the slopes with measurement error and latent correlations, and
// the thresholds with their means.
#include "report/estimates.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/report/report_lines.h"

namespace rps {
namespace {

using test::capture;
using test::cols;
using test::expect_lines;

std::vector<std::string> estimate_lines(RunState& rs) {
  return capture(rs, [](RunState& r) { write_estimates(r); });
}

// The worked example: prevalence 0.3 of the distribution with mean +1, both
// standard deviations 1, one item of slope 2 and two levels.
RunState worked_example() {
  RunState rs;
  rs.NITEMS = 1;
  rs.MC = 2;
  rs.NSLOPE = 1;
  rs.NTHR = 1;
  rs.NDIST = 2;
  rs.HDIFF = 1.0;
  rs.XMU(1) = -1.0;
  rs.XMU(2) = 1.0;
  rs.XSD(1) = 1.0;
  rs.XSD(2) = 1.0;
  rs.PREV(1) = 0.7;
  rs.PREV(2) = 0.3;
  rs.SLOPE(1) = 2.0;
  rs.THRESH(1, 2) = 0.5;
  return rs;
}

// M = 0.3 - 0.7 = -0.4, W = 1, B = 0.3 (1.4)^2 + 0.7 (0.6)^2 = 0.84 and
// V = 1.84. The decimal inputs are not exact in binary, so the moments come
// within a few units in the last place of the exact values; kMomentTol
// allows about ten such units at magnitudes near 1.
TEST(ReportEstimates, LatentMomentsOfTheWorkedExample) {
  constexpr double kMomentTol = 2.0e-15;
  const LatentMoments m = latent_moments(worked_example());
  EXPECT_NEAR(m.M, -0.4, kMomentTol);
  EXPECT_NEAR(m.W, 1.0, kMomentTol);
  EXPECT_NEAR(m.B, 0.84, kMomentTol);
  EXPECT_NEAR(m.V, 1.84, kMomentTol);
}

// The whole section for the worked example. With slope 2 the error variance
// is E = 0.25, so R = sqrt(1.84 / 2.09) = 0.93829 and R2 = sqrt(0.8) = 0.89443.
TEST(ReportEstimates, WorkedExampleLineByLine) {
  RunState rs = worked_example();
  expect_lines(estimate_lines(rs),
               {"",
                "",
                "3. PARAMETER ESTIMATES",
                "",
                "   a. Latent distribution parameters   ",
                "",
                "      Distri-      Preva-               Standard  ",
                "      bibution     lence       Mean     deviation ",
                "      --------    -------    --------   --------- ",
                "         1         0.700      -1.000      1.000",
                "         2         0.300       1.000      1.000",
                "",
                "      Difference between means:    2.000",
                "      Latent trait variance:       1.840",
                "",
                "",
                "   b. Measurement error parameter(s) ",
                "",
                "                          Measure-   Latent ",
                "      Item/     Slope     ment       corre- ",
                "      rater    (alpha)    error      lation      Rho2",
                "      -----    -------    -------    ------     ------                   ",
                "       all      2.000      0.500      0.938      0.894",
                "",
                "",
                "   c. Threshold parameters     ",
                "",
                "      Item/      Rating                ",
                "      rater      level      Threshold      Label",
                "      -----      ------      --------      -------------------------",
                "         1          2          0.500"});
}

// Whatever the control file said, the model has two distributions: both are
// listed, and NDIST says 2 afterwards.
TEST(ReportEstimates, ListsTwoDistributionsWhateverNDISTSays) {
  for (int ndist : {1, 0, 3}) {
    SCOPED_TRACE(ndist);
    RunState rs = worked_example();
    rs.NDIST = ndist;
    const std::vector<std::string> ls = estimate_lines(rs);
    EXPECT_EQ(cols(ls[9], 1, 10), "         1");
    EXPECT_EQ(cols(ls[10], 1, 10), "         2");
    EXPECT_EQ(ls[11], "");
    EXPECT_EQ(rs.NDIST, 2);
  }
}

// In both kinds of slope row the slope ends in column 21. Slopes that fill
// their fields show a field shifted by one column.
TEST(ReportEstimates, SlopeEndsInColumn21InBothKindsOfRow) {
  RunState rs = worked_example();
  rs.NITEMS = 3;
  rs.NSLOPE = 3;
  rs.NTHR = 3;
  rs.SLOPE(1) = 123456.789;
  rs.SLOPE(2) = 0.5;
  rs.SLOPE(3) = 4.0;
  std::vector<std::string> ls = estimate_lines(rs);
  ASSERT_EQ(ls[22], "         1 123456.789      0.000      1.000      1.000");
  EXPECT_EQ(ls[23], "         2      0.500      2.000      0.561      0.447");
  EXPECT_EQ(ls[24], "         3      4.000      0.250      0.983      0.970");
  EXPECT_EQ(ls[25], "");

  RunState one = worked_example();
  one.SLOPE(1) = 123456.789;
  ls = estimate_lines(one);
  EXPECT_EQ(ls[22], "       all 123456.789      0.000      1.000      1.000");
  EXPECT_EQ(cols(ls[22], 12, 21), "123456.789");
  EXPECT_EQ(ls[23], "");
}

// Threshold rows: the numbered rows end the level in column 21 and the
// threshold in 36, the "all" rows of a varying panel in 20 and 35.
TEST(ReportEstimates, ThresholdColumnsOfBothKindsOfRow) {
  RunState rs = worked_example();
  rs.NITEMS = 2;
  rs.NSLOPE = 2;
  rs.NTHR = 2;
  rs.THRESH(1, 2) = -9.875;
  rs.THRESH(2, 2) = 12345678901.125;
  std::vector<std::string> ls = estimate_lines(rs);
  ASSERT_EQ(ls.size(), 33u);
  EXPECT_EQ(ls[31], "         1          2         -9.875");
  EXPECT_EQ(ls[32], "         2          212345678901.125");
  EXPECT_EQ(cols(ls[32], 11, 21), "          2");
  EXPECT_EQ(cols(ls[32], 22, 36), "12345678901.125");

  RunState vary = worked_example();
  vary.IVARY = 1;
  vary.THRESH(1, 2) = -9.875;
  ls = estimate_lines(vary);
  ASSERT_EQ(ls.size(), 31u);
  EXPECT_EQ(ls[30], "       all         2         -9.875");
  EXPECT_EQ(ls[30].size(), 35u);
}

// With more than two levels each item's thresholds are listed with the level
// running fastest, then after an empty line the mean of each item's
// thresholds. With two levels the section ends on the last threshold row.
TEST(ReportEstimates, ThresholdRowsAndMeans) {
  RunState rs = worked_example();
  rs.NITEMS = 2;
  rs.NSLOPE = 2;
  rs.NTHR = 2;
  rs.MC = 3;
  rs.THRESH(1, 2) = -1.0;
  rs.THRESH(1, 3) = 0.5;
  rs.THRESH(2, 2) = 0.25;
  rs.THRESH(2, 3) = 2.0;
  const std::vector<std::string> ls = estimate_lines(rs);
  const std::vector<std::string> tail(ls.begin() + 31, ls.end());
  expect_lines(tail, {
                         "         1          2         -1.000",
                         "         1          3          0.500",
                         "         2          2          0.250",
                         "         2          3          2.000",
                         "",
                         "         1        mean        -0.250",
                         "         2        mean         1.125",
                     });

  RunState two = worked_example();
  two.NITEMS = 2;
  two.NSLOPE = 2;
  two.NTHR = 2;
  two.THRESH(2, 2) = -0.5;
  const std::vector<std::string> ls2 = estimate_lines(two);
  EXPECT_EQ(ls2.back(), "         2          2         -0.500");
  EXPECT_EQ(ls2[ls2.size() - 2], "         1          2          0.500");
}

// The mean threshold adds THRESH(i,k) / (MC-1) term by term. For the
// thresholds -3, -2.3125 and 5.875 the exact mean is 0.1875, a tie at three
// decimals that would print 0.188; the three thirds add up to just below it,
// so the row shows 0.187.
TEST(ReportEstimates, MeanThresholdAddsTheThirdsTermByTerm) {
  RunState rs = worked_example();
  rs.MC = 4;
  rs.THRESH(1, 2) = -3.0;
  rs.THRESH(1, 3) = -2.3125;
  rs.THRESH(1, 4) = 5.875;
  const std::vector<std::string> ls = estimate_lines(rs);
  EXPECT_EQ(ls.back(), "         1        mean         0.187");
  EXPECT_EQ(ls[ls.size() - 2], "");
}

// A slope held at zero has no reciprocal: its field shows asterisks, and the
// correlations take their limit 0 as the error variance grows without bound.
TEST(ReportEstimates, ZeroSlopeShowsAsterisksForItsReciprocal) {
  RunState rs = worked_example();
  rs.SLOPE(1) = 0.0;
  const std::vector<std::string> ls = estimate_lines(rs);
  EXPECT_EQ(ls[22], "       all      0.000***********      0.000      0.000");
  // The rest of the section is still written.
  EXPECT_EQ(ls.back(), "         1          2          0.500");
}

}  // namespace
}  // namespace rps
