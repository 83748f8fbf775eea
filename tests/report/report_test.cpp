// The whole report: the sections in their order under their switches, one
// complete report per design checked line by line, the start-value file
// written at the end, and the ends of a run when the report cannot be written.
#include "report/report.h"

#include <gtest/gtest.h>

#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "run/run_end.h"
#include "tests/report/report_lines.h"
#include "tests/support/test_support.h"

namespace rps {
namespace {

using test::expect_lines;
using test::find_line;
using test::read_file;
using test::split_crlf;
using test::TempDir;

// The run title as the control-file reader stores it: 72 characters.
std::string title(const std::string& text) { return text + std::string(72 - text.size(), ' '); }

// Runs REPORT with the report in a string; START.RPS goes to `dir`.
std::vector<std::string> report_lines(RunState& rs, int flag, const TempDir& dir) {
  // The stream is local to this helper while rs belongs to the caller, so rs.report holds its
  // address just for the length of the REPORT call. Text and lines are read from out afterwards,
  // once REPORT has returned.
  std::ostringstream out;
  rs.report = &out;
  // REPORT writes START.RPS into rs.dir as its last step, so the directory has to be set before
  // the call. The TempDir must stay alive in the calling test for as long as that test still reads
  // the file.
  rs.dir = dir.path();
  REPORT(rs, flag);
  // Clears the pointer before out goes out of scope; rs lives on in the caller and would otherwise
  // keep the address of a destroyed stream.
  rs.report = nullptr;
  return split_crlf(out.str());
}

// Stores a parameter vector and takes its length as NV, so the count and the values cannot
// disagree. X is counted from 1 and the vector from 0: for ten values, x[0] goes to X(1) and x[9]
// to X(10).
void set_x(RunState& rs, const std::vector<double>& x) {
  rs.NV = static_cast<int>(x.size());
  for (int I = 1; I <= rs.NV; ++I) rs.X(I) = x[static_cast<std::size_t>(I - 1)];
}

// --- Design A: a full table of two raters at three levels -------------------
// Two latent levels carry the weights 0.6 and 0.4; the expected frequencies
// are NCASES times the sum over them of weight times the two raters'
// probabilities, so they add up to the 100 cases.
RunState design_a() {
  // Fields not assigned here keep the values a new RunState starts with. The expected option lines
  // depend on that: no line for a varying panel, an indexed table, the EME restriction or previous
  // start values appears for this design.
  RunState rs;
  rs.TITLE = title("Full table: two raters at three levels");
  rs.NITEMS = 2;
  rs.MC = 3;
  rs.NLEV = 2;
  rs.NDIST = 2;
  rs.IOGIVE = 1;
  rs.IFREQ = 1;
  rs.IACCUR = 1;
  // One slope and one set of thresholds per rater. Sections 3b and 3c therefore number their rows
  // 1 and 2 in place of the single "all" row that a shared slope gets in designs C and D.
  rs.NSLOPE = 2;
  rs.NTHR = 2;
  rs.NPAR = 7;
  // Two raters at three levels give 3 * 3 = 9 cells, all of them listed, so NPAT equals NCELL and
  // the Pearson statistic gets nothing for unlisted cells. The degrees of freedom are 9 - 1 - 7 =
  // 1, just enough for the ratio line to be printed.
  rs.NCELL = 9;
  rs.NPAT = 9;
  rs.NCASES = 100.0;
  // X repeats values that are also set by name below, in the order HDIFF, XSD(1), XSD(2), PREV(2),
  // the slopes, then the thresholds with the level running fastest. Keep the two in step: the
  // start-value file is expected to hold these ten numbers, while section 3 is expected to show
  // the named ones. NV becomes 10 although NPAR is 7.
  set_x(rs, {0.75, 1.0, 0.8, 0.4, 1.25, 2.0, -0.5, 1.0, 0.25, 1.5});
  // Both tables run with the second rater's level fastest, and each sums to 100, the value of
  // NCASES. The first expected count comes from the level weights and the PROB values below: 100 *
  // (0.6 * 0.5 * 0.6 + 0.4 * 0.1 * 0.2) = 18.8.
  const double O[] = {20, 8, 6, 12, 9, 7, 13, 10, 15};
  const double E[] = {18.8, 8.3, 6.9, 13.6, 7.3, 11.1, 11.6, 7.4, 15.0};
  for (int N = 1; N <= 9; ++N) {
    // Turns the row number into a pattern by integer division and remainder, matching the order of
    // O and E. Row 6 gives 1 + 5 / 3 = 2 and 1 + 5 % 3 = 3, printed as "2 3".
    rs.IPAT(N, 1) = 1 + (N - 1) / 3;
    rs.IPAT(N, 2) = 1 + (N - 1) % 3;
    rs.OBSF(N) = O[N - 1];
    rs.EXPF(N) = E[N - 1];
  }
  // Twice the sum of O ln(O/E) over the nine cells. Section 2 is expected to print this stored
  // figure, so a change to O or E needs a new value here as well as new expected lines.
  rs.GSQ = 3.503401133712161;
  rs.FVAL = rs.GSQ;
  rs.NITER = 137;
  // The two means lie at -HDIFF and +HDIFF, so the printed difference between means is twice
  // HDIFF, here 1.500. HDIFF, XMU(1) and XMU(2) must be changed together.
  rs.HDIFF = 0.75;
  rs.XMU(1) = -0.75;
  rs.XMU(2) = 0.75;
  rs.XSD(1) = 1.0;
  rs.XSD(2) = 0.8;
  rs.PREV(1) = 0.6;
  rs.PREV(2) = 0.4;
  rs.SLOPE(1) = 1.25;
  rs.SLOPE(2) = 2.0;
  rs.THRESH(1, 2) = -0.5;
  rs.THRESH(1, 3) = 1.0;
  rs.THRESH(2, 2) = 0.25;
  rs.THRESH(2, 3) = 1.5;
  rs.THETA(1) = -1.0;
  rs.THETA(2) = 1.0;
  rs.DTHETA = 2.0;
  // WGT is indexed by distribution, then latent level. Each row adds up to its prevalence, 0.48 +
  // 0.12 = 0.6 and 0.12 + 0.28 = 0.4; each column adds up to the weight of a level, again 0.6 and
  // 0.4. Changing one entry breaks the agreement with PREV or with the expected frequencies.
  rs.WGT(1, 1) = 0.48;
  rs.WGT(1, 2) = 0.12;
  rs.WGT(2, 1) = 0.12;
  rs.WGT(2, 2) = 0.28;
  // Each inner row holds one rater's probabilities of the three ratings at one latent level and
  // sums to 1. The arrays are indexed level first, whereas PROB takes rating, rater, level, hence
  // the swapped subscripts in the loop below.
  const double P1[2][3] = {{0.5, 0.3, 0.2}, {0.1, 0.35, 0.55}};
  const double P2[2][3] = {{0.6, 0.25, 0.15}, {0.2, 0.2, 0.6}};
  for (int L = 1; L <= 2; ++L) {
    for (int J = 1; J <= 3; ++J) {
      rs.PROB(J, 1, L) = P1[L - 1][J - 1];
      rs.PROB(J, 2, L) = P2[L - 1][J - 1];
    }
  }
  return rs;
}

// Returns the complete report of design A for one convergence flag. Other tests reuse it for its
// length, and the fixed line indices they use count from 0 in this list, so an added or removed
// line shifts them all.
std::vector<std::string> expected_a(int flag) {
  // Section 3 can be checked by hand. The overall mean is 0.4 * 0.75 - 0.6 * 0.75 = -0.15, the
  // variance within is 0.6 * 1 + 0.4 * 0.64 = 0.856 and between 0.6 * 0.36 + 0.4 * 0.81 = 0.54,
  // together 1.396. Slope 1.25 has error variance 0.64, so its correlation is sqrt(1.396 / 2.036)
  // = 0.828 and its Rho2 sqrt(1 / 1.64) = 0.781.
  std::vector<std::string> ls = {
      "RPSE -- Rater Panel Scaling Estimator",
      "Version 1.0",
      "",
      "",
      "TITLE:  " + title("Full table: two raters at three levels"),
      "",
      "",
      "1. DESIGN INFORMATION",
      "",
      "   Number of items or raters:             2",
      "   Number of response levels:             3",
      "   Number of latent trait levels:         2",
      "   Number of latent distributions:        2",
      "   Number of cases:                     100",
      "   Number of response patterns:           9",
      "",
      "   Options:",
      "",
      "   Full data table input         ",
      "   Normal ogive                  ",
      "   Rating accuracy indices       ",
      "",
      "",
      "2. FIT STATISTICS",
      "",
      "   Likelihood ratio chi-square:           3.50            3.503401",
      "   Pearson chi-square:                    3.39            3.385850",
      "   Number of estimated parameters:        7",
      "   Degrees of freedom:                    1",
      "",
      "   Pearson chi-square / df:               3.39",
      "   Log-likelihood:                     -215.           -214.761767",
      "   AIC:                                 444.            443.523534",
      "   Schwarz index:                       462.            461.759725",
      "",
      "   STEPIT iterations:                   137",
      "   Convergence achieved",
      "",
      "",
      "3. PARAMETER ESTIMATES",
      "",
      "   a. Latent distribution parameters   ",
      "",
      "      Distri-      Preva-               Standard  ",
      "      bibution     lence       Mean     deviation ",
      "      --------    -------    --------   --------- ",
      "         1         0.600      -0.750      1.000",
      "         2         0.400       0.750      0.800",
      "",
      "      Difference between means:    1.500",
      "      Latent trait variance:       1.396",
      "",
      "",
      "   b. Measurement error parameter(s) ",
      "",
      "                          Measure-   Latent ",
      "      Item/     Slope     ment       corre- ",
      "      rater    (alpha)    error      lation      Rho2",
      "      -----    -------    -------    ------     ------                   ",
      "         1      1.250      0.800      0.828      0.781",
      "         2      2.000      0.500      0.921      0.894",
      "",
      "",
      "   c. Threshold parameters     ",
      "",
      "      Item/      Rating                ",
      "      rater      level      Threshold      Label",
      "      -----      ------      --------      -------------------------",
      "         1          2         -0.500",
      "         1          3          1.000",
      "         2          2          0.250",
      "         2          3          1.500",
      "",
      "         1        mean         0.250",
      "         2        mean         0.875",
      "",
      "",
      "4. OBSERVED/EXPECTED FREQUENCIES ",
      "",
      "             Observed       Expected     ",
      "   Cell      frequency      frequency            Rating Pattern    ",
      "   -----     ---------      ---------         -------------------- ",
      "      1      20.00000000     18.80000000            1 1",
      "      2       8.00000000      8.30000000            1 2",
      "      3       6.00000000      6.90000000            1 3",
      "      4      12.00000000     13.60000000            2 1",
      "      5       9.00000000      7.30000000            2 2",
      "      6       7.00000000     11.10000000            2 3",
      "      7      13.00000000     11.60000000            3 1",
      "      8      10.00000000      7.40000000            3 2",
      "      9      15.00000000     15.00000000            3 3",
      "",
      "   Total observed frequency             100.000",
      "   Total expected frequency             100.000",
      "",
      "",
      "5. RATING ACCURACY",
      "",
      "   a.  Accuracy indices",
      "",
      "",
      "   Positive levels:  2  3",
      "   Negative levels:  1",
      std::string(77, ' '),
      "   Item/                                                         percent       ",
      "   rater     Name                  Se      Sp      Pv+     Pv-   correct       ",
      "   -----  --------------------   -----   -----   -----   -----   -------       ",
      "     1                           0.780   0.420   0.473   0.741    0.564",
      "     2                           0.680   0.520   0.486   0.709    0.584",
      "",
      "   mean                          0.730   0.470   0.479   0.725    0.574",
      "",
      "",
      "   Positive levels:  3",
      "   Negative levels:  1  2",
      std::string(77, ' '),
      "   Item/                                                         percent       ",
      "   rater     Name                  Se      Sp      Pv+     Pv-   correct       ",
      "   -----  --------------------   -----   -----   -----   -----   -------       ",
      "     1                           0.445   0.730   0.524   0.664    0.616",
      "     2                           0.465   0.760   0.564   0.681    0.642",
      "",
      "   mean                          0.455   0.745   0.544   0.672    0.629",
  };
  // Index 36 is the last line of section 2, the one place where the two flags give different text.
  // The entry in the list above is overwritten for both flags.
  ls[36] = flag == 1 ? "   Convergence achieved" : "   Convergence not reached";
  return ls;
}

// The accuracy block at the end has one table per cut between levels. For rater 1 at cut 2, Se =
// (0.12 * 0.5 + 0.28 * 0.9) / 0.4 = 0.780 and Sp = (0.48 * 0.5 + 0.12 * 0.1) / 0.6 = 0.420. The
// share correct is 0.312 + 0.252 = 0.564, and the mean row averages the two raters.
TEST(Report, FullTableLineByLine) {
  TempDir dir;
  RunState rs = design_a();
  expect_lines(report_lines(rs, 1, dir), expected_a(1));
}

// At the evaluation limit the report is the same apart from its convergence
// line, and the start-value file is still written.
TEST(Report, EvaluationLimitSaysConvergenceNotReached) {
  TempDir dir;
  RunState rs = design_a();
  expect_lines(report_lines(rs, 0, dir), expected_a(0));
  // One line per element of X, NV lines in all, each right-aligned in 20 columns with ten
  // decimals; a minus sign takes one of the leading blanks. The order is that of the list given to
  // set_x.
  EXPECT_EQ(read_file(dir / "START.RPS"),
            test::lines({"        0.7500000000", "        1.0000000000", "        0.8000000000",
                         "        0.4000000000", "        1.2500000000", "        2.0000000000",
                         "       -0.5000000000", "        1.0000000000", "        0.2500000000",
                         "        1.5000000000"}));
}

// --- Design B: an indexed table listing only the observed patterns -------
// Four of the eight patterns of three raters; the other four are expected
// 22.022 times in all, which the Pearson statistic adds and the expected
// total leaves out. More parameters than free cells: DF is negative.
RunState design_b() {
  // IACCUR is not assigned, and the expected report ends after section 4 with no accuracy line
  // among the options. The test therefore also depends on the initial value of that switch.
  RunState rs;
  rs.TITLE = title("Indexed table of the observed patterns only");
  rs.IPREV = 1;
  rs.INDEXD = 1;
  rs.NITEMS = 3;
  rs.MC = 2;
  rs.NLEV = 2;
  rs.NDIST = 2;
  rs.IOGIVE = 3;
  rs.IFREQ = 1;
  rs.NSLOPE = 3;
  rs.NTHR = 3;
  rs.NPAR = 10;
  // NCELL counts the 2 * 2 * 2 = 8 possible patterns, NPAT the 4 that are listed. The degrees of
  // freedom use the former: 8 - 1 - 10 = -3. Using NPAT there would give -7.
  rs.NCELL = 8;
  rs.NPAT = 4;
  // Same order as in design A: HDIFF, both standard deviations, PREV(2), then three slopes and
  // three thresholds. With two levels each rater has a single threshold, THRESH(i, 2).
  set_x(rs, {1.2, 0.9, 1.1, 0.4, 0.75, 1.5, 3.0, 0.4, -0.3, 1.25});
  // The patterns are spelled out and not computed from N, because an indexed table may list them
  // in any order; the report is expected to keep this order, with "1 2 1" after "2 2 2".
  const int pats[4][3] = {{1, 1, 1}, {2, 2, 2}, {1, 2, 1}, {2, 1, 2}};
  const double O[] = {30.0, 20.5, 6.0, 4.0};
  const double E[] = {18.4404, 12.4146, 2.6136, 5.0094};
  for (int N = 1; N <= 4; ++N) {
    for (int I = 1; I <= 3; ++I) rs.IPAT(N, I) = pats[N - 1][I - 1];
    rs.OBSF(N) = O[N - 1];
    rs.EXPF(N) = E[N - 1];
  }
  // The fractional count 20.5 makes the total 30 + 20.5 + 6 + 4 = 60.5. Section 1 shows it without
  // decimals as 60, section 4 as 60.500.
  rs.NCASES = 60.5;
  // Twice the sum of O ln(O/E) over the listed patterns. The unlisted ones were observed 0 times
  // and add nothing here, unlike in the Pearson statistic.
  rs.GSQ = 57.935023830689104;
  rs.NITER = 412;
  rs.HDIFF = 1.2;
  rs.XMU(1) = -1.2;
  rs.XMU(2) = 1.2;
  rs.XSD(1) = 0.9;
  rs.XSD(2) = 1.1;
  rs.PREV(1) = 0.6;
  rs.PREV(2) = 0.4;
  rs.SLOPE(1) = 0.75;
  rs.SLOPE(2) = 1.5;
  rs.SLOPE(3) = 3.0;
  rs.THRESH(1, 2) = 0.4;
  rs.THRESH(2, 2) = -0.3;
  rs.THRESH(3, 2) = 1.25;
  return rs;
}

TEST(Report, IndexedTableLineByLine) {
  TempDir dir;
  RunState rs = design_b();
  // The listed patterns add about 17.103 to the Pearson statistic and the unlisted ones 60.5 -
  // 38.478 = 22.022, which gives 39.125. With -3 degrees of freedom the ratio line is absent, and
  // the log-likelihood follows the empty line directly. The two-level design also has no block of
  // mean thresholds after section 3c.
  expect_lines(report_lines(rs, 1, dir),
               {
                   "RPSE -- Rater Panel Scaling Estimator",
                   "Version 1.0",
                   "",
                   "",
                   "TITLE:  " + title("Indexed table of the observed patterns only"),
                   "",
                   "",
                   "1. DESIGN INFORMATION",
                   "",
                   "   Number of items or raters:             3",
                   "   Number of response levels:             2",
                   "   Number of latent trait levels:         2",
                   "   Number of latent distributions:        2",
                   "   Number of cases:                      60",
                   "   Number of response patterns:           4",
                   "",
                   "   Options:",
                   "",
                   "   Use previous start values     ",
                   "   Indexed frequency table       ",
                   "   Logistic ogive                ",
                   "",
                   "",
                   "2. FIT STATISTICS",
                   "",
                   "   Likelihood ratio chi-square:          57.94           57.935024",
                   "   Pearson chi-square:                   39.13           39.125255",
                   "   Number of estimated parameters:       10",
                   "   Degrees of freedom:                   -3",
                   "",
                   "   Log-likelihood:                      -97.            -96.927070",
                   "   AIC:                                 214.            213.854139",
                   "   Schwarz index:                       235.            234.880573",
                   "",
                   "   STEPIT iterations:                   412",
                   "   Convergence achieved",
                   "",
                   "",
                   "3. PARAMETER ESTIMATES",
                   "",
                   "   a. Latent distribution parameters   ",
                   "",
                   "      Distri-      Preva-               Standard  ",
                   "      bibution     lence       Mean     deviation ",
                   "      --------    -------    --------   --------- ",
                   "         1         0.600      -1.200      0.900",
                   "         2         0.400       1.200      1.100",
                   "",
                   "      Difference between means:    2.400",
                   "      Latent trait variance:       2.352",
                   "",
                   "",
                   "   b. Measurement error parameter(s) ",
                   "",
                   "                          Measure-   Latent ",
                   "      Item/     Slope     ment       corre- ",
                   "      rater    (alpha)    error      lation      Rho2",
                   "      -----    -------    -------    ------     ------                   ",
                   "         1      0.750      1.333      0.755      0.600",
                   "         2      1.500      0.667      0.917      0.832",
                   "         3      3.000      0.333      0.977      0.949",
                   "",
                   "",
                   "   c. Threshold parameters     ",
                   "",
                   "      Item/      Rating                ",
                   "      rater      level      Threshold      Label",
                   "      -----      ------      --------      -------------------------",
                   "         1          2          0.400",
                   "         2          2         -0.300",
                   "         3          2          1.250",
                   "",
                   "",
                   "4. OBSERVED/EXPECTED FREQUENCIES ",
                   "",
                   "             Observed       Expected     ",
                   "   Cell      frequency      frequency            Rating Pattern    ",
                   "   -----     ---------      ---------         -------------------- ",
                   "      1      30.00000000     18.44040000            1 1 1",
                   "      2      20.50000000     12.41460000            2 2 2",
                   "      3       6.00000000      2.61360000            1 2 1",
                   "      4       4.00000000      5.00940000            2 1 2",
                   "",
                   "   Total observed frequency              60.500",
                   "   Total expected frequency              38.478",
               });
}

// --- Design C: the EME restriction -----------------------------------------
// Two raters share one slope; three latent levels. The control file said one
// distribution, which section 1 prints; section 3 lists two. No frequency
// table (IFREQ = 0), and an accuracy switch of 5, which writes section 5
// without an option line.
RunState design_c() {
  RunState rs;
  rs.TITLE = title("EME: one slope shared by two raters");
  rs.NITEMS = 2;
  rs.MC = 2;
  rs.NLEV = 3;
  // Two distributions are filled in below all the same: both means, standard deviations,
  // prevalences and rows of WGT are set. The estimates and the accuracy indices need them whatever
  // this count says.
  rs.NDIST = 1;
  rs.IOGIVE = 2;
  rs.IEME = 1;
  rs.IFREQ = 0;
  rs.IACCUR = 5;
  // One slope but two thresholds, so the two tables of section 3 differ in their rows: the slope
  // appears once under "all", while the thresholds are numbered 1 and 2.
  rs.NSLOPE = 1;
  rs.NTHR = 2;
  rs.NPAR = 2;
  rs.NCELL = 4;
  rs.NPAT = 4;
  // Seven values, as the shared slope 1.6 takes one place between PREV(2) and the two thresholds.
  // NPAR is 2, so NV and NPAR are independent; the degrees of freedom are 4 - 1 - 2 = 1.
  set_x(rs, {0.5, 1.0, 0.9, 0.45, 1.6, -0.2, 0.3});
  const double O[] = {40, 12, 9, 19};
  // These follow from the weights and probabilities below. The level weights are 0.35, 0.35 and
  // 0.30, so both raters are positive in 80 * (0.35 * 0.1 * 0.2 + 0.35 * 0.5 * 0.4 + 0.30 * 0.9 *
  // 0.8) = 23.44 cases. All four add up to the 80 observed.
  const double E[] = {29.04, 12.56, 14.96, 23.44};
  for (int N = 1; N <= 4; ++N) {
    rs.IPAT(N, 1) = 1 + (N - 1) / 2;
    rs.IPAT(N, 2) = 1 + (N - 1) % 2;
    rs.OBSF(N) = O[N - 1];
    rs.EXPF(N) = E[N - 1];
  }
  rs.NCASES = 80.0;
  rs.GSQ = 7.394782298145898;
  rs.NITER = 58;
  rs.HDIFF = 0.5;
  rs.XMU(1) = -0.5;
  rs.XMU(2) = 0.5;
  rs.XSD(1) = 1.0;
  rs.XSD(2) = 0.9;
  rs.PREV(1) = 0.55;
  rs.PREV(2) = 0.45;
  rs.SLOPE(1) = 1.6;
  rs.THRESH(1, 2) = -0.2;
  rs.THRESH(2, 2) = 0.3;
  // The weights of each distribution over the three levels sum to its prevalence: 0.3 + 0.2 + 0.05
  // = 0.55 and 0.05 + 0.15 + 0.25 = 0.45.
  const double w1[] = {0.3, 0.2, 0.05};
  const double w2[] = {0.05, 0.15, 0.25};
  // Probability of a positive rating, indexed by rater and then level, the reverse of P1 and P2 in
  // design A. The loop stores it under rating 2 and its complement under rating 1, so the two
  // ratings sum to 1 at each level.
  const double p[2][3] = {{0.1, 0.5, 0.9}, {0.2, 0.4, 0.8}};
  for (int L = 1; L <= 3; ++L) {
    rs.WGT(1, L) = w1[L - 1];
    rs.WGT(2, L) = w2[L - 1];
    for (int I = 1; I <= 2; ++I) {
      rs.PROB(2, I, L) = p[I - 1][L - 1];
      rs.PROB(1, I, L) = 1.0 - p[I - 1][L - 1];
    }
  }
  return rs;
}

TEST(Report, EmeRestrictionLineByLine) {
  TempDir dir;
  RunState rs = design_c();
  // The variance line is 0.9145 within plus 0.2475 between, 1.162. In section 5, rater 1 has Se =
  // (0.05 * 0.1 + 0.15 * 0.5 + 0.25 * 0.9) / 0.45 = 0.678 and Sp = (0.3 * 0.9 + 0.2 * 0.5 + 0.05 *
  // 0.1) / 0.55 = 0.682.
  expect_lines(
      report_lines(rs, 1, dir),
      {
          "RPSE -- Rater Panel Scaling Estimator",
          "Version 1.0",
          "",
          "",
          "TITLE:  " + title("EME: one slope shared by two raters"),
          "",
          "",
          "1. DESIGN INFORMATION",
          "",
          "   Number of items or raters:             2",
          "   Number of response levels:             2",
          "   Number of latent trait levels:         3",
          "   Number of latent distributions:        1",
          "   Number of cases:                      80",
          "   Number of response patterns:           4",
          "",
          "   Options:",
          "",
          "   Full data table input         ",
          "   Normal approximation ogive    ",
          "   EME restriction               ",
          "",
          "",
          "2. FIT STATISTICS",
          "",
          "   Likelihood ratio chi-square:           7.39            7.394782",
          "   Pearson chi-square:                    7.38            7.376849",
          "   Number of estimated parameters:        2",
          "   Degrees of freedom:                    1",
          "",
          "   Pearson chi-square / df:               7.38",
          "   Log-likelihood:                     -101.           -101.166102",
          "   AIC:                                 206.            206.332204",
          "   Schwarz index:                       211.            211.096258",
          "",
          "   STEPIT iterations:                    58",
          "   Convergence achieved",
          "",
          "",
          "3. PARAMETER ESTIMATES",
          "",
          "   a. Latent distribution parameters   ",
          "",
          "      Distri-      Preva-               Standard  ",
          "      bibution     lence       Mean     deviation ",
          "      --------    -------    --------   --------- ",
          "         1         0.550      -0.500      1.000",
          "         2         0.450       0.500      0.900",
          "",
          "      Difference between means:    1.000",
          "      Latent trait variance:       1.162",
          "",
          "",
          "   b. Measurement error parameter(s) ",
          "",
          "                          Measure-   Latent ",
          "      Item/     Slope     ment       corre- ",
          "      rater    (alpha)    error      lation      Rho2",
          "      -----    -------    -------    ------     ------                   ",
          "       all      1.600      0.625      0.865      0.848",
          "",
          "",
          "   c. Threshold parameters     ",
          "",
          "      Item/      Rating                ",
          "      rater      level      Threshold      Label",
          "      -----      ------      --------      -------------------------",
          "         1          2         -0.200",
          "         2          2          0.300",
          "",
          "",
          "5. RATING ACCURACY",
          "",
          "   a.  Accuracy indices",
          "",
          "",
          "   Positive levels:  2",
          "   Negative levels:  1",
          std::string(77, ' '),
          "   Item/                                                         percent       ",
          "   rater     Name                  Se      Sp      Pv+     Pv-   correct       ",
          "   -----  --------------------   -----   -----   -----   -----   -------       ",
          "     1                           0.678   0.682   0.635   0.721    0.680",
          "     2                           0.600   0.673   0.600   0.673    0.640",
          "",
          "   mean                          0.639   0.677   0.618   0.697    0.660",
      });
  // The sections work on the same rs. Section 1 has already printed the 1 from the setup when
  // section 3 sets the count to 2, so writing them in another order would change the printed
  // number.
  EXPECT_EQ(rs.NDIST, 2);
}

// --- Design D: a varying panel with the decision-rule table ----------------
// Two raters per case; the worked accuracy case: the negative cases sit at
// the latent level where a rater says positive with probability 0.2, the
// positive ones where it is 0.9. INDEXD = 1 is ignored for a varying panel.
RunState design_d() {
  RunState rs;
  rs.TITLE = title("Varying panel of two raters");
  rs.IVARY = 1;
  rs.INDEXD = 1;
  rs.NITEMS = 2;
  rs.MC = 2;
  rs.NLEV = 2;
  rs.NDIST = 2;
  rs.IOGIVE = 1;
  rs.IFREQ = 1;
  // This value brings out the two decision-rule tables after the accuracy indices, and like the 5
  // of design C it adds no line to the options.
  rs.IACCUR = -999;
  rs.NSLOPE = 1;
  rs.NTHR = 1;
  rs.NPAR = 6;
  // A varying panel is tabulated by the number of positive ratings, so two raters give the three
  // rows 0, 1 and 2. IPAT is left unset, since the rows are labelled by that count. The degrees of
  // freedom are 3 - 1 - 6 = -4, so no ratio line is printed.
  rs.NCELL = 3;
  rs.NPAT = 3;
  set_x(rs, {1.0, 1.0, 1.0, 0.4, 2.0, 0.1});
  const double O[] = {20, 12, 18};
  // Each count is 50 times the sum over the two distributions of prevalence times binomial
  // probability. For one positive rating of two: 50 * 2 * (0.6 * 0.2 * 0.8 + 0.4 * 0.9 * 0.1) =
  // 13.2.
  const double E[] = {19.4, 13.2, 17.4};
  for (int N = 1; N <= 3; ++N) {
    rs.OBSF(N) = O[N - 1];
    rs.EXPF(N) = E[N - 1];
  }
  // Number of ways to get N - 1 positive ratings from two raters: 1, 2, 1. The index is one above
  // the number of positive ratings, as in the frequency table.
  rs.NCOMB(1) = 1;
  rs.NCOMB(2) = 2;
  rs.NCOMB(3) = 1;
  rs.NCASES = 50.0;
  rs.GSQ = 0.1513798444090828;
  rs.NITER = 77;
  rs.HDIFF = 1.0;
  rs.XMU(1) = -1.0;
  rs.XMU(2) = 1.0;
  rs.XSD(1) = 1.0;
  rs.XSD(2) = 1.0;
  rs.PREV(1) = 0.6;
  rs.PREV(2) = 0.4;
  rs.SLOPE(1) = 2.0;
  rs.THRESH(1, 2) = 0.1;
  // Each distribution has its whole prevalence at one latent level. The two cross weights are not
  // assigned and have to start at zero: the expected Se of 0.900 and Sp of 0.800 are exactly the
  // probabilities at levels 2 and 1.
  rs.WGT(1, 1) = 0.6;
  rs.WGT(2, 2) = 0.4;
  // Raters are interchangeable in a varying panel, so probabilities are given for rater index 1
  // alone, and the report is expected to show one "all" row in each table that otherwise lists
  // raters.
  rs.PROB(2, 1, 1) = 0.2;
  rs.PROB(1, 1, 1) = 0.8;
  rs.PROB(2, 1, 2) = 0.9;
  rs.PROB(1, 1, 2) = 0.1;
  return rs;
}

TEST(Report, VaryingPanelLineByLine) {
  TempDir dir;
  RunState rs = design_d();
  // Requiring one positive rating of two gives Se = 1 - 0.1 * 0.1 = 0.990 and Sp = 0.8 * 0.8 =
  // 0.640, so 0.4 * 0.99 + 0.6 * 0.64 = 0.780 are correct. The rules 0 and 3 are the extremes,
  // calling every case or no case positive; the predictive value without any such case prints as
  // 0.000. Requiring both ratings is the same rule as a unanimous panel of two, so those rows
  // agree.
  expect_lines(
      report_lines(rs, 1, dir),
      {
          "RPSE -- Rater Panel Scaling Estimator",
          "Version 1.0",
          "",
          "",
          "TITLE:  " + title("Varying panel of two raters"),
          "",
          "",
          "1. DESIGN INFORMATION",
          "",
          "   Number of items or raters:             2",
          "   Number of response levels:             2",
          "   Number of latent trait levels:         2",
          "   Number of latent distributions:        2",
          "   Number of cases:                      50",
          "   Number of response patterns:           3",
          "",
          "   Options:",
          "",
          "   Varying panel data            ",
          "   Normal ogive                  ",
          "",
          "",
          "2. FIT STATISTICS",
          "",
          "   Likelihood ratio chi-square:           0.15            0.151380",
          "   Pearson chi-square:                    0.15            0.148337",
          "   Number of estimated parameters:        6",
          "   Degrees of freedom:                   -4",
          "",
          "   Log-likelihood:                      -54.            -53.916623",
          "   AIC:                                 120.            119.833247",
          "   Schwarz index:                       131.            131.305385",
          "",
          "   STEPIT iterations:                    77",
          "   Convergence achieved",
          "",
          "",
          "3. PARAMETER ESTIMATES",
          "",
          "   a. Latent distribution parameters   ",
          "",
          "      Distri-      Preva-               Standard  ",
          "      bibution     lence       Mean     deviation ",
          "      --------    -------    --------   --------- ",
          "         1         0.600      -1.000      1.000",
          "         2         0.400       1.000      1.000",
          "",
          "      Difference between means:    2.000",
          "      Latent trait variance:       1.960",
          "",
          "",
          "   b. Measurement error parameter(s) ",
          "",
          "                          Measure-   Latent ",
          "      Item/     Slope     ment       corre- ",
          "      rater    (alpha)    error      lation      Rho2",
          "      -----    -------    -------    ------     ------                   ",
          "       all      2.000      0.500      0.942      0.894",
          "",
          "",
          "   c. Threshold parameters     ",
          "",
          "      Item/      Rating                ",
          "      rater      level      Threshold      Label",
          "      -----      ------      --------      -------------------------",
          "       all         2          0.100",
          "",
          "",
          "4. OBSERVED/EXPECTED FREQUENCIES ",
          "",
          "             Observed       Expected     ",
          "   Cell      frequency      frequency            Rating Pattern    ",
          "   -----     ---------      ---------         -------------------- ",
          "      1      20.00000000     19.40000000            0 positive ratings",
          "      2      12.00000000     13.20000000            1 positive ratings",
          "      3      18.00000000     17.40000000            2 positive ratings",
          "",
          "   Total observed frequency              50.000",
          "   Total expected frequency              50.000",
          "",
          "",
          "5. RATING ACCURACY",
          "",
          "   a.  Accuracy indices",
          "",
          "",
          "   Positive levels:  2",
          "   Negative levels:  1",
          std::string(77, ' '),
          "   Item/                                                         percent       ",
          "   rater     Name                  Se      Sp      Pv+     Pv-   correct       ",
          "   -----  --------------------   -----   -----   -----   -----   -------       ",
          "    all                          0.900   0.800   0.750   0.923    0.840",
          "",
          "",
          "   b. Accuracy of decision rules that require various numbers of positive",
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
          "   b. Accuracy of unanimous positive ratings given panels of various sizes",
          "",
          std::string(60, ' ') + "ROC  ",
          "      Panel                                       percent   curve",
          "      size          Se      Sp     Pv+     Pv-    correct   area ",
          "      -----       -----   -----   -----   -----   -------   -----",
          "         1        0.900   0.800   0.750   0.923    0.840",
          "         2        0.810   0.960   0.931   0.883    0.900",
      });
}

// --- Which sections are written ---------------------------------------------

TEST(Report, SectionsFollowTheSwitches) {
  // Only the value 1 turns on the frequency section in these rows; 2 and -1 leave it out. For the
  // accuracy section each nonzero value tried, 1, 5 and -999, writes it, and 0 does not.
  const struct {
    int IFREQ, IACCUR;
    bool frequencies, accuracy;
  } cases[] = {
      {1, 1, true, true},  {1, 0, true, false},   {0, 1, false, true},
      {2, 5, false, true}, {-1, 0, false, false}, {1, -999, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "IFREQ " << c.IFREQ << " IACCUR " << c.IACCUR);
    // Each case gets its own directory and a fresh design, because REPORT writes a file and
    // changes the state it is given.
    TempDir dir;
    RunState rs = design_a();
    rs.IFREQ = c.IFREQ;
    rs.IACCUR = c.IACCUR;
    const std::vector<std::string> ls = report_lines(rs, 1, dir);
    // find_line returns -1 for a heading that does not occur, so "index >= 0" below means that the
    // section was written. The heading of section 4 must keep its trailing blank to match.
    const int s3 = find_line(ls, "3. PARAMETER ESTIMATES");
    const int s4 = find_line(ls, "4. OBSERVED/EXPECTED FREQUENCIES ");
    const int s5 = find_line(ls, "5. RATING ACCURACY");
    // The positions below are computed from s3, so a missing section 3 has to stop the test here.
    ASSERT_GT(s3, 0);
    EXPECT_EQ(s4 >= 0, c.frequencies);
    EXPECT_EQ(s5 >= 0, c.accuracy);
    // Section 3 of design A has 38 lines and section 4 has 19, each
    // beginning with two empty lines; the report ends with its last section.
    const int after3 = s3 - 2 + 38;
    if (c.frequencies) {
      // after3 is the index of the first line past section 3; adding 2 skips the empty lines
      // before the next heading. For design A, s3 is 39, so after3 is 75 and the next heading
      // stands at 77.
      EXPECT_EQ(s4, after3 + 2);
    } else if (c.accuracy) {
      EXPECT_EQ(s5, after3 + 2);
    } else {
      EXPECT_EQ(static_cast<int>(ls.size()), after3);
    }
    if (c.frequencies && c.accuracy) {
      // Both headings follow two empty lines, so the distance between them is the full length of
      // section 4: 2 empty lines, 5 of heading, 9 rows and 3 for the totals.
      EXPECT_EQ(s5, s4 + 19);
    }
    if (c.frequencies && !c.accuracy) {
      EXPECT_EQ(static_cast<int>(ls.size()), s4 - 2 + 19);
    }
  }
}

// --- Values without a defined result ------------------------------------------
// A listed pattern observed but expected 0 times, a slope held at 0 and a
// prevalence held at 0: the undefined quotients print as asterisks, never as
// "nan" or "inf", and every section is still written.
TEST(Report, UndefinedValuesPrintAsAsterisksAndTheReportGoesOn) {
  TempDir dir;
  RunState rs = design_a();
  // Cell 3 was observed 6 times, so a zero expectation makes both its Pearson term, a division by
  // 0, and its log-likelihood term, a logarithm of 0, undefined.
  rs.EXPF(3) = 0.0;
  rs.SLOPE(2) = 0.0;
  // With the second prevalence at 0 there are no positive cases, and Se, which divides by that
  // prevalence, has no value. The two prevalences still add up to 1.
  rs.PREV(1) = 1.0;
  rs.PREV(2) = 0.0;
  const std::vector<std::string> ls = report_lines(rs, 1, dir);
  test::expect_no_nan_or_inf(ls);
  // Undefined values replace fields and must not add or drop lines. This check comes before the
  // fixed indices below, which would otherwise name the wrong lines or run past the end.
  ASSERT_EQ(ls.size(), expected_a(1).size());
  EXPECT_EQ(ls[26], "   Pearson chi-square:               *****************************");
  EXPECT_EQ(ls[31], "   Log-likelihood:                   *****************************");
  EXPECT_EQ(ls[60], "         2      0.000***********      0.000      0.000");
  // Columns 31 to 38 are the eight-column Se field, filled entirely with asterisks; in the normal
  // report the same field holds "   0.780".
  EXPECT_EQ(ls[107].substr(30, 8), "********");  // Se of item 1 at cut 2
  EXPECT_EQ(ls.back().substr(0, 7), "   mean");
  // The start values are written after the report all the same.
  EXPECT_EQ(split_crlf(read_file(dir / "START.RPS")).size(), 10u);
}

// --- A report that cannot be written -------------------------------------------

// A stream buffer that takes `limit` characters and refuses the rest, and
// that can fail its flush.
class FailingBuffer : public std::streambuf {
 public:
  // A limit of 0 refuses the very first character, and std::string::npos in effect none. The two
  // failures are independent, so a test can have the write succeed and just the flush fail.
  FailingBuffer(std::size_t limit, bool fail_flush) : limit_(limit), fail_flush_(fail_flush) {}
  const std::string& text() const { return text_; }

