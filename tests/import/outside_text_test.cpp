// Names, labels and values of the user's table on their way to the import's
// summary, its errors and --classify: shown escaped, on short lines, while
// RATERS.json keeps them exactly.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "run/run_end.h"
#include "tests/support/shown_checks.h"
#include "tests/support/test_support.h"

namespace rps {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::run_rpse;
using test::shown_text_problem;
using test::TempDir;
using test::write_file;

// Puts control characters, a direction override, bytes that are not UTF-8 and very long strings
// into headers, ratings, options and RATERS.json, then checks what the program prints. The tests
// write their CSV files, run the program in a TempDir and hand its output to shown_text_problem(),
// which must find nothing. In the expected texts \\x1b is the four printed characters, while \x1b
// in the input is the raw byte. The classify test needs its import to succeed first, since its
// cases reuse or replace the RATERS.json written there.
const std::string kEsc = "\x1b[2J";            // clears the screen
const std::string kReverse = "\xE2\x80\xAE";   // U+202E RIGHT-TO-LEFT OVERRIDE
const std::string kEllipsis = "\xE2\x80\xA6";  // U+2026

// Rows of two raters in levels 1 and 2, written as `low` and `high`.
std::string table(const std::string& header, const std::string& low = "1",
                  const std::string& high = "2") {
  std::string t = header + "\n";
  // Gives three low-low rows, three high-high rows and one of each mixed kind, so both columns
  // take both levels. `high` first appears in the second row, lh, in the second column: hence the
  // case of a value that is not a number names column B.
  for (const char* row : {"ll", "lh", "hl", "hh", "ll", "hh", "hh", "ll"}) {
    t += (row[0] == 'l' ? low : high) + "," + (row[1] == 'l' ? low : high) + "\n";
  }
  return t;
}

TEST(ImportText, TheSummaryShowsNamesEscapedAndRatersJsonKeepsThem) {
  TempDir dir;
  const std::string a = "Ames" + kEsc, b = "Bo" + kReverse + "dniL";
  write_file(dir / "t.csv", table("\"" + a + "\",\"" + b + "\""));
  const auto r = run_rpse(dir.path(), {"import", "t.csv"});
  ASSERT_EQ(r.status, kExitConverged) << r.out << r.err;
  EXPECT_EQ(shown_text_problem(r.err), "") << r.err;
  EXPECT_NE(r.err.find("2 raters (Ames\\x1b[2J, Bo\\u202edniL)"), std::string::npos) << r.err;
  // The control file's comments hold no control character either.
  EXPECT_EQ(shown_text_problem(read_file(dir / "INPUT.RPS")), "");
  // RATERS.json is read by programs: the names exactly as the header has
  // them, so that --classify matches the header again.
  const auto j = nlohmann::json::parse(read_file(dir / "RATERS.json"));
  EXPECT_EQ(j["raters"], (std::vector<std::string>{a, b}));
  // The header must match the stored names, so escaped names in RATERS.json would stop this run.
  // Any status but kExitError passes: a converged fit is not asked for.
  const auto c = run_rpse(dir.path(), {"--quiet", "--classify", "t.csv", "out.csv"});
  EXPECT_NE(c.status, kExitError) << c.out << c.err;
  EXPECT_TRUE(fs::exists(dir / "out.csv"));
}

TEST(ImportText, ErrorsQuoteTheUsersTextEscapedAndShort) {
  const std::string label(100000, 'L');
  std::string many = "R1,R2\n";  // 5,000 levels
  // The first column takes 0 to 4999, and the constant 1 of the second is already among them, so
  // the levels are 5000 and not 5001.
  for (int k = 0; k < 5000; ++k) many += std::to_string(k) + ",1\n";
  struct Case {
    const char* name;
    std::string csv;
    std::vector<std::string> args;
    std::vector<std::string> said;  // in the error line
  };
  // The 60 KB case shows where a quotation is cut: 60000 bytes less the 59840 reported leave 160
  // in view. Its argument has 2 * 60000 + 1 = 120001 bytes, below the 131072 of 128 KiB.
  const Case cases[] = {
      {"a label with a line break",
       table("A,B", "x", "y"),
       {"--levels", "x\ny,x\ny"},
       {"--levels: the label \"x\\x0ay\" is given twice"}},
      {"a rating that is no label",
       table("A,B", "absent", "pres" + kEsc),
       {"--levels", "absent," + label},
       {"\"pres\\x1b[2J\" is not one of the levels (absent, LLL", " more bytes)"}},
      // An argument holds at most 128 KiB.
      {"a label of 60 KB twice",
       table("A,B"),
       {"--levels", label.substr(0, 60000) + "," + label.substr(0, 60000)},
       {"\" (59840 more bytes) is given twice"}},
      {"a column that is not there",
       table("A,B"),
       {"--columns", "A," + kEsc + label},
       {"no column is named \"\\x1b[2J", " more bytes)"}},
      {"a value that is not a number",
       table("A,B" + kReverse, "1", "tw" + kEsc),
       {},
       {"column \"B\\u202e\": \"tw\\x1b[2J\" is not a number"}},
      {"5,000 levels", many, {}, {"the ratings take 5000 levels (0, 1, 2, ", " more), more than"}},
      {"a header of names in Latin-1", table("caf\xE9,caf\xE9"), {}, {"\"caf\\xe9\""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_file(dir / "t.csv", c.csv);
    std::vector<std::string> args = {"import", "t.csv"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto r = run_rpse(dir.path(), args);
    EXPECT_EQ(r.status, kExitError);
    EXPECT_EQ(shown_text_problem(r.out), "");
    EXPECT_EQ(shown_text_problem(r.err), "");
    // A line break let through from a label, as in the first case, would make this two lines.
    // ASSERT leaves the whole test, so later cases do not run after a failure here.
    ASSERT_EQ(test::split_lines(r.out).size(), 1u) << r.out;
    for (const std::string& s : c.said) EXPECT_NE(r.out.find(s), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(dir / "INPUT.RPS"));
  }
}

TEST(ImportText, ClassifyQuotesRatersJsonAndTheHeaderEscapedAndShort) {
  TempDir dir;
  write_file(dir / "t.csv", table("A,B"));
  ASSERT_EQ(run_rpse(dir.path(), {"import", "t.csv"}).status, kExitConverged);
  const std::string raters = read_file(dir / "RATERS.json");
  struct Case {
    const char* name;
    std::string raters_json;  // empty: as the import wrote it
    std::string csv;
    const char* said;
  };
  const Case cases[] = {
      {"a header that is not the imported one", "", table("A" + kEsc + ",B"),
       "column 1 is named \"A\\x1b[2J\", but RATERS.json takes rater 1 \"A\""},
      {"an unclosed string of 900 KB", "{\"format\": \"" + std::string(900000, 'S') + kEsc,
       table("A,B"), " more bytes)"},
      {"a level that is no number",
       raters.substr(0, raters.find("\"levels\"")) + "\"levels\": [\"1\", \"\\u001b[2J" +
           std::string(5000, 'x') + "\"], \"numeric_levels\": true, \"layout\": \"full\"}",
       table("A,B"), "the level \"\\x1b[2Jxxx"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one directory, so the file is written anew each time; otherwise a case that
    // wants the import's own file could read the damaged one of the case before.
    write_file(dir / "RATERS.json", c.raters_json.empty() ? raters : c.raters_json);
    write_file(dir / "in.csv", c.csv);
    const auto r = run_rpse(dir.path(), {"--quiet", "--classify", "in.csv", "out.csv"});
    EXPECT_EQ(r.status, kExitError);
    EXPECT_NE((r.out + r.err).find(c.said), std::string::npos) << r.out.substr(0, 2000);
    EXPECT_EQ(shown_text_problem(r.out), "");
    EXPECT_EQ(shown_text_problem(r.err), "");
    EXPECT_FALSE(fs::exists(dir / "out.csv"));
  }
}

}  // namespace
}  // namespace rps
