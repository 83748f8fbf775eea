// The search from several starts on real data with several optima. Kept
// out of the valgrind pass: each case runs a few hundred searches.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace rps {
namespace {

using test::run_rpse;
using test::TempDir;

void lay_example(const TempDir& dir, const std::string& name, int levels) {
  test::copy_example(dir.path(), name);
  test::set_latent_levels(dir.path(), levels);
}

// The best G² of the summary line.
double best_g2(const std::string& err) {
  const std::size_t at = err.find("best G2 ");
  EXPECT_NE(at, std::string::npos) << err;
  return at == std::string::npos ? 1e300 : std::stod(err.substr(at + 8));
}

// The anaesthetists' table: the control file's start ends at 48.896, and so
// did the best of 64 or 2000 starts drawn around it (the scheme before the
// starts covered the box); 47.218 lies in a basin with one class small and
// narrow (prevalence about 0.26, its standard deviation on the bound 0.5).
// The two-neurologist table: 4.8792, where the control file's start ends at
// 6.339 (and 4N screened starts, before, mostly ended at 4.8846): a class of
// 2 % of the patients far below the other, which the design's far and very
// small classes reach. Every seed reaches them. Both optima were found on
// the grids that the examples had then, 31 and 21 latent levels, and are
// searched on them (the examples now have 51).
TEST(Search, BestKnownOptimaOfRealTables) {
  struct Case {
    const char* example;
    int levels;
    double best_known;
  };
  for (const Case c : {Case{"anaesthetists", 31, 47.2184}, Case{"neurologists", 21, 4.8792}}) {
    SCOPED_TRACE(c.example);
    for (const char* seed : {"1", "20261222", "987654321"}) {
      SCOPED_TRACE(seed);
      TempDir dir;
      lay_example(dir, c.example, c.levels);
      const auto r = run_rpse(dir.path(), {"--starts", "64", "--seed", seed});
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_LE(best_g2(r.err), c.best_known + 0.0001) << r.err;
    }
  }
}

// A second --starts run in the folder starts also from the best fit that
// the first left in START.RPS, and that start always continues: so it never
// ends worse, even where its own starts miss. On the neurologists' table
// --starts 2 with seed 1 ends at 5.1004 and with seed 3 at 5.6844 (on its
// former grid of 21 levels); seed 3
// after seed 1 ends where seed 1 did (or lower), and --previous after it
// repeats that fit.
TEST(Search, ASecondRunNeverEndsWorse) {
  // G² as the report gives it, to 6 decimals.
  const auto g2_of = [](const TempDir& dir) {
    const std::string report = test::read_file(dir / "OUTPUT.RPS");
    const std::string key = "Likelihood ratio chi-square:";
    const std::size_t at = report.find(key);
    EXPECT_NE(at, std::string::npos);
    return std::stod(report.substr(at + key.size() + 6 + 9, 20));
  };
  TempDir alone, twice;
  lay_example(alone, "neurologists", 21);
  lay_example(twice, "neurologists", 21);
  const std::vector<std::string> first = {"--starts", "2", "--seed", "1"};
  const std::vector<std::string> second = {"--starts", "2", "--seed", "3"};
  ASSERT_EQ(run_rpse(alone.path(), second).status, 0);
  const double missed = g2_of(alone);
  ASSERT_EQ(run_rpse(twice.path(), first).status, 0);
  const double reached = g2_of(twice);
  ASSERT_LT(reached, missed - 0.1) << "the second run's starts alone miss the first one's fit";
  const auto r = run_rpse(twice.path(), second);
  ASSERT_EQ(r.status, 0) << r.err;
  const double again = g2_of(twice);
  EXPECT_LE(again, reached) << r.err;
  EXPECT_NE(test::read_file(twice / "MULTISTART.RPS")
                .find("   Previous:         17   the values START.RPS held before the run"),
            std::string::npos);
  const auto previous = run_rpse(twice.path(), {"--previous"});
  EXPECT_EQ(previous.status, 0) << previous.err;
  EXPECT_LE(g2_of(twice), again);
}

}  // namespace
}  // namespace rps
