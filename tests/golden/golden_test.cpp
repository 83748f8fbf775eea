// Golden cases: each folder under tests/golden/ holds the input files of one
// analysis and, in expected/, the files a correct run writes. A test copies
// the inputs into a fresh folder, runs rpse there and compares the exit
// status, the console and every file byte for byte, CR LF included.
//
// The expected files were checked line by line against the layouts, and
// their numbers recomputed independently by tests/golden/check_report.py
// from the exact final vector in expected/X.hex. They change only through
// scripts/regenerate-golden.sh followed by a review of the diff.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "run/run_state.h"
#include "tests/support/test_support.h"

namespace rps {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::run_rpse;
using test::source_path;
using test::TempDir;

const char* const kCases[] = {"full-table", "indexed-observed", "eme", "panel-999", "limit"};

fs::path case_dir(const std::string& name) { return source_path("tests/golden/" + name); }

// Copies the case's input files into `dir`.
void copy_inputs(const std::string& name, const fs::path& dir) {
  for (const char* f : {"INPUT.RPS", "DATA.RPS", "START.RPS"}) {
    const fs::path from = case_dir(name) / f;
    if (fs::exists(from)) fs::copy_file(from, dir / f);
  }
}

// Shows a line with its line end visible.
std::string visible(const std::string& line) {
  std::string out;
  for (char c : line) {
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

// Lines of a text, each keeping its line end; a last piece without one is
// a line too.
std::vector<std::string> split_keep(const std::string& text) {
  std::vector<std::string> ls;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t nl = text.find('\n', start);
    const std::size_t end = nl == std::string::npos ? text.size() : nl + 1;
    ls.push_back(text.substr(start, end - start));
    start = end;
  }
  return ls;
}

// Empty when the texts are equal byte for byte; otherwise the first line
// that differs, with its number and both versions.
std::string first_difference(const std::string& expected, const std::string& actual) {
  if (expected == actual) return "";
  const auto e = split_keep(expected);
  const auto a = split_keep(actual);
  for (std::size_t i = 0; i < e.size() || i < a.size(); ++i) {
    const std::string el = i < e.size() ? e[i] : "(no line)";
    const std::string al = i < a.size() ? a[i] : "(no line)";
    if (el != al) {
      std::ostringstream s;
      s << "first difference at line " << (i + 1) << " of " << e.size() << " expected, " << a.size()
        << " written\n  expected: \"" << visible(el) << "\"\n  actual:   \"" << visible(al) << "\"";
      return s.str();
    }
  }
  return "the texts differ";  // not reached: equal lines make equal texts
}

class GoldenCase : public ::testing::TestWithParam<const char*> {};

// The program, run as a user runs it, writes exactly the expected files.
TEST_P(GoldenCase, WritesTheExpectedFiles) {
  const std::string name = GetParam();
  const fs::path expected = case_dir(name) / "expected";
  TempDir dir;
  copy_inputs(name, dir.path());
  const auto run = run_rpse(dir.path());

  EXPECT_EQ(run.status, std::stoi(read_file(expected / "status.txt"))) << run.out;
  const std::string console = first_difference(read_file(expected / "console.txt"), run.out);
  EXPECT_TRUE(console.empty()) << "console (standard output): " << console;
  for (const char* f : {"OUTPUT.RPS", "START.RPS", "step.out"}) {
    ASSERT_TRUE(fs::exists(dir / f)) << f << " was not written";
    const std::string diff = first_difference(read_file(expected / f), read_file(dir / f));
    EXPECT_TRUE(diff.empty()) << f << ": " << diff;
  }
  // second.mat is created and stays empty.
  ASSERT_TRUE(fs::exists(dir / "second.mat"));
  EXPECT_EQ(fs::file_size(dir / "second.mat"), 0u);
}

// The final vector carries the bits that the independent check of the
// report started from (expected/X.hex), and so does the chi-square of the
// report. With RPS_GOLDEN_UPDATE_X set, the file is rewritten instead
// (scripts/regenerate-golden.sh does this).
TEST_P(GoldenCase, EndsAtTheCheckedVector) {
  const std::string name = GetParam();
  TempDir dir;
  copy_inputs(name, dir.path());
  RunState rs;
  std::ostringstream console, notes;
  rs.console = &console;
  rs.notes = &notes;
  rs.dir = dir.path();
  RPSE(rs);

  std::string text;
  char buf[64];
  for (int j = 1; j <= rs.NV; ++j) {
    std::snprintf(buf, sizeof buf, "%a\n", rs.X(j));
    text += buf;
  }
  std::snprintf(buf, sizeof buf, "GSQ %a\n", rs.GSQ);
  text += buf;

  const fs::path xhex = case_dir(name) / "expected" / "X.hex";
  if (std::getenv("RPS_GOLDEN_UPDATE_X") != nullptr) {
    std::ofstream(xhex, std::ios::binary | std::ios::trunc) << text;
    GTEST_SKIP() << "rewrote " << xhex;
  }
  const std::string diff = first_difference(read_file(xhex), text);
  EXPECT_TRUE(diff.empty()) << "X(1.." << rs.NV << ") and GSQ in " << xhex << ": " << diff;
}

INSTANTIATE_TEST_SUITE_P(Cases, GoldenCase, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<const char*>& param) {
                           std::string s = param.param;
                           for (char& c : s) {
                             if (c == '-') c = '_';
                           }
                           return s;
                         });

// The expected files agree with the independent recomputation of every
// statistic and field of the report. It needs python3 and is skipped
// without it; it is skipped under valgrind too, which would trace the
// interpreter for minutes while checking nothing of the program's memory.
TEST(GoldenCheck, ExpectedFilesPassTheIndependentCheck) {
  const char* preload = std::getenv("LD_PRELOAD");
  if (preload != nullptr && std::string(preload).find("vgpreload") != std::string::npos) {
    GTEST_SKIP() << "running under valgrind";
  }
  if (std::system("python3 -c 'import decimal' >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "python3 is not available";
  }
  std::string command = "python3 '" + source_path("tests/golden/check_report.py").string() + "'";
  for (const char* c : kCases) command += " '" + case_dir(c).string() + "'";
  command += " 2>&1";
  std::string output;
  FILE* p = popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr);
  char buf[4096];
  while (std::fgets(buf, sizeof buf, p) != nullptr) output += buf;
  const int status = pclose(p);
  EXPECT_EQ(status, 0) << output;
}

}  // namespace
}  // namespace rps
