// Section 4 of the report: observed beside expected frequencies, pattern by
// pattern, and the two totals.
#include "report/frequencies.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/report/report_lines.h"

namespace rps {
namespace {

using test::capture;
using test::cols;
using test::expect_lines;

std::vector<std::string> frequency_lines(RunState& rs) {
  return capture(rs, [](RunState& r) { write_frequencies(r); });
}

// An indexed table of three items that lists two of its eight patterns: the
// expected total covers only those two, the observed total is NCASES.
TEST(ReportFrequencies, IndexedTableLineByLine) {
  RunState rs;
  rs.NITEMS = 3;
  rs.MC = 2;
  rs.INDEXD = 1;
  rs.NPAT = 2;
  const int pats[2][3] = {{1, 1, 1}, {2, 2, 2}};
  for (int i = 1; i <= 2; ++i) {
    for (int j = 1; j <= 3; ++j) rs.IPAT(i, j) = pats[i - 1][j - 1];
  }
  rs.OBSF(1) = 30.0;
  rs.OBSF(2) = 20.5;
  rs.EXPF(1) = 18.4404;
  rs.EXPF(2) = 12.4146;
  rs.NCASES = 60.5;
  expect_lines(
      frequency_lines(rs),
      {"", "", "4. OBSERVED/EXPECTED FREQUENCIES ", "", "             Observed       Expected     ",
       "   Cell      frequency      frequency            Rating Pattern    ",
       "   -----     ---------      ---------         -------------------- ",
       "      1      30.00000000     18.44040000            1 1 1",
       "      2      20.50000000     12.41460000            2 2 2", "",
       "   Total observed frequency              60.500",
       "   Total expected frequency              30.855"});
}

// A full table of three two-level items: eight rows in table order, each
// pattern in two-column fields from column 52. Frequencies that fill their
// sixteen columns show a shifted field.
TEST(ReportFrequencies, PatternFieldStartsInColumn52) {
  RunState rs;
  rs.NITEMS = 3;
  rs.MC = 2;
  rs.NPAT = 8;
  double total = 0.0;
  for (int N = 1; N <= 8; ++N) {
    rs.IPAT(N, 1) = 1 + (N - 1) / 4;
    rs.IPAT(N, 2) = 1 + ((N - 1) / 2) % 2;
    rs.IPAT(N, 3) = 1 + (N - 1) % 2;
    rs.OBSF(N) = 1234567.0 + N;
    rs.EXPF(N) = 0.5;
    total += rs.OBSF(N);
  }
  rs.NCASES = total;
  const std::vector<std::string> ls = frequency_lines(rs);
  ASSERT_EQ(ls.size(), 18u);
  const char* patterns[] = {" 1 1 1", " 1 1 2", " 1 2 1", " 1 2 2",
                            " 2 1 1", " 2 1 2", " 2 2 1", " 2 2 2"};
  for (int N = 1; N <= 8; ++N) {
    SCOPED_TRACE(N);
    const std::string& row = ls[static_cast<std::size_t>(6 + N)];
    EXPECT_EQ(cols(row, 1, 8), "      " + std::to_string(N) + " ");
    EXPECT_EQ(cols(row, 9, 24), std::to_string(1234567 + N) + ".00000000");
    EXPECT_EQ(cols(row, 25, 40), "      0.50000000");
    EXPECT_EQ(cols(row, 41, 51), std::string(11, ' '));
    EXPECT_EQ(row.substr(51), patterns[N - 1]);
  }
  EXPECT_EQ(ls[16], "   Total observed frequency         9876572.000");
  EXPECT_EQ(ls[17], "   Total expected frequency               4.000");
}

// A varying panel of four raters: five rows, one per number of positive
// ratings, 0 to 4, from column 52.
TEST(ReportFrequencies, VaryingPanelRowsCountPositiveRatings) {
  RunState rs;
  rs.IVARY = 1;
  rs.NITEMS = 4;
  rs.MC = 2;
  rs.NPAT = 5;
  for (int N = 1; N <= 5; ++N) {
    rs.OBSF(N) = 2.0 * N;
    rs.EXPF(N) = 2.0 * N + 0.125;
  }
  rs.NCASES = 30.0;
  const std::vector<std::string> ls = frequency_lines(rs);
  ASSERT_EQ(ls.size(), 15u);
  EXPECT_EQ(ls[7], "      1       2.00000000      2.12500000            0 positive ratings");
  for (int N = 1; N <= 5; ++N) {
    SCOPED_TRACE(N);
    EXPECT_EQ(ls[static_cast<std::size_t>(6 + N)].substr(51),
              " " + std::to_string(N - 1) + " positive ratings");
  }
  EXPECT_EQ(ls[13], "   Total observed frequency              30.000");
  EXPECT_EQ(ls[14], "   Total expected frequency              30.625");
}

}  // namespace
}  // namespace rps