 protected:
  // The class never sets up a put area, so the stream has no buffer space to fill and every
  // character arrives here one at a time. That makes the limit exact to the character.
  int_type overflow(int_type c) override {
    // A call with end-of-file carries no character to store; the standard interface wants some
    // other value returned to report success.
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    // Returning end-of-file tells the ostream that the character was not taken. The stream then
    // sets badbit, which later formatted and unformatted output checks before writing.
    if (text_.size() >= limit_) return traits_type::eof();
    text_.push_back(traits_type::to_char_type(c));
    return c;
  }
  // std::ostream::flush calls this through pubsync, and a result of -1 sets badbit on the stream.
  // The characters stored so far are not touched.
  int sync() override { return fail_flush_ ? -1 : 0; }

 private:
  std::string text_;
  std::size_t limit_;
  bool fail_flush_;
};

// The whole text design A writes when nothing fails.
std::string full_text_a() {
  // Returns the raw text with its line ends, not split lines, because the failure tests compare by
  // character position. It uses its own temporary directory, so its START.RPS cannot be mistaken
  // for one left by the run under test.
  TempDir dir;
  RunState rs = design_a();
  std::ostringstream out;
  rs.report = &out;
  rs.dir = dir.path();
  REPORT(rs, 1);
  return out.str();
}

// A write that fails part way ends the run with the input/output error of
// OUTPUT.RPS; what was written before the failure stays, and the start-value
// file is not written.
TEST(Report, FailedWriteEndsTheRunWithAnInputOutputError) {
  const std::string full = full_text_a();
  // The limits cover a failure on the first character, one part way, and one on the very last
  // character. The braces give all three the type std::size_t, which the initializer list needs to
  // deduce a single element type.
  for (std::size_t limit : {std::size_t{0}, std::size_t{500}, full.size() - 1}) {
    SCOPED_TRACE(limit);
    TempDir dir;
    RunState rs = design_a();
    FailingBuffer buffer(limit, false);
    std::ostream out(&buffer);
    rs.report = &out;
    rs.dir = dir.path();
    try {
      REPORT(rs, 1);
      // Reached only if REPORT returns normally. Without it, a run that ignored the failed write
      // would skip the checks in the handler.
      ADD_FAILURE() << "REPORT did not end the run";
    } catch (const RunEnd& end) {
      // The same kind, InputError, stands for failures on output; the file name is what tells
      // which file was concerned.
      EXPECT_EQ(end.kind, EndKind::InputError);
      EXPECT_EQ(end.file, "OUTPUT.RPS");
    }
    // The stored text must be an exact prefix of the full report: nothing before the limit is
    // lost, and nothing is added after the first refusal.
    EXPECT_EQ(buffer.text(), full.substr(0, limit));
    EXPECT_FALSE(std::filesystem::exists(dir / "START.RPS"));
  }
}

// Every line went into the buffer, but flushing it fails: the report ends the
// run the same way, before the start-value file is written.
TEST(Report, FailedFlushEndsTheRunWithAnInputOutputError) {
  TempDir dir;
  RunState rs = design_a();
  // With no effective limit each character is accepted, and the flush is the one step that can
  // fail. The stream state therefore has to be checked after flushing, not just after the last
  // line.
  FailingBuffer buffer(std::string::npos, true);
  std::ostream out(&buffer);
  rs.report = &out;
  rs.dir = dir.path();
  try {
    REPORT(rs, 1);
    ADD_FAILURE() << "REPORT did not end the run";
  } catch (const RunEnd& end) {
    EXPECT_EQ(end.kind, EndKind::InputError);
    EXPECT_EQ(end.file, "OUTPUT.RPS");
    EXPECT_EQ(end.message, "the file cannot be written");
  }
  // Compares with a complete run to show that the error came after the last character and did not
  // cut the report short.
  EXPECT_EQ(buffer.text(), full_text_a());
  EXPECT_FALSE(std::filesystem::exists(dir / "START.RPS"));
}

}  // namespace
}  // namespace rps
