// The program run as a user runs it: in a folder of its own, reading
// INPUT.RPS and DATA.RPS, with the console, the files and the exit status
// checked.
#include <gtest/gtest.h>

#include <filesystem>

#include "run/run_end.h"
#include "tests/support/test_support.h"

namespace rps {
namespace {

using test::lines;
using test::read_file;
using test::run_rpse;
using test::TempDir;
using test::write_file;

namespace fs = std::filesystem;

// A control file for two dichotomous raters with `maxfn` evaluations, the
// given IPREV and IVARY/MC, holding parameter 2.
std::string control(int maxfn, int iprev, int mc = 2, int ivary = 0) {
  std::vector<std::string> ls = {"Driver test",
                                 std::to_string(maxfn),
                                 std::to_string(iprev),
                                 "0",
                                 "11",
                                 "2",
                                 std::to_string(mc),
                                 "2",
                                 "1",
                                 "0",
                                 "1",
                                 "1",
                                 "0",
                                 std::to_string(ivary),
                                 "2"};
  for (int i = 0; i < 9; ++i) ls.push_back("");
  for (const char* v : {"1.0", "1.0", "1.0", "0.4", "1.5", "1.5", "-0.5", "0.5"}) ls.push_back(v);
  return lines(ls);
}

// A folder that holds no case yet: one error line names the folder, what
// is missing or empty, and where the files come from. A missing input is
// still created empty and the report file prepared, as before; the empty
// files that such a run leaves get the same help on the next run.
TEST(Driver, FolderWithoutACaseSaysWhatIsMissingAndWhatToDo) {
  enum class File { Missing, Empty, Sound };
  struct Case {
    const char* name;
    File input, data;
    const char* failing;  // the file and line of the read that failed
    const char* what;
  };
  const Case cases[] = {
      {"both missing", File::Missing, File::Missing, "INPUT.RPS line 1",
       "INPUT.RPS (the control file) and DATA.RPS (the data file) are missing"},
      {"both empty, as a first run leaves them", File::Empty, File::Empty, "INPUT.RPS line 1",
       "INPUT.RPS (the control file) and DATA.RPS (the data file) are empty"},
      {"control file missing", File::Missing, File::Sound, "INPUT.RPS line 1",
       "INPUT.RPS (the control file) is missing"},
      {"control file empty, data missing", File::Empty, File::Missing, "INPUT.RPS line 1",
       "INPUT.RPS (the control file) is empty and DATA.RPS (the data file) is missing"},
      {"data missing", File::Sound, File::Missing, "DATA.RPS line 1",
       "DATA.RPS (the data file) is missing"},
      {"data empty", File::Sound, File::Empty, "DATA.RPS line 1",
       "DATA.RPS (the data file) is empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    if (c.input != File::Missing) {
      write_file(dir / "INPUT.RPS", c.input == File::Sound ? control(500, 0) : "");
    }
    if (c.data != File::Missing) {
      write_file(dir / "DATA.RPS", c.data == File::Sound ? "10 2 3 10\n" : "");
    }
    const auto r = run_rpse(dir.path());
    EXPECT_EQ(r.status, kExitError);
    EXPECT_EQ(r.out, std::string(" <<ERROR>>  ") + c.failing + ": the folder \"" +
                         fs::canonical(dir.path()).string() +
                         "\" holds no case to analyse: " + c.what +
                         "; rpse import writes both files from a table of ratings, and "
                         "docs/input-files.md describes them; run stopped.\r\n");
    // What the run leaves: a missing control file is created empty; the
    // data file is opened (and so created) with it; the report file exists.
    EXPECT_TRUE(fs::exists(dir / "INPUT.RPS"));
    EXPECT_TRUE(fs::exists(dir / "DATA.RPS"));
    if (c.input != File::Sound) {
      EXPECT_EQ(fs::file_size(dir / "INPUT.RPS"), 0u);
    }
    if (c.data != File::Sound) {
      EXPECT_EQ(fs::file_size(dir / "DATA.RPS"), 0u);
    }
    EXPECT_EQ(fs::file_size(dir / "OUTPUT.RPS"), 0u);
    // The start values of a control file are saved before the data are read.
    EXPECT_EQ(fs::exists(dir / "START.RPS"), c.input == File::Sound);
    EXPECT_FALSE(fs::exists(dir / "step.out"));
  }
}

// A check creates nothing; a missing file gets the same help.
TEST(Driver, CheckOfAFolderWithoutACase) {
  TempDir dir;
  const auto r = run_rpse(dir.path(), {"--check"});
  EXPECT_EQ(r.status, kExitError);
  // The check's listing (empty here) comes before the error line.
  EXPECT_EQ(r.out, "\r\n <<ERROR>>  INPUT.RPS: the folder \"" + fs::canonical(dir.path()).string() +
                       "\" holds no case to analyse: INPUT.RPS (the control file) and DATA.RPS "
                       "(the data file) are missing; rpse import writes both files from a table "
                       "of ratings, and docs/input-files.md describes them; run stopped.\r\n");
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

// A control file that is there but too short keeps its own message.
TEST(Driver, ShortControlFileNamesTheMissingLine) {
  TempDir dir;
  write_file(dir / "INPUT.RPS", "A title only\r\n");
  write_file(dir / "DATA.RPS", "10 2 3 10\n");
  const auto r = run_rpse(dir.path());
  EXPECT_EQ(r.status, kExitError);
  EXPECT_EQ(r.out.find(" <<ERROR>>  INPUT.RPS line 2: the file ends before"), 0u) << r.out;
  EXPECT_EQ(r.out.find("rpse import"), std::string::npos) << r.out;
}

TEST(Driver, MalformedLineNamesFileLineFieldAndText) {
  TempDir dir;
  std::string text = control(500, 0);
  text.replace(text.find("\r\n11\r\n"), 6, "\r\n1l\r\n");  // NLEV with a letter l
  write_file(dir / "INPUT.RPS", text);
  write_file(dir / "DATA.RPS", "10 2 3 10\n");
  const auto r = run_rpse(dir.path());
  EXPECT_EQ(r.status, kExitError);
  EXPECT_EQ(r.out,
            " <<ERROR>>  INPUT.RPS line 5: NLEV (latent trait levels): expected an integer in "
            "columns 1-4, found \"1l\"; run stopped.\r\n");
}

TEST(Driver, VaryingPanelWithThreeLevelsWritesOnlyTheTwoLines) {
  TempDir dir;
  write_file(dir / "INPUT.RPS", control(500, 0, 3, 1));
  write_file(dir / "DATA.RPS", "1 2 3\n");
  write_file(dir / "OUTPUT.RPS", "previous report\r\n");
  const auto r = run_rpse(dir.path());
  EXPECT_EQ(r.status, kExitError);
  EXPECT_EQ(r.out,
            " <<ERROR>>  Varying panel design requires dichotomous\r\n"
            "            data (MC = 2); run stopped.\r\n");
  EXPECT_EQ(read_file(dir / "OUTPUT.RPS"), "previous report\r\n");
  EXPECT_FALSE(fs::exists(dir / "START.RPS"));
  // Standard output went to a file: the error lines reach standard error
  // too, and nothing else does.
  EXPECT_EQ(r.err, r.out);
}

TEST(Driver, RejectedDesignWritesNothing) {
  TempDir dir;
  std::string text = control(500, 0);
  text.replace(text.find("\r\n11\r\n"), 6, "\r\n60\r\n");
  write_file(dir / "INPUT.RPS", text);
  write_file(dir / "DATA.RPS", "10 2 3 10\n");
  const auto r = run_rpse(dir.path());
  EXPECT_EQ(r.status, kExitError);
  EXPECT_EQ(r.out,
            " <<ERROR>>  INPUT.RPS line 5: NLEV (latent trait levels) = 60 is outside the range 2 "
            "to 51; run stopped.\r\n");
  EXPECT_FALSE(fs::exists(dir / "START.RPS"));
}

TEST(Driver, BadDataLeavesTheControlStartValuesSaved) {
  TempDir dir;
  write_file(dir / "INPUT.RPS", control(500, 0));
  write_file(dir / "DATA.RPS", "10 2 x 10\n");
  const auto r = run_rpse(dir.path());
  EXPECT_EQ(r.status, kExitError);
  EXPECT_EQ(r.out,
            " <<ERROR>>  DATA.RPS line 1: the frequency of cell 3 of the full table: expected a "
            "number, found \"x\"; run stopped.\r\n");
  EXPECT_EQ(read_file(dir / "START.RPS"),
            lines({"        1.0000000000", "        1.0000000000", "        1.0000000000",
                   "        0.4000000000", "        1.5000000000", "        1.5000000000",
                   "       -0.5000000000", "        0.5000000000"}));
  EXPECT_EQ(fs::file_size(dir / "OUTPUT.RPS"), 0u);
}

TEST(Driver, PreviousStartValuesAreReadBack) {
  TempDir dir;
  write_file(dir / "DATA.RPS", "40 8 7 45\n");
  write_file(dir / "INPUT.RPS", control(2000, 0));
  const auto first = run_rpse(dir.path());
  ASSERT_EQ(first.status, kExitConverged) << first.out;
  const std::string fitted = read_file(dir / "START.RPS");
  // A second run from the saved estimates, with a control file that ends
  // right after its fixed-parameter lines.
  std::string text = control(1, 1);
  text = text.substr(0, text.find("1.0\r\n"));
  write_file(dir / "INPUT.RPS", text);
  const auto second = run_rpse(dir.path());
  EXPECT_EQ(second.status, kExitLimit);  // one evaluation, then the limit
  EXPECT_EQ(read_file(dir / "START.RPS"), fitted);
  const std::string report = read_file(dir / "OUTPUT.RPS");
  EXPECT_NE(report.find("   Use previous start values     \r\n"), std::string::npos);
  EXPECT_NE(report.find("   Convergence not reached\r\n"), std::string::npos);
}

// A fit that ended on a bound held in single precision (the prevalence's
// 0.999) is saved as 0.9990000129, a hair above it: read back, that is the
// bound as START.RPS writes it, and no warning calls it outside; a value
// further out still gets one.
TEST(Driver, BoundAsSavedIsNoStartOutsideItsBounds) {
  struct Case {
    const char* prevalence;
    bool warned;
  };
  for (const Case c :
       {Case{"0.9990000129", false}, Case{"0.0010000000", false}, Case{"0.9990001000", true}}) {
    SCOPED_TRACE(c.prevalence);
    TempDir dir;
    test::copy_example(dir.path(), "neurologists");
    ASSERT_EQ(run_rpse(dir.path(), {"--quiet"}).status, kExitConverged);
    std::vector<std::string> start = test::split_lines(read_file(dir / "START.RPS"));
    start[3] = std::string("        ") + c.prevalence;
    write_file(dir / "START.RPS", lines(start));
    const auto r = run_rpse(dir.path(), {"--quiet", "--previous"});
    EXPECT_EQ(r.err.find("outside its bounds") != std::string::npos, c.warned) << r.err;
  }
}

TEST(Driver, EvaluationLimitEndsWithAReportAndStatusTwo) {
  TempDir dir;
  write_file(dir / "DATA.RPS", "40 8 7 45\n");
  write_file(dir / "INPUT.RPS", control(1, 0));
  const auto r = run_rpse(dir.path());
  EXPECT_EQ(r.status, kExitLimit);
  EXPECT_EQ(r.out.substr(0, 8), " BEGIN\r\n");
  EXPECT_EQ(r.out.substr(8, 6), "     1");
  EXPECT_EQ(r.out.size(), 8u + 29u);  // one evaluation line, nothing more
  EXPECT_NE(read_file(dir / "OUTPUT.RPS").find("   Convergence not reached\r\n"),
            std::string::npos);
}

}  // namespace
}  // namespace rps
