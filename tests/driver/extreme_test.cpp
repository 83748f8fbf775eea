// Extreme but valid data: every run ends normally with a complete report,
// and no file holds "nan" or "inf".
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sstream>

#include "run/run_end.h"
#include "tests/support/test_support.h"

namespace rps {
namespace {

using test::lines;
using test::read_file;
using test::run_rpse;
using test::TempDir;
using test::write_file;

struct Case {
  std::string name;
  int NITEMS = 2, MC = 2, NLEV = 21, INDEXD = 0, IVARY = 0, IEME = 0, IOGIVE = 1, IACCUR = 1;
  std::vector<int> fixed = {2};
  std::vector<std::string> start = {};  // empty: a default start of the design
  std::string data = {};
};

std::vector<std::string> default_start(const Case& c) {
  std::vector<std::string> s = {"1.0", "1.0", "1.0", "0.4"};
  const int slopes = (c.IEME == 1 || c.IVARY == 1) ? 1 : c.NITEMS;
  const int items = c.IVARY == 1 ? 1 : c.NITEMS;
  for (int i = 0; i < slopes; ++i) s.push_back("1.5");
  for (int i = 0; i < items; ++i) {
    for (int j = 2; j <= c.MC; ++j) {
      s.push_back(c.MC > 2 ? std::to_string(-1.0 + 2.0 * (j - 2) / (c.MC - 2)).substr(0, 6)
                           : "0.3");
    }
  }
  return s;
}

std::string control(const Case& c) {
  std::vector<std::string> ls = {c.name.substr(0, 72),
                                 "9999",
                                 "0",
                                 std::to_string(c.INDEXD),
                                 std::to_string(c.NLEV),
                                 std::to_string(c.NITEMS),
                                 std::to_string(c.MC),
                                 "2",
                                 std::to_string(c.IOGIVE),
                                 std::to_string(c.IEME),
                                 "1",
                                 std::to_string(c.IACCUR),
                                 "0",
                                 std::to_string(c.IVARY)};
  for (int i = 0; i < 10; ++i) {
    ls.push_back(i < static_cast<int>(c.fixed.size()) ? std::to_string(c.fixed[i]) : "");
  }
  for (const auto& v : c.start.empty() ? default_start(c) : c.start) ls.push_back(v);
  return lines(ls);
}

// A full table with every cell `base` and the listed cells set.
std::string full_table(int n, double base, std::vector<std::pair<int, double>> set = {}) {
  std::vector<double> f(static_cast<std::size_t>(n), base);
  for (auto [cell, v] : set) f[static_cast<std::size_t>(cell - 1)] = v;
  std::ostringstream s;
  s.precision(17);
  for (int i = 0; i < n; ++i) s << f[static_cast<std::size_t>(i)] << (i % 8 == 7 ? "\n" : " ");
  s << "\n";
  return s.str();
}

// An undefined number would show as nan or inf, in any case; the word
// INFORMATION of the report does not count, so whole words are compared.
bool shows_undefined_number(const std::string& text) {
  std::string word;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    const char ch = i < text.size() ? text[i] : ' ';
    if (std::isalpha(static_cast<unsigned char>(ch))) {
      word += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    } else {
      if (word == "nan" || word == "inf" || word == "infinity") return true;
      word.clear();
    }
  }
  return false;
}

void expect_clean_end(const Case& c) {
  TempDir dir;
  write_file(dir / "INPUT.RPS", control(c));
  write_file(dir / "DATA.RPS", c.data);
  const auto r = run_rpse(dir.path());
  // Converged, or stopped at the evaluation limit with a full report; never
  // an error.
  EXPECT_TRUE(r.status == kExitConverged || r.status == kExitLimit)
      << r.status << "\n"
      << r.out.substr(r.out.size() > 400 ? r.out.size() - 400 : 0);
  const std::string report = read_file(dir / "OUTPUT.RPS");
  EXPECT_NE(report.find("3. PARAMETER ESTIMATES"), std::string::npos);
  EXPECT_NE(report.find("   Total expected frequency"), std::string::npos);
  EXPECT_NE(report.find("5. RATING ACCURACY"), std::string::npos);
  for (const char* f : {"OUTPUT.RPS", "START.RPS", "step.out"}) {
    EXPECT_FALSE(shows_undefined_number(read_file(dir / f))) << f;
  }
  EXPECT_FALSE(shows_undefined_number(r.out));
}

TEST(ExtremeData, EveryRunEndsCleanly) {
  std::vector<Case> cases;
  auto add = [&](Case c, std::function<void(Case&)> f = {}) {
    if (f) f(c);
    cases.push_back(c);
  };
  add({.name = "all cases in a single pattern", .NITEMS = 3, .data = full_table(8, 0, {{8, 50}})});
  add({.name = "two non-zero cells", .NITEMS = 4, .data = full_table(16, 0, {{1, 30}, {16, 20}})});
  add({.name = "frequencies of 1e9", .NITEMS = 3, .data = full_table(8, 1e9, {{1, 5e9}})});
  add({.name = "frequencies of 1e-7",
       .NITEMS = 3,
       .data = full_table(8, 1e-7, {{1, 3e-7}, {8, 2e-7}})});
  add({.name = "fractional frequencies",
       .NITEMS = 3,
       .data = full_table(8, 0.25, {{1, 10.5}, {8, 7.75}})});
  add({.name = "an item that never uses level 3",
       .NITEMS = 2,
       .MC = 3,
       .data = "10 5 0\n4 8 0\n1 6 0\n"});
  add({.name = "start values outside and on their bounds",
       .NITEMS = 2,
       // SD 1 held at 0.1 (below its bound), SD 2 above, the prevalence
       // and a slope on their bounds, a slope above and one below, a
       // threshold below its bound.
       .start = {"0.0", "0.1", "7.0", "0.999", "20.0", "0.0", "0.5", "-11.0"},
       .data = "40 8 7 45\n"});
  add({.name = "negative held slopes",
       .NITEMS = 3,
       .fixed = {2, 5, 6},
       .start = {"1.0", "1.0", "1.0", "0.4", "-1.5", "-0.5", "1.0", "0.2", "0.0", "-0.2"},
       .data = full_table(8, 3, {{1, 20}, {8, 15}})});
  add({.name = "NLEV 2", .NITEMS = 2, .NLEV = 2, .data = "40 8 7 45\n"});
  add({.name = "NLEV 51", .NITEMS = 2, .NLEV = 51, .data = "40 8 7 45\n"});
  add({.name = "8 dichotomous items, all 256 cells",
       .NITEMS = 8,
       .data = full_table(256, 1, {{1, 60}, {256, 40}})});
  add({.name = "5 items with 3 levels",
       .NITEMS = 5,
       .MC = 3,
       .IEME = 1,
       .data = full_table(243, 1, {{1, 60}, {243, 40}})});
  add({.name = "3 items with 5 levels",
       .NITEMS = 3,
       .MC = 5,
       .IEME = 1,
       .data = full_table(125, 1, {{1, 30}, {125, 20}})});
  {
    Case c{.name = "indexed table of 256 listed cells", .NITEMS = 8, .INDEXD = 1};
    std::ostringstream d;
    d << "256\n";
    for (int n = 0; n < 256; ++n) {
      for (int i = 7; i >= 0; --i) d << (1 + ((n >> i) & 1)) << ' ';
      d << (n == 0 ? 60 : n == 255 ? 40 : 1) << "\n";
    }
    c.data = d.str();
    add(c);
  }
  add({.name = "varying panel of 20 raters",
       .NITEMS = 20,
       .IVARY = 1,
       .IACCUR = -999,
       .fixed = {1, 2, 3},
       .start = {"1.5", "1.0", "1.0", "0.3", "1.0", "0.5"},
       .data = "30 10 5 3 2 2 1 1 1 1 1 1 1 1 2 2 3 4 5 8 12\n"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_clean_end(c);
  }
}

TEST(ExtremeData, CrossedOrCoincidentStartThresholdsAreAClearError) {
  // Item 1 starts with thresholds 1.0 and -0.5 (crossed), then 1.0 and 1.0
  // (coincident).
  for (const char* second : {"-0.5", "1.0"}) {
    SCOPED_TRACE(second);
    Case c{.name = "crossed thresholds",
           .NITEMS = 2,
           .MC = 3,
           .start = {"1.0", "1.0", "1.0", "0.4", "1.5", "1.5", "1.0", second, "-1.0", "1.0"},
           .data = "10 5 2\n4 8 3\n1 6 9\n"};
    TempDir dir;
    write_file(dir / "INPUT.RPS", control(c));
    write_file(dir / "DATA.RPS", c.data);
    write_file(dir / "OUTPUT.RPS", "");
    const auto r = run_rpse(dir.path());
    EXPECT_EQ(r.status, kExitError);
    const std::string line =
        std::string(second) == "1.0"
            ? " <<ERROR>>  the objective is undefined at the start values: observed pattern 4 "
              "(levels 2, 1 of items 1 and 2) has expected frequency 0: item 1 gives level 2 no "
              "probability wherever the latent distributions have weight (its thresholds for "
              "levels 2 and 3 are equal): parameter 7 (threshold of item 1 for level 2, "
              "INPUT.RPS line 31) = 1 and parameter 8 (threshold of item 1 for level 3, "
              "INPUT.RPS line 32) = 1; run stopped.\r\n"
            : " <<ERROR>>  the objective is undefined at the start values: observed pattern 4 "
              "(levels 2, 1 of items 1 and 2) has a negative expected frequency: the thresholds "
              "of item 1 for levels 2 and 3 are out of order, which gives level 2 a negative "
              "probability: parameter 7 (threshold of item 1 for level 2, INPUT.RPS line 31) = "
              "1 and parameter 8 (threshold of item 1 for level 3, INPUT.RPS line 32) = -0.5; "
              "run stopped.\r\n";
    EXPECT_NE(r.out.find(line), std::string::npos) << r.out;
    EXPECT_EQ(read_file(dir / "OUTPUT.RPS"), "");
  }
}

}  // namespace
}  // namespace rps
