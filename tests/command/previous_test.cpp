// --previous: the run that starts from START.RPS without an edit of the
// control file is the run whose line 3 says IPREV = 1, file for file; and
// the values that START.RPS holds before a --starts run are one more start
// of it.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "run/run_end.h"
#include "tests/support/test_support.h"

namespace rps {
namespace {

using test::read_file;
using test::run_rpse;
using test::TempDir;
using test::write_file;

namespace fs = std::filesystem;

const char* const kRunFiles[] = {"OUTPUT.RPS", "START.RPS", "step.out", "MULTISTART.RPS"};

// The small case with IPREV as given and `start` as START.RPS.
void lay_case(const TempDir& dir, int iprev, const std::string& start, int maxfn = 2000) {
  write_file(dir / "INPUT.RPS", test::two_rater_control("Two raters", iprev, maxfn));
  write_file(dir / "DATA.RPS", test::kTwoRaterData);
  write_file(dir / "START.RPS", start);
}

std::string file_or_none(const fs::path& p) {
  return fs::exists(p) ? read_file(p) : std::string("(none)");
}

// START.RPS as a plain run of the small case leaves it: its estimates.
std::string estimates_of_a_plain_run() {
  TempDir dir;
  lay_case(dir, 0, "");
  EXPECT_EQ(run_rpse(dir.path()).status, kExitConverged);
  return read_file(dir / "START.RPS");
}

TEST(Previous, IsTheRunWithIprevOne) {
  // The estimates of a run, and a file made by hand (free format, a value
  // per line, blanks before it, one line empty).
  const std::string starts[] = {estimates_of_a_plain_run(),
                                "0.8\n 1.0\n1.2\n\n0.3\n1.2\n1.1\n-4E-1\n0.6\n"};
  const std::vector<std::vector<std::string>> args = {
      {},
      {"--max-evaluations", "30"},  // stopped at the limit: status 2
      {"--quiet", "--starts", "2", "--jobs", "2", "--bootstrap", "3", "--details"},
  };
  for (const std::string& start : starts) {
    for (const auto& a : args) {
      std::string what = start;
      for (const std::string& w : a) what += " " + w;
      SCOPED_TRACE(what);
      TempDir option, line;
      lay_case(option, 0, start);
      lay_case(line, 1, start);
      std::vector<std::string> with = a;
      with.push_back("--previous");
      const auto o = run_rpse(option.path(), with);
      const auto l = run_rpse(line.path(), a);
      EXPECT_NE(o.status, kExitError) << o.out << o.err;
      EXPECT_EQ(o.status, l.status);
      EXPECT_EQ(o.out, l.out);
      EXPECT_EQ(o.err, l.err);
      for (const char* f : kRunFiles) {
        EXPECT_EQ(file_or_none(option / f), file_or_none(line / f)) << f;
      }
      for (const char* f : {"BOOTSTRAP.RPS", "DETAILS.RPS"}) {
        EXPECT_EQ(file_or_none(option / f), file_or_none(line / f)) << f;
      }
    }
  }
  // The report says so, as the run with IPREV = 1 does.
  TempDir dir;
  lay_case(dir, 0, starts[1]);
  ASSERT_EQ(run_rpse(dir.path(), {"--previous"}).status, kExitConverged);
  EXPECT_NE(read_file(dir / "OUTPUT.RPS").find("\r\n   Use previous start values     \r\n"),
            std::string::npos);
  // Without the option the same folder starts from the control file.
  TempDir plain, fresh;
  lay_case(plain, 0, starts[1]);
  lay_case(fresh, 0, "");
  ASSERT_EQ(run_rpse(plain.path()).status, kExitConverged);
  ASSERT_EQ(run_rpse(fresh.path()).status, kExitConverged);
  for (const char* f : {"OUTPUT.RPS", "START.RPS", "step.out"}) {
    EXPECT_EQ(read_file(plain / f), read_file(fresh / f)) << f;
  }
}

// --check --previous lists START.RPS's values as the check of a control
// file with IPREV = 1 does, after a line that says where they come from.
TEST(Previous, CheckListsTheStartFile) {
  TempDir option, line;
  const std::string start = "0.8\n1.0\n1.2\n0.3\n1.2\n1.1\n-0.4\n0.6\n";
  lay_case(option, 0, start);
  lay_case(line, 1, start);
  const auto o = run_rpse(option.path(), {"--check", "--previous"});
  const auto l = run_rpse(line.path(), {"--check"});
  ASSERT_EQ(o.status, kExitConverged) << o.out;
  ASSERT_EQ(l.status, kExitConverged) << l.out;
  std::string expected = l.out;
  const std::string line3 = "INPUT.RPS line 3: IPREV (previous start values): \"";
  const std::size_t at = expected.find(line3 + "1\" read as 1");
  ASSERT_NE(at, std::string::npos) << expected;
  expected.replace(at, line3.size() + 12, line3 + "0\" read as 0");
  expected.insert(0,
                  "--previous: the start values are read from START.RPS, as IPREV = 1 in line 3 "
                  "of INPUT.RPS has them read\r\n");
  EXPECT_EQ(o.out, expected);
  EXPECT_NE(o.out.find("START.RPS line 7: start value of parameter 7: \"-0.4\" read as -0.4"),
            std::string::npos)
      << o.out;
}

// A START.RPS that cannot give the start values stops the run with an
// error that names it, before anything is written; the folder is as it
// was (a missing START.RPS is not created).
TEST(Previous, StartFileMissingOrShortIsAnError) {
  struct Case {
    const char* what;
    std::optional<std::string> start;
    const char* error;
    const char* check_error;  // of --check, when it says it otherwise
  };
  const Case cases[] = {
      {"missing", std::nullopt,
       " <<ERROR>>  START.RPS: the file does not exist; --previous starts the search from the "
       "values that an earlier run left there (a run without --previous writes it); run "
       "stopped.\r\n",
       " <<ERROR>>  START.RPS: the file does not exist; run stopped.\r\n"},
      {"empty", "",
       " <<ERROR>>  START.RPS line 1: the file ends before the value of parameter 1 of the "
       "start values (8 are needed); run stopped.\r\n",
       nullptr},
      {"too few values", "1.0\n1.0\n1.0\n",
       " <<ERROR>>  START.RPS line 4: the file ends before the value of parameter 4 of the "
       "start values (8 are needed); run stopped.\r\n",
       nullptr},
      {"a value that is no number", "1.0\n1.0\n1.0\n0.4\n********************\n",
       " <<ERROR>>  START.RPS line 5: ", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--previous"},
                                                 {"--previous", "--starts", "2"},
                                                 {"--previous", "--check"}}) {
      SCOPED_TRACE(args.back());
      TempDir dir;
      lay_case(dir, 0, "");
      if (c.start) {
        write_file(dir / "START.RPS", *c.start);
      } else {
        fs::remove(dir / "START.RPS");
      }
      for (const char* f : {"OUTPUT.RPS", "step.out"}) write_file(dir / f, "old\r\n");
      const auto r = run_rpse(dir.path(), args);
      EXPECT_EQ(r.status, kExitError);
      const std::string error =
          args.back() == "--check" && c.check_error != nullptr ? c.check_error : c.error;
      // The check says it on its own line, after what it read.
      EXPECT_NE(r.out.find(error), std::string::npos) << r.out;
      EXPECT_EQ(r.out.find(error), r.out.rfind(error)) << r.out;
      EXPECT_EQ(fs::exists(dir / "START.RPS"), c.start.has_value());
      if (c.start) {
        EXPECT_EQ(read_file(dir / "START.RPS"), *c.start);
      }
      for (const char* f : {"OUTPUT.RPS", "step.out"}) EXPECT_EQ(read_file(dir / f), "old\r\n");
      EXPECT_FALSE(fs::exists(dir / "MULTISTART.RPS"));
    }
  }
}

// The line of MULTISTART.RPS that says which start came from START.RPS.
std::string previous_line(const TempDir& dir) {
  const std::string table = read_file(dir / "MULTISTART.RPS");
  const std::size_t at = table.find("   Previous:   ");
  if (at == std::string::npos) return "(none)";
  return table.substr(at, table.find("\r\n", at) - at);
}

// Whether a continued search of MULTISTART.RPS continues screened start
// `from`.
bool continued_from(const TempDir& dir, int from) {
  const std::string table = read_file(dir / "MULTISTART.RPS");
  std::size_t at = table.find("    ------   ----");
  if (at == std::string::npos) return false;
  for (at = table.find("\r\n", at) + 2; at < table.size() && table.compare(at, 2, "\r\n") != 0;
       at = table.find("\r\n", at) + 2) {
    if (std::stoi(table.substr(at + 10, 7)) == from) return true;
  }
  return false;
}

// What START.RPS holds before a --starts run decides whether it is a start:
// values of this design are one more start with its twin (after the 16
// that --starts 2 draws), which always continues; values of another
// design, or outside the bounds, or of a parameter held elsewhere, are
// none, and the summary says why.
// A --starts run does not save the control file's start values over
// START.RPS before its searches, as a plain run does: the previous best fit
// stays there until the best search of the run replaces it, so a run
// stopped (or killed) before that loses nothing. The plain run keeps its
// order.
TEST(Previous, StartsRunKeepsThePreviousBestUntilItsOwn) {
  const std::string fitted = estimates_of_a_plain_run();
  for (const bool starts : {true, false}) {
    SCOPED_TRACE(starts ? "--starts 4" : "plain");
    TempDir dir;
    lay_case(dir, 0, fitted);
    write_file(dir / "DATA.RPS", "40 8 7 x\n");  // stops the run after the start values
    const auto r = run_rpse(dir.path(), starts ? std::vector<std::string>{"--starts", "4"}
                                               : std::vector<std::string>{});
    EXPECT_EQ(r.status, kExitError) << r.out;
    if (starts) {
      EXPECT_EQ(read_file(dir / "START.RPS"), fitted);
    } else {
      EXPECT_NE(read_file(dir / "START.RPS"), fitted);  // the control file's values, saved
    }
  }
}

TEST(Previous, StartFileBeforeAStartsRun) {
  const std::string estimates = estimates_of_a_plain_run();
  struct Case {
    const char* what;
    std::optional<std::string> start;
    int iprev;
    const char* previous;  // the line of MULTISTART.RPS
    const char* note;      // on standard error; empty: none
    int screened;
  };
  const Case cases[] = {
      {"the estimates of a run", estimates, 0,
       "   Previous:         17   the values START.RPS held before the run (its twin: 18), always "
       "continued",
       "", 18},
      {"none", std::nullopt, 0, "   Previous:       none   there was no START.RPS", "", 16},
      {"an empty file", "", 0,
       "   Previous:       none   START.RPS was not used: line 1: the file ends before the value "
       "of parameter 1 of the start values (8 are needed)",
       "rpse: START.RPS was not used as a start: line 1: the file ends before the value of "
       "parameter 1 of the start values (8 are needed)",
       16},
      {"another design", estimates + "0.5\r\n", 0,
       "   Previous:       none   START.RPS was not used: it holds more values than the 8 of this "
       "design",
       "rpse: START.RPS was not used as a start: it holds more values than the 8 of this design",
       16},
      {"a slope beyond its bound", "1.0\n1.0\n1.0\n0.4\n12.5\n1.5\n-0.5\n0.5\n", 0,
       "   Previous:       none   START.RPS was not used: the value 12.5 of parameter 5 (slope of "
       "item 1) lies outside its bounds 0.01 to 10",
       "rpse: START.RPS was not used as a start: the value 12.5 of parameter 5", 16},
      {"the held parameter elsewhere", "1.0\n0.7\n1.0\n0.4\n1.5\n1.5\n-0.5\n0.5\n", 0,
       "   Previous:       none   START.RPS was not used: parameter 2 (standard deviation of "
       "latent distribution 1) is held at 1, not at its 0.7",
       "rpse: START.RPS was not used as a start: parameter 2", 16},
      {"the control file's own start", "1.0\n1.0\n1.0\n0.4\n1.5\n1.5\n-0.5\n0.5\n", 0,
       "   Previous:          1   the control file's start, which START.RPS held, always "
       "continued",
       "", 16},
      {"IPREV = 1", estimates, 1,
       "   Previous:          1   the control file's start, from START.RPS (IPREV = 1), always "
       "continued",
       "", 16},
      // Far from the fit: the screening leaves it higher than the others.
      {"a poor start", "-3.0\n1.0\n4.5\n0.05\n0.02\n0.02\n-0.5\n9.5\n", 0,
       "   Previous:         17   the values START.RPS held before the run (its twin: 18), always "
       "continued",
       "", 18},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    lay_case(dir, c.iprev, c.start.value_or(""));
    if (!c.start) fs::remove(dir / "START.RPS");
    const auto r = run_rpse(dir.path(), {"--starts", "2", "--json", "r.json"});
    ASSERT_EQ(r.status, kExitConverged) << r.out << r.err;
    EXPECT_EQ(previous_line(dir), c.previous);
    const std::string note = c.note;
    if (note.empty()) {
      EXPECT_EQ(r.err.find("START.RPS was not used"), std::string::npos) << r.err;
    } else {
      EXPECT_NE(r.err.find(note), std::string::npos) << r.err;
    }
    EXPECT_NE(r.err.find("rpse: " + std::to_string(c.screened) + " starts screened"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("; START.RPS holds its estimates: rpse --previous starts from them"),
              std::string::npos)
        << r.err;
    // The start from START.RPS continues, whatever its screening gave.
    const std::size_t number = previous_line(dir).find_first_of("0123456789");
    if (number != std::string::npos && number < 25) {
      EXPECT_TRUE(continued_from(dir, std::stoi(previous_line(dir).substr(number))));
    }
  }
}

// A search from the best fit that needs more evaluations than the control
// file's MAXFN: the summary names a limit with which --previous repeats
// the fit, and it does.
TEST(Previous, SummarySaysHowToRepeatALongSearch) {
  TempDir dir;
  lay_case(dir, 0, "", 50);
  fs::remove(dir / "START.RPS");
  const auto r = run_rpse(dir.path(), {"--starts", "2", "--max-evaluations", "100000"});
  ASSERT_EQ(r.status, kExitConverged) << r.err;
  const std::string advice = "START.RPS holds its estimates: rpse --previous --max-evaluations ";
  const std::size_t at = r.err.find(advice);
  ASSERT_NE(at, std::string::npos) << r.err;
  const std::string limit =
      r.err.substr(at + advice.size(), r.err.find(' ', at + advice.size()) - at - advice.size());
  EXPECT_NE(r.err.find(" repeats the fit from them (a search from them takes "), std::string::npos);
  EXPECT_NE(r.err.find(" evaluations, more than the MAXFN of 50 in INPUT.RPS)"), std::string::npos);
  EXPECT_NE(read_file(dir / "MULTISTART.RPS")
                .find("     " + r.err.substr(at, r.err.find("\r\n", at) - at)),
            std::string::npos);
  const std::string best = read_file(dir / "START.RPS");
  // With the control file's limit the search from START.RPS stops short;
  // with the one named it converges, where the best search ended.
  TempDir short_of_it;
  lay_case(short_of_it, 0, best, 50);
  EXPECT_EQ(run_rpse(short_of_it.path(), {"--previous"}).status, kExitLimit);
  const auto again = run_rpse(dir.path(), {"--previous", "--max-evaluations", limit, "--quiet"});
  EXPECT_EQ(again.status, kExitConverged) << again.err;
  const std::size_t g2 = r.err.find("best G2 ");
  ASSERT_NE(g2, std::string::npos);
  EXPECT_NE(again.err.find(", G2 " + r.err.substr(g2 + 8, r.err.find(' ', g2 + 8) - g2 - 8) + ";"),
            std::string::npos)
      << again.err;
}

}  // namespace
}  // namespace rps
