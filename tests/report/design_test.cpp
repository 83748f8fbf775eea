// Header and section 1 of the report: the fixed lines, the counts in their
// columns and the option lines under their switches.
#include "report/design.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/fields.h"
#include "tests/report/report_lines.h"

namespace rps {
namespace {

using test::capture;
using test::expect_lines;

std::vector<std::string> design_lines(RunState& rs) {
  return capture(rs, [](RunState& r) { write_design(r); });
}

// A small full-table design.
RunState full_table_state() {
  RunState rs;
  // The text has 24 characters and is padded with blanks to a title of 72; the tests expect those
  // blanks in the output.
  rs.TITLE = "Two raters, three levels" + std::string(72 - 24, ' ');
  rs.NITEMS = 2;
  rs.MC = 3;
  rs.NLEV = 21;
  rs.NDIST = 2;
  rs.NCASES = 123.0;
  rs.NPAT = 9;
  // Ogive 1 selects the "Normal ogive" line. The other option switches keep their initial values,
  // for which the report is expected to show only the full-table line besides it.
  rs.IOGIVE = 1;
  return rs;
}

// Compares the whole section as literal text, including trailing blanks, so it pins the line
// positions that the other tests rely on.
TEST(ReportDesign, HeaderAndSectionOneLineByLine) {
  RunState rs = full_table_state();
  expect_lines(design_lines(rs), {"RPSE -- Rater Panel Scaling Estimator",
                                  "Version 1.0",
                                  "",
                                  "",
                                  "TITLE:  Two raters, three levels" + std::string(48, ' '),
                                  "",
                                  "",
                                  "1. DESIGN INFORMATION",
                                  "",
                                  "   Number of items or raters:             2",
                                  "   Number of response levels:             3",
                                  "   Number of latent trait levels:        21",
                                  "   Number of latent distributions:        2",
                                  "   Number of cases:                     123",
                                  "   Number of response patterns:           9",
                                  "",
                                  "   Options:",
                                  "",
                                  "   Full data table input         ",
                                  "   Normal ogive                  "});
}

// Each label is 37 characters, so each count fills columns 38..43; values
// of six digits show a field that starts one column early or late.
TEST(ReportDesign, CountsStartInColumn38) {
  RunState rs = full_table_state();
  rs.NITEMS = 111111;
  rs.MC = 222222;
  rs.NLEV = 333333;
  rs.NDIST = 444444;
  // The fraction .9 tells truncation from rounding: the field must read 555555, not 555556.
  rs.NCASES = 555555.9;
  rs.NPAT = 666666;
  const std::vector<std::string> ls = design_lines(rs);
  const struct {
    const char* label;
    const char* field;
  } rows[] = {
      {"   Number of items or raters:        ", "111111"},
      {"   Number of response levels:        ", "222222"},
      {"   Number of latent trait levels:    ", "333333"},
      {"   Number of latent distributions:   ", "444444"},
      {"   Number of cases:                  ", "555555"},
      {"   Number of response patterns:      ", "666666"},
  };
  for (std::size_t k = 0; k < std::size(rows); ++k) {
    SCOPED_TRACE(rows[k].label);
    const std::string& line = ls[9 + k];
    EXPECT_EQ(test::cols(line, 1, 37), rows[k].label);
    EXPECT_EQ(test::cols(line, 38, 43), rows[k].field);
    // 37 label columns plus 6 for the count; nothing may follow the number.
    EXPECT_EQ(line.size(), 43u);
  }
}

// NCASES is a real sum of frequencies; the count shows it truncated toward
// zero, and a total too large for the field shows asterisks.
TEST(ReportDesign, NumberOfCasesIsTruncatedTowardZero) {
  // The values sit at the edges of the rule. -3.9 gives -3 where rounding down would give -4, and
  // 999999.99 still fits six digits only because the fraction is dropped before the width is
  // judged. 1.0e300 is beyond the range of every integer type, where a plain conversion would be
  // undefined in C++.
  const struct {
    double NCASES;
    const char* field;
  } cases[] = {
      {12.7, "    12"},      {12.0, "    12"},      {0.4, "     0"},     {-3.9, "    -3"},
      {999999.99, "999999"}, {1234567.0, "******"}, {1.0e300, "******"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.NCASES);
    RunState rs = full_table_state();
    rs.NCASES = c.NCASES;
    EXPECT_EQ(design_lines(rs)[13], std::string("   Number of cases:                  ") + c.field);
  }
}

// NDIST is printed as the control file gave it, even though the model
// always has two distributions.
TEST(ReportDesign, NumberOfDistributionsAsGiven) {
  for (int ndist : {1, 2, 0, -7}) {
    SCOPED_TRACE(ndist);
    RunState rs = full_table_state();
    rs.NDIST = ndist;
    // The expected number comes from fmt_int itself, so this checks the value and its place on the
    // line, not how fmt_int formats.
    EXPECT_EQ(design_lines(rs)[12], "   Number of latent distributions:   " + fmt_int(ndist, 6));
  }
}

// Blanks at both ends must survive. The label ends in two blanks and the title begins with two, so
// four stand after the colon; the full line is 8 + 72 = 80 characters.
TEST(ReportDesign, TitleKeepsAllItsCharacters) {
  RunState rs = full_table_state();
  rs.TITLE = "  leading and trailing blanks" + std::string(72 - 29, ' ');
  const std::string line = design_lines(rs)[4];
  EXPECT_EQ(line, "TITLE:    leading and trailing blanks" + std::string(43, ' '));
  EXPECT_EQ(line.size(), 80u);
}

// The option lines, each under its own switch, in their fixed order. The
// design section ends with them.
TEST(ReportDesign, OptionLinesFollowTheirSwitches) {
  const std::string prev = "   Use previous start values     ";
  const std::string vary = "   Varying panel data            ";
  const std::string indexed = "   Indexed frequency table       ";
  const std::string full = "   Full data table input         ";
  const std::string normal = "   Normal ogive                  ";
  const std::string approx = "   Normal approximation ogive    ";
  const std::string logistic = "   Logistic ogive                ";
  const std::string eme = "   EME restriction               ";
  const std::string accur = "   Rating accuracy indices       ";
  // One data line appears in every case: varying if IVARY is 1, else indexed if INDEXD is 1, else
  // full. With both at 1, only the varying line is listed.
  const struct {
    const char* what;
    int IPREV, IVARY, INDEXD, IOGIVE, IEME, IACCUR;
    std::vector<std::string> options;
  } cases[] = {
      {"all switches off", 0, 0, 0, 0, 0, 0, {full}},
      {"every full-table option on", 1, 0, 0, 1, 1, 1, {prev, full, normal, eme, accur}},
      {"indexed table", 0, 0, 1, 2, 0, 0, {indexed, approx}},
      {"varying panel wins over indexed", 1, 1, 1, 3, 0, 1, {prev, vary, logistic, accur}},
      {"accuracy other than 1 lists nothing", 0, 1, 0, 1, 0, -999, {vary, normal}},
      {"accuracy 5 lists nothing", 0, 0, 0, 3, 0, 5, {full, logistic}},
      {"ogive outside 1..3 lists nothing", 0, 0, 0, 4, 0, 0, {full}},
      {"ogive 0 lists nothing", 0, 0, 1, 0, 1, 0, {indexed, eme}},
      {"switches other than 1 count as off", 2, 2, 2, 1, 2, 2, {full, normal}},
      {"negative switches", -1, -1, -1, -1, -1, -1, {full}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RunState rs = full_table_state();
    rs.IPREV = c.IPREV;
    rs.IVARY = c.IVARY;
    rs.INDEXD = c.INDEXD;
    rs.IOGIVE = c.IOGIVE;
    rs.IEME = c.IEME;
    rs.IACCUR = c.IACCUR;
    const std::vector<std::string> ls = design_lines(rs);
    // Must stop the test here, because begin() + 18 below is valid only with at least 18 lines.
    ASSERT_GE(ls.size(), 18u);
    ASSERT_EQ(ls[16], "   Options:");
    ASSERT_EQ(ls[17], "");
    // Takes everything up to the end, so an unexpected extra line is compared too.
    expect_lines(std::vector<std::string>(ls.begin() + 18, ls.end()), c.options);
  }
}

}  // namespace
}  // namespace rps
