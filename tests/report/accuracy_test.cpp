// Section 5 of the report: accuracy indices per item and cut, and for a
// varying panel the decision rules and the unanimous panels.
#include "report/accuracy.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/report/report_lines.h"

namespace rps {
namespace {

using test::capture;
using test::cols;
using test::expect_lines;
using test::find_line;

std::vector<std::string> accuracy_lines(RunState& rs) {
  return capture(rs, [](RunState& r) { write_accuracy(r); });
}

const std::string kDecisionHeading =
    "   b. Accuracy of decision rules that require various numbers of positive";
const std::string kUnanimousHeading =
    "   b. Accuracy of unanimous positive ratings given panels of various sizes";

// The worked varying panel: two latent levels, two raters, PREV = (0.6, 0.4),
// the negative cases all at level 1 and the positive ones all at level 2,
// where a rater rates positive with probability 0.2 and 0.9.
RunState worked_panel(int IACCUR) {
  RunState rs;
  rs.IVARY = 1;
  rs.IACCUR = IACCUR;
  rs.NITEMS = 2;
  rs.MC = 2;
  rs.NTHR = 1;
  rs.NLEV = 2;
  rs.PREV(1) = 0.6;
  rs.PREV(2) = 0.4;
  rs.WGT(1, 1) = 0.6;
  rs.WGT(1, 2) = 0.0;
  rs.WGT(2, 1) = 0.0;
  rs.WGT(2, 2) = 0.4;
  rs.PROB(2, 1, 1) = 0.2;
  rs.PROB(2, 1, 2) = 0.9;
  rs.PROB(1, 1, 1) = 0.8;
  rs.PROB(1, 1, 2) = 0.1;
  rs.NCOMB(1) = 1;
  rs.NCOMB(2) = 2;
  rs.NCOMB(3) = 1;
  return rs;
}

// The five index fields of a row whose Se field starts in column `se`
// (eight columns each, the last `pc_width`), read back as numbers.
std::vector<double> parse_indices(const std::string& row, int se, int pc_width) {
  std::vector<double> v;
  for (int k = 0; k < 5; ++k) {
    const int first = se + 8 * k;
    const int width = k < 4 ? 8 : pc_width;
    v.push_back(std::stod(cols(row, first, first + width - 1)));
  }
  return v;
}

// The printed indices, to two decimals, against the hand-worked values.
void expect_hundredths(const std::string& row, int se, int pc_width,
                       const std::vector<double>& want) {
  SCOPED_TRACE(row);
  const std::vector<double> got = parse_indices(row, se, pc_width);
  for (std::size_t k = 0; k < 5; ++k) {
    EXPECT_EQ(std::lround(got[k] * 100.0), std::lround(want[k] * 100.0)) << "index " << k + 1;
  }
}

// Decision rules "at least r positive of 2" and unanimous panels of 1 and 2,
// worked by hand: F(k,1) = 0.384, 0.192, 0.024 and F(k,2) = 0.004, 0.072,
// 0.324 for k = 0, 1, 2.
TEST(ReportAccuracy, WorkedPanelToTwoDecimals) {
  RunState rs = worked_panel(-999);
  const std::vector<std::string> ls = accuracy_lines(rs);
  const int dec = find_line(ls, kDecisionHeading);
  const int una = find_line(ls, kUnanimousHeading);
  ASSERT_GT(dec, 0);
  ASSERT_GT(una, dec);
  // Decision rows follow the five heading lines after the panel-size line.
  const auto row = [&](int at) { return ls[static_cast<std::size_t>(at)]; };
  const std::vector<double> s1 = {0.90, 0.80, 0.75, 0.92, 0.84};
  const std::vector<double> s2 = {0.81, 0.96, 0.93, 0.88, 0.90};
  expect_hundredths(row(dec + 8), 16, 8, {1.0, 0.0, 0.40, 0.0, 0.40});
  expect_hundredths(row(dec + 9), 16, 8, {0.99, 0.64, 0.65, 0.99, 0.78});
  expect_hundredths(row(dec + 10), 16, 8, s2);
  expect_hundredths(row(dec + 11), 16, 8, {0.0, 1.0, 0.0, 0.60, 0.60});
  expect_hundredths(row(una + 6), 16, 9, s1);
  expect_hundredths(row(una + 7), 16, 9, s2);
  EXPECT_EQ(static_cast<int>(ls.size()), una + 8);
  // Part a for the shared rating function at cut 2 is the panel of one.
  const int dashes = find_line(
      ls, "   -----  --------------------   -----   -----   -----   -----   -------       ");
  ASSERT_GT(dashes, 0);
  expect_hundredths(row(dashes + 1), 31, 9, s1);
  EXPECT_EQ(row(dashes + 1).substr(30), row(una + 6).substr(15));
}

// The decision-rule and unanimous-panel tables line by line. In the last
// rule TP = PREV(2) - FN comes out as a tiny negative residue of 0; its
// sensitivity prints as 0.000 without a sign.
TEST(ReportAccuracy, WorkedPanelTablesLineByLine) {
  RunState rs = worked_panel(-999);
  const std::vector<std::string> ls = accuracy_lines(rs);
  const int dec = find_line(ls, kDecisionHeading);
  ASSERT_EQ(dec, 16);
  const std::vector<std::string> tail(ls.begin() + dec - 2, ls.end());
  expect_lines(tail, {"",
                      "",
                      kDecisionHeading,
                      "      ratings to classify a case positive, given a panel of size  2",
                      "",
                      "      Required                                            ",
                      "      number of                                             ROC ",
                      "      positive                                    percent   curve",
                      "      ratings       Se      Sp     Pv+     Pv-    correct   area",
                      "      ---------   -----   -----   -----   -----   -------   -----",
                      "         0        1.000   0.000   0.400   0.000   0.400",
                      "         1        0.990   0.640   0.647   0.990   0.780",
                      "         2        0.810   0.960   0.931   0.883   0.900",
                      "         3        0.000   1.000   0.000   0.600   0.600",
                      "",
                      "",
                      kUnanimousHeading,
                      "",
                      std::string(60, ' ') + "ROC  ",
                      "      Panel                                       percent   curve",
                      "      size          Se      Sp     Pv+     Pv-    correct   area ",
                      "      -----       -----   -----   -----   -----   -------   -----",
                      "         1        0.900   0.800   0.750   0.923    0.840",
                      "         2        0.810   0.960   0.931   0.883    0.900"});
}

// Raters that are never wrong: p = 0 at the negative level and 1 at the
// positive one. The powers 0^0 and 1^0 are 1, so F(0,1) = 0.6 and F(2,2) =
// 0.4 and every other F is 0; every rule up to N is then perfect.
TEST(ReportAccuracy, ProbabilitiesOfExactlyZeroAndOne) {
  RunState rs = worked_panel(-999);
  rs.PROB(2, 1, 1) = 0.0;
  rs.PROB(1, 1, 1) = 1.0;
  rs.PROB(2, 1, 2) = 1.0;
  rs.PROB(1, 1, 2) = 0.0;
  const std::vector<std::string> ls = accuracy_lines(rs);
  const int dec = find_line(ls, kDecisionHeading);
  const int una = find_line(ls, kUnanimousHeading);
  ASSERT_GT(dec, 0);
  ASSERT_GT(una, dec);
  const auto at = [&](int i) { return ls[static_cast<std::size_t>(i)]; };
  EXPECT_EQ(at(13), "    all                          1.000   1.000   1.000   1.000    1.000");
  EXPECT_EQ(at(dec + 8), "         0        1.000   0.000   0.400   0.000   0.400");
  EXPECT_EQ(at(dec + 9), "         1        1.000   1.000   1.000   1.000   1.000");
  EXPECT_EQ(at(dec + 10), "         2        1.000   1.000   1.000   1.000   1.000");
  EXPECT_EQ(at(dec + 11), "         3        0.000   1.000   0.000   0.600   0.600");
  EXPECT_EQ(at(una + 6), "         1        1.000   1.000   1.000   1.000    1.000");
  EXPECT_EQ(at(una + 7), "         2        1.000   1.000   1.000   1.000    1.000");
}

// Two items, two levels, three latent levels (the EME fixture of the whole
// report): numbered rows, then the mean row.
RunState two_items() {
  RunState rs;
  rs.IACCUR = 5;
  rs.NITEMS = 2;
  rs.MC = 2;
  rs.NTHR = 2;
  rs.NLEV = 3;
  rs.PREV(1) = 0.55;
  rs.PREV(2) = 0.45;
  const double w1[] = {0.3, 0.2, 0.05};
  const double w2[] = {0.05, 0.15, 0.25};
  const double p[2][3] = {{0.1, 0.5, 0.9}, {0.2, 0.4, 0.8}};
  for (int l = 1; l <= 3; ++l) {
    rs.WGT(1, l) = w1[l - 1];
    rs.WGT(2, l) = w2[l - 1];
    for (int i = 1; i <= 2; ++i) {
      rs.PROB(2, i, l) = p[i - 1][l - 1];
      rs.PROB(1, i, l) = 1.0 - p[i - 1][l - 1];
    }
  }
  return rs;
}

// Every kind of row of part a puts Se in columns 31..38 and PC in 63..71.
TEST(ReportAccuracy, PartAColumnsOfEveryKindOfRow) {
  RunState rs = two_items();
  std::vector<std::string> ls = accuracy_lines(rs);
  ASSERT_EQ(ls.size(), 17u);
  const struct {
    std::size_t line;
    const char* label;
    const char* Se;
    const char* PC;
  } rows[] = {
      {13, "     1                        ", "   0.678", "    0.680"},
      {14, "     2                        ", "   0.600", "    0.640"},
      {16, "   mean                       ", "   0.639", "    0.660"},
  };
  EXPECT_EQ(ls[15], "");
  for (const auto& r : rows) {
    SCOPED_TRACE(r.label);
    const std::string& row = ls[r.line];
    EXPECT_EQ(cols(row, 1, 30), r.label);
    EXPECT_EQ(cols(row, 31, 38), r.Se);
    EXPECT_EQ(cols(row, 63, 71), r.PC);
    EXPECT_EQ(row.size(), 71u);
  }
  EXPECT_EQ(ls[13], "     1                           0.678   0.682   0.635   0.721    0.680");
  EXPECT_EQ(ls[16], "   mean                          0.639   0.677   0.618   0.697    0.660");

  // One item: the single row is labelled "all" and has no mean row.
  rs.NITEMS = 1;
  rs.NTHR = 1;
  ls = accuracy_lines(rs);
  ASSERT_EQ(ls.size(), 14u);
  EXPECT_EQ(ls[13], "    all                          0.678   0.682   0.635   0.721    0.680");
}

// The mean row adds the items' indices and divides the sum by NITEMS once.
// With sensitivities 0.03125, 0.40625 and 0.125 the mean is exactly 0.1875,
// a tie that prints 0.188; adding the thirds one by one would give a value
// just below it and print 0.187.
TEST(ReportAccuracy, MeanRowDividesTheSumOnce) {
  RunState rs;
  rs.IACCUR = 1;
  rs.NITEMS = 3;
  rs.MC = 2;
  rs.NTHR = 3;
  rs.NLEV = 1;
  rs.PREV(1) = 0.5;
  rs.PREV(2) = 0.5;
  rs.WGT(1, 1) = 0.5;
  rs.WGT(2, 1) = 0.5;
  const double p[] = {0.03125, 0.40625, 0.125};
  for (int i = 1; i <= 3; ++i) {
    rs.PROB(2, i, 1) = p[i - 1];
    rs.PROB(1, i, 1) = 1.0 - p[i - 1];
  }
  const std::vector<std::string> ls = accuracy_lines(rs);
  ASSERT_EQ(ls.size(), 18u);
  EXPECT_EQ(cols(ls[13], 31, 38), "   0.031");
  EXPECT_EQ(cols(ls[14], 31, 38), "   0.406");
  EXPECT_EQ(cols(ls[15], 31, 38), "   0.125");
  EXPECT_EQ(cols(ls[17], 1, 38), "   mean                          0.188");
}

// Four levels: three blocks, cut by cut, each with its lists of positive
// and negative levels. With both distributions at one latent level of
// weight 0.5, Se is the probability of the positive levels and Sp that of
// the negative ones, and the other indices are 0.5.
TEST(ReportAccuracy, FourLevelsGiveThreeBlocks) {
  RunState rs;
  rs.IACCUR = 1;
  rs.NITEMS = 1;
  rs.MC = 4;
  rs.NTHR = 1;
  rs.NLEV = 1;
  rs.PREV(1) = 0.5;
  rs.PREV(2) = 0.5;
  rs.WGT(1, 1) = 0.5;
  rs.WGT(2, 1) = 0.5;
  rs.PROB(1, 1, 1) = 0.125;
  rs.PROB(2, 1, 1) = 0.25;
  rs.PROB(3, 1, 1) = 0.375;
  rs.PROB(4, 1, 1) = 0.25;
  const std::string blank77(77, ' ');
  const std::string item = "   Item/ " + std::string(56, ' ') + "percent       ";
  const std::string rater =
      "   rater     Name                  Se      Sp      Pv+     Pv-   correct       ";
  const std::string dashes =
      "   -----  --------------------   -----   -----   -----   -----   -------       ";
  expect_lines(accuracy_lines(rs),
               {"",
                "",
                "5. RATING ACCURACY",
                "",
                "   a.  Accuracy indices",
                "",
                "",
                "   Positive levels:  2  3  4",
                "   Negative levels:  1",
                blank77,
                item,
                rater,
                dashes,
                "    all                          0.875   0.125   0.500   0.500    0.500",
                "",
                "",
                "   Positive levels:  3  4",
                "   Negative levels:  1  2",
                blank77,
                item,
                rater,
                dashes,
                "    all                          0.625   0.375   0.500   0.500    0.500",
                "",
                "",
                "   Positive levels:  4",
                "   Negative levels:  1  2  3",
                blank77,
                item,
                rater,
                dashes,
                "    all                          0.250   0.750   0.500   0.500    0.500"});
}

// Which tables follow part a: the decision rules only for a varying panel
// with IACCUR = -999, the unanimous panels for every varying panel.
TEST(ReportAccuracy, TablesAfterPartAFollowTheDesign) {
  const struct {
    int IVARY, IACCUR;
    bool decision, unanimous;
  } cases[] = {
      {0, 1, false, false}, {0, 5, false, false},  {0, -999, false, false}, {1, 1, false, true},
      {1, 5, false, true},  {1, -999, true, true}, {1, -1, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "IVARY " << c.IVARY << " IACCUR " << c.IACCUR);
    RunState rs = c.IVARY == 1 ? worked_panel(c.IACCUR) : two_items();
    rs.IACCUR = c.IACCUR;
    const std::vector<std::string> ls = accuracy_lines(rs);
    const int dec = find_line(ls, kDecisionHeading);
    const int una = find_line(ls, kUnanimousHeading);
    EXPECT_EQ(dec >= 0, c.decision);
    EXPECT_EQ(una >= 0, c.unanimous);
    if (c.decision) {
      EXPECT_EQ(una, dec + 14);  // N + 2 = 4 rule rows, then two empty lines
    }
    if (!c.unanimous) {
      EXPECT_EQ(ls.size(), 17u);  // part a and its mean row only
    }
  }
}

// A prevalence held at 0 and raters who never rate positive leave Se, the
// positive predictive value and PC undefined: their fields show asterisks,
// not "nan" or "inf", and the section is written to its end.
TEST(ReportAccuracy, UndefinedIndicesPrintAsAsterisks) {
  RunState rs = worked_panel(-999);
  rs.PREV(1) = 1.0;
  rs.PREV(2) = 0.0;
  rs.WGT(1, 2) = 0.4;
  rs.WGT(2, 2) = 0.0;
  rs.PROB(2, 1, 1) = 0.0;
  rs.PROB(1, 1, 1) = 1.0;
  rs.PROB(2, 1, 2) = 0.0;
  rs.PROB(1, 1, 2) = 1.0;
  const std::vector<std::string> ls = accuracy_lines(rs);
  test::expect_no_nan_or_inf(ls);
  // PC = PREV(2) Se + PREV(1) Sp carries the undefined Se along.
  EXPECT_EQ(ls[13], "    all                       ********   1.000********   1.000*********");
  EXPECT_EQ(ls.back(), "         2     ********   1.000********   1.000*********");
}

}  // namespace
}  // namespace rps
