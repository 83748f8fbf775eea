// Giant outside text in messages: a table of a million levels and a
// RATERS.json that is one unclosed string of 50 MB. Each error is one line
// of at most 1,000 bytes that says how much it left out.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "run/run_end.h"
#include "tests/support/shown_checks.h"
#include "tests/support/test_support.h"

namespace rps {
namespace {

using test::run_rpse;
using test::shown_text_problem;
using test::TempDir;
using test::write_file;

TEST(GiantText, AMillionLevelsAreListedInOneShortLine) {
  TempDir dir;
  {
    std::ofstream out(dir / "big.csv", std::ios::binary);
    out << "R1,R2\n";
    for (int k = 0; k <= 1000000; ++k) out << k << ",1\n";
  }
  const auto r = run_rpse(dir.path(), {"import", "big.csv"});
  EXPECT_EQ(r.status, kExitError);
  ASSERT_EQ(test::split_lines(r.out).size(), 1u);
  EXPECT_EQ(shown_text_problem(r.out), "");
  EXPECT_NE(r.out.find("the ratings take 1000001 levels (0, 1, 2, "), std::string::npos);
  EXPECT_NE(r.out.find(" more), more than the 5 the program holds"), std::string::npos) << r.out;
}

TEST(GiantText, AnUnclosedStringOf50MBInRatersJson) {
  TempDir dir;
  write_file(dir / "t.csv", "A,B\n1,1\n1,2\n2,1\n2,2\n1,1\n2,2\n");
  ASSERT_EQ(run_rpse(dir.path(), {"import", "t.csv"}).status, kExitConverged);
  write_file(dir / "RATERS.json", "{\"format\": \"" + std::string(50u << 20, 'S') + "\x1b[2J");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--quiet", "--classify", "t.csv", "out.csv"},
        std::vector<std::string>{"--quiet", "--json", "r.json"}}) {
    SCOPED_TRACE(args[1]);
    const auto r = run_rpse(dir.path(), args);
    EXPECT_EQ(shown_text_problem(r.out), "");
    EXPECT_EQ(shown_text_problem(r.err), "");
    EXPECT_NE((r.out + r.err).find("RATERS.json"), std::string::npos);
    EXPECT_LT(r.out.size() + r.err.size(), 20000u);
  }
}

}  // namespace
}  // namespace rps
