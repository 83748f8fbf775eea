// Input files written by hand: the readings that the field rules allow but
// that are seldom what the writer meant are named with their line, by
// rpse --check and on standard error of every run, while the files a run
// writes stay as they are.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "run/run_end.h"
#include "tests/support/test_support.h"

namespace rps {
namespace {

using test::read_file;
using test::run_rpse;
using test::split_lines;
using test::TempDir;
using test::write_file;

namespace fs = std::filesystem;

// One change of a file: line n (from 1) set to text, removed, or text put
// before it.
struct Edit {
  enum Kind { Set, Remove, Insert } kind;
  int line;
  std::string text;
};

void edit_file(const fs::path& file, const std::vector<Edit>& edits) {
  std::vector<std::string> ls = split_lines(read_file(file));
  for (const Edit& e : edits) {
    const auto at = ls.begin() + (e.line - 1);
    if (e.kind == Edit::Set) *at = e.text;
    if (e.kind == Edit::Remove) ls.erase(at);
    if (e.kind == Edit::Insert) ls.insert(at, e.text);
  }
  write_file(file, test::lines(ls));
}

// The neurologists' files (two raters, four levels, parameter 2 held, NV =
// 12: start values on lines 25 to 36), as a person writes them: values
// right-aligned in their columns, a remark after each.
TEST(InputCheck, EachTrapIsNamedWithItsLine) {
  struct Case {
    const char* trap;
    std::vector<Edit> control, data;
    int status;                         // of --check
    std::vector<std::string> warnings;  // each must be on the listing
  };
  const Case cases[] = {
      {"held standard deviation written 1",
       {{Edit::Set, 26, "         1 SD of distribution 1 (held)"}},
       {},
       1,  // no point of the 51 latent levels lies within 0.1 of its mean -1: undefined start
       {"INPUT.RPS line 26: start value of parameter 2 (standard deviation of latent distribution "
        "1): \"1\" has no decimal point, so its last two digits are decimals: read as 0.01",
        "INPUT.RPS line 26: parameter 2 (standard deviation of latent distribution 1) is held at "
        "0.01, outside its bounds 0.5 to 5: the search keeps it there"}},
      {"evaluation limit of five digits",
       {{Edit::Set, 2, "20000     MAXFN"}},
       {},
       0,
       {"INPUT.RPS line 2: MAXFN (evaluation limit): \"20000\" runs past column 4, the last of its "
        "field: only columns 1-4 are read, giving 2000"}},
      {"comma for a decimal point",
       {{Edit::Set, 29, "       1,5 slope"}},
       {},
       0,
       {"INPUT.RPS line 29: start value of parameter 5 (slope of item 1): a comma ends a field, so "
        "\"1,5\" reads as 0.01"}},
      {"blank inside a number",
       {{Edit::Set, 30, "     1.0 5 slope"}},
       {},
       0,
       {"INPUT.RPS line 30: start value of parameter 6 (slope of item 2): blanks inside a field "
        "are skipped, so \"1.0 5\" reads as 1.05"}},
      {"a fixed-parameter line missing",
       {{Edit::Remove, 20, ""}},
       {},
       1,
       {"INPUT.RPS line 24: IFIX(10) (held parameter): the field (columns 1-4) is empty and reads "
        "0, but the line holds \"1.0\" from column 8"}},
      {"a blank line too many among the fixed parameters",
       {{Edit::Insert, 20, ""}},
       {},
       1,  // the thresholds of item 1 are shifted into the wrong order
       {"INPUT.RPS line 25: start value of parameter 1 (half the distance between the latent "
        "means): the line is empty and reads 0",
        "INPUT.RPS line 37: \"1.0\" stands after line 36, the last that the design reads: it is "
        "not "
        "read"}},
      {"a full table with a line too many",
       {},
       {{Edit::Insert, 5, "38 5 0 1 33 11 3 0 10 14 5 6 3 7 3 10"}},
       0,
       {"DATA.RPS line 5: 16 numbers stand after the last value that the design reads (16 "
        "values): not read"}},
      {"three latent distributions and an ogive number out of range",
       {{Edit::Set, 8, "   3"}, {Edit::Set, 9, "   0"}},
       {},
       0,
       {"INPUT.RPS line 8: NDIST = 3: the model always has two latent distributions",
        "INPUT.RPS line 9: IOGIVE = 0 selects the logistic ogive, and the report names no ogive"}},
      {"a held value below its bound, a parameter held twice, one that does not exist",
       {{Edit::Set, 26, "       0.2"}, {Edit::Set, 16, "   2"}, {Edit::Set, 17, "  20"}},
       {},
       0,
       {"INPUT.RPS line 26: parameter 2 (standard deviation of latent distribution 1) is held at "
        "0.2, outside its bounds 0.5 to 5: the search keeps it there",
        "INPUT.RPS line 16: parameter 2 is listed as held twice (also on line 15)",
        "INPUT.RPS line 17: IFIX(3) = 20 names no parameter (the design has NV = 12)"}},
      {"a free start value beyond its bound",
       {{Edit::Set, 28, "       1.5 prevalence"}},
       {},
       0,
       {"INPUT.RPS line 28: parameter 4 (prevalence of latent distribution 2) starts at 1.5, "
        "outside its bounds 0.001 to 0.999: the search starts from the nearer bound"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.trap);
    TempDir dir;
    test::copy_example(dir.path(), "neurologists");
    edit_file(dir / "INPUT.RPS", c.control);
    edit_file(dir / "DATA.RPS", c.data);
    const auto r = run_rpse(dir.path(), {"--check"});
    EXPECT_EQ(r.status, c.status) << r.out;
    for (const std::string& w : c.warnings) {
      EXPECT_NE(r.out.find("\r\nwarning: " + w), std::string::npos) << w << "\n" << r.out;
    }
    // Nothing written: the folder holds the two inputs only.
    int files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++files;
    EXPECT_EQ(files, 2);
  }
}

// The other layouts: an indexed cell that goes on to the next line, a
// pattern listed twice, a start-value file of another design.
TEST(InputCheck, IndexedTablesAndStartValueFiles) {
  TempDir dir;
  write_file(dir / "INPUT.RPS", test::two_rater_control("indexed", 1));
  edit_file(dir / "INPUT.RPS", {{Edit::Set, 4, "   1"}});
  write_file(dir / "DATA.RPS", "4\n1 1 40\n1 2\n8\n2 1 7\n1 1 45\n");
  write_file(dir / "START.RPS",
             test::lines({"1", "1", "1", "0.4", "1.5", "1.5", "-0.5", "0.5", "1", "2"}));
  const auto r = run_rpse(dir.path(), {"--check"});
  EXPECT_EQ(r.status, kExitConverged) << r.out;
  for (const char* w : {
           "DATA.RPS line 3: cell 2 goes on to line 4: the line holds fewer values than a cell (a "
           "cell is 2 levels and a frequency)",
           "DATA.RPS: cell 4 lists the same pattern as cell 1",
           "START.RPS line 9: 2 more values stand after the 8 that the design reads",
       }) {
    EXPECT_NE(r.out.find("\r\nwarning: " + std::string(w)), std::string::npos) << w << "\n"
                                                                               << r.out;
  }
  // Start values from START.RPS read without implied decimals: "1" is 1.
  EXPECT_NE(r.out.find("START.RPS line 1: start value of parameter 1: \"1\" read as 1\r\n"),
            std::string::npos)
      << r.out;
}

// --check on the examples, against the listings kept beside this test:
// every line as read, the design and no warning.
TEST(InputCheck, ExamplesListAsStored) {
  for (const char* name : {"neurologists", "neurosis", "pathologists"}) {
    SCOPED_TRACE(name);
    TempDir dir;
    test::copy_example(dir.path(), name);
    const auto r = run_rpse(dir.path(), {"--check"});
    EXPECT_EQ(r.status, kExitConverged);
    EXPECT_EQ(r.out,
              read_file(test::source_path(std::string("tests/command/listings/") + name + ".txt")));
    EXPECT_TRUE(r.err.empty()) << r.err;
  }
}

// --check says what the latent grid of the control file is, and flags a
// grid of fewer than 31 levels in its warnings.
TEST(InputCheck, SaysWhatTheLatentGridIs) {
  struct Case {
    int levels;
    const char* line;
    bool flagged;
  };
  for (const Case& c : {Case{51, "Latent grid: 51 levels over [-10, 10], spacing 0.4", false},
                        Case{31, "Latent grid: 31 levels over [-10, 10], spacing 0.666667", false},
                        Case{30,
                             "Latent grid: 30 levels over [-10, 10], spacing 0.689655 (below 31 "
                             "levels: see the warning)",
                             true},
                        Case{21,
                             "Latent grid: 21 levels over [-10, 10], spacing 1 (below 31 levels: "
                             "see the warning)",
                             true}}) {
    SCOPED_TRACE(c.levels);
    TempDir dir;
    test::copy_example(dir.path(), "pathologists");
    test::set_latent_levels(dir.path(), c.levels);
    const auto r = run_rpse(dir.path(), {"--check"});
    EXPECT_EQ(r.status, kExitConverged) << r.out;
    EXPECT_NE(r.out.find("\r\n" + std::string(c.line) + "\r\n"), std::string::npos) << r.out;
    const std::string warning = "\r\nwarning: INPUT.RPS line 5: NLEV is " +
                                std::to_string(c.levels) + ", fewer than 31 latent levels: ";
    EXPECT_EQ(r.out.find(warning) != std::string::npos, c.flagged) << r.out;
    EXPECT_EQ(r.out.find("No warnings.") != std::string::npos, !c.flagged) << r.out;
  }
}

// A run prints the same warnings on standard error, and its files are
// those of the run without them: the warning changes nothing but the
// screen.
TEST(InputCheck, ARunWarnsOnStandardErrorAndWritesWhatItWould) {
  TempDir warned, plain;
  test::copy_example(warned.path(), "neurologists");
  test::copy_example(plain.path(), "neurologists");
  // "1.0 5" and "1.05" read alike; only the first holds a trap.
  edit_file(warned / "INPUT.RPS", {{Edit::Set, 30, "     1.0 5 slope"}});
  edit_file(plain / "INPUT.RPS", {{Edit::Set, 30, "      1.05 slope"}});
  const auto a = run_rpse(warned.path());
  const auto b = run_rpse(plain.path());
  EXPECT_EQ(a.status, kExitConverged);
  EXPECT_NE(a.err.find("rpse: warning: INPUT.RPS line 30: start value of parameter 6 (slope of "
                       "item 2): blanks inside a field are skipped"),
            std::string::npos)
      << a.err;
  EXPECT_EQ(a.out, b.out);
  for (const char* f : {"OUTPUT.RPS", "START.RPS", "step.out"}) {
    EXPECT_EQ(read_file(warned / f), read_file(plain / f)) << f;
  }
}

// --quiet: no evaluation line, and one summary line on standard error; an
// error still shows on both streams.
TEST(InputCheck, QuietRunPrintsTheSummaryOnly) {
  TempDir dir;
  write_file(dir / "INPUT.RPS", test::two_rater_control("quiet"));
  write_file(dir / "DATA.RPS", test::kTwoRaterData);
  const auto r = run_rpse(dir.path(), {"--quiet"});
  EXPECT_EQ(r.status, kExitConverged);
  EXPECT_TRUE(r.out.empty()) << r.out;
  EXPECT_NE(r.err.find("rpse: the search converged after "), std::string::npos) << r.err;
  EXPECT_NE(read_file(dir / "OUTPUT.RPS").find("2. FIT STATISTICS"), std::string::npos);

  write_file(dir / "DATA.RPS", "40 8 x 45\n");
  const auto bad = run_rpse(dir.path(), {"--quiet"});
  EXPECT_EQ(bad.status, kExitError);
  EXPECT_TRUE(bad.out.empty()) << bad.out;
  EXPECT_NE(bad.err.find(" <<ERROR>>  DATA.RPS line 1: "), std::string::npos) << bad.err;
}

// --check reads only: a missing file is reported, not created, and a start
// file that IPREV = 1 needs is not made either.
TEST(InputCheck, CheckCreatesNothing) {
  TempDir dir;
  write_file(dir / "INPUT.RPS", test::two_rater_control("check", 1));
  write_file(dir / "DATA.RPS", test::kTwoRaterData);
  const auto r = run_rpse(dir.path(), {"--check"});
  EXPECT_EQ(r.status, kExitError);
  EXPECT_NE(r.out.find(" <<ERROR>>  START.RPS: the file does not exist"), std::string::npos)
      << r.out;
  EXPECT_FALSE(fs::exists(dir / "START.RPS"));
  EXPECT_FALSE(fs::exists(dir / "OUTPUT.RPS"));
  fs::remove(dir / "DATA.RPS");
  const auto no_data = run_rpse(dir.path(), {"--check"});
  EXPECT_EQ(no_data.status, kExitError);
  EXPECT_FALSE(fs::exists(dir / "DATA.RPS"));
}

}  // namespace
}  // namespace rps
