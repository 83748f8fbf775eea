// Temporaries that a killed run left: the next complete run removes those
// of its own outputs, in its folder and beside the options' outputs
// elsewhere, recognised by the exact form of their names; it leaves every
// other file, and the temporaries of a run that is still going (which holds
// a lock on each of them).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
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

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> found;
  for (const auto& e : fs::directory_iterator(dir)) found.push_back(e.path().filename().string());
  std::sort(found.begin(), found.end());
  return found;
}

TEST(Temporaries, StaleOnesOfOurOutputsGoAndNothingElse) {
  TempDir top;
  fs::create_directory(top / "case");
  fs::create_directory(top / "tables");
  test::copy_example(top / "case", "neurologists");
  const std::string stale = "half written by a run that was killed";
  // Of the form the program gives its temporaries, and no lock held: stale.
  const std::vector<std::string> stale_files = {"r.json.new-AbC123",
                                                "f.svg.new-xyz789",
                                                "p.html.new-h7m1l0",
                                                "tables/t-patterns.csv.new-000000",
                                                "tables/t-covariance.csv.new-c0v4r1",
                                                "tables/t-one-class-parameters.csv.new-0c0c0c",
                                                "case/OUTPUT.RPS.new-QQQQQQ",
                                                "case/START.RPS.new-a1b2c3",
                                                "case/step.out.new-Zz9Zz9",
                                                "case/DETAILS.RPS.new-zzzzzz",
                                                "case/MULTISTART.RPS.new-m0m0m0"};
  for (const std::string& f : stale_files) write_file(top / f, stale);
  // Another form, another name, not a regular file, or a live run's.
  const std::vector<std::string> kept = {
      "r.json.new-notours", "r.json.new-123",    "r.json.new-ab_123", "r.json.new-AbC12",
      "r.json.new-AbC1234", "notes.new-AbC123",  "r.json.new-",       "r.jsonnew-AbC123",
      "r.json.new-LIVE01",  "case/x.new-AbC123", "f.svg.new-xyz78.9", "case/step.out.new-LIVE02"};
  for (const std::string& f : kept) write_file(top / f, "the user's own");
  fs::create_directory(top / "f.svg.new-folder");
  write_file(top / "precious", "a file of the user's");
  fs::create_symlink(top / "precious", top / "f.svg.new-link12");
  // A run still going holds the lock on each of its temporaries.
  std::vector<int> live;
  for (const char* f : {"r.json.new-LIVE01", "case/step.out.new-LIVE02"}) {
    live.push_back(open((top / f).c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_GE(live.back(), 0);
    ASSERT_EQ(flock(live.back(), LOCK_EX), 0);
  }

  const auto r =
      run_rpse(top.path(), {"-C", "case", "--json", "r.json", "--plot", "f.svg", "--html", "p.html",
                            "--csv", "tables/t", "--details", "--starts", "2", "--quiet"});
  for (const int fd : live) close(fd);
  ASSERT_EQ(r.status, kExitConverged) << r.out << r.err;
  for (const std::string& f : stale_files) EXPECT_FALSE(fs::exists(top / f)) << f;
  for (const std::string& f : kept) EXPECT_EQ(read_file(top / f), "the user's own") << f;
  EXPECT_TRUE(fs::is_directory(top / "f.svg.new-folder"));
  EXPECT_TRUE(fs::is_symlink(top / "f.svg.new-link12"));
  EXPECT_EQ(read_file(top / "precious"), "a file of the user's");
  // And the run left no temporary of its own.
  std::vector<std::string> left, expected = {"f.svg.new-folder", "f.svg.new-link12"};
  for (const std::string& k : kept) {
    if (k.find(".new-") != std::string::npos) expected.push_back(k);
  }
  for (const char* d : {"", "case/", "tables/"}) {
    for (const std::string& n : names_in(top / d)) {
      if (n.find(".new-") != std::string::npos) left.push_back(d + n);
    }
  }
  std::sort(left.begin(), left.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(left, expected);
}

}  // namespace
}  // namespace rps
