// The search from several starts on real data with several optima. Kept
// out of the valgrind pass: each case runs a few hundred searches.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "analysis/multistart.h"
#include "driver/driver.h"
#include "run/run_end.h"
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
// starts covered the box); the starts inside the box ended at 47.218 (one
// class small and narrow, its standard deviation on the bound 0.5), below
// the best known 47.20 only from a start on a corner of the box: 47.1952,
// a class of 20 % with the standard deviations 0.5 and 4.22.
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
  for (const Case c : {Case{"anaesthetists", 31, 47.1952}, Case{"neurologists", 21, 4.8792}}) {
    SCOPED_TRACE(c.example);
    for (const char* seed : {"1", "20261222", "987654321"}) {
      SCOPED_TRACE(seed);
      TempDir dir;
      lay_example(dir, c.example, c.levels);
      const auto r = run_rpse(dir.path(), {"--starts", "64", "--seed", seed});
      EXPECT_EQ(r.status, kExitConverged) << r.err;
      EXPECT_LE(best_g2(r.err), c.best_known + 0.0001) << r.err;
    }
  }
}

// A second --starts run in the folder starts also from the best fit that
// the first left in START.RPS, and that start always continues: so it never
// ends worse, even where its own starts miss. On the neurologists' table (on
// its former grid of 21 levels) --starts 8 ends at 4.8792 and --starts 2 at
// 4.9112; --starts 2 after --starts 8 ends where the first did (or lower),
// and --previous after it repeats that fit.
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
  const std::vector<std::string> first = {"--starts", "8"};
  const std::vector<std::string> second = {"--starts", "2", "--seed", "3"};
  ASSERT_EQ(run_rpse(alone.path(), second).status, kExitConverged);
  const double missed = g2_of(alone);
  ASSERT_EQ(run_rpse(twice.path(), first).status, kExitConverged);
  const double reached = g2_of(twice);
  ASSERT_LT(reached, missed - 0.01) << "the second run's starts alone miss the first one's fit";
  const auto r = run_rpse(twice.path(), second);
  ASSERT_EQ(r.status, kExitConverged) << r.err;
  const double again = g2_of(twice);
  EXPECT_LE(again, reached) << r.err;
  EXPECT_NE(
      test::read_file(twice / "MULTISTART.RPS")
          .find("   Previous:         17   the values START.RPS held before the run (its twin: "
                "18), always continued"),
      std::string::npos);
  const auto previous = run_rpse(twice.path(), {"--previous"});
  EXPECT_EQ(previous.status, kExitConverged) << previous.err;
  EXPECT_LE(g2_of(twice), again);
}

// A table whose best fit lies on a corner of the box: five dichotomous
// items, 1,000 cases drawn from a model with a class of 1 % (prevalence
// 0.99), the large class's standard deviation on its lower bound 0.5 and
// the first item's slope on its upper bound 10 (standard deviation 1 held,
// 31 latent levels). Its best known fit, G² 7.4756, has prevalence 0.994,
// the second standard deviation 0.544 and the first slope on 10; a design
// that starts only inside the box ended at 7.6272 with either seed, with
// any evaluation limit. The starts on the faces and corners of the box
// reach it.
TEST(Search, CornerOptimumOfASimulatedTable) {
  std::string control =
      "five dichotomous items, a class of 1 %\r\n"
      "9999\r\n   0\r\n   0\r\n  31\r\n   5\r\n   2\r\n   2\r\n   1\r\n   0\r\n"
      "   0\r\n   0\r\n   0\r\n   0\r\n   2\r\n";
  for (int k = 16; k <= 24; ++k) control += "\r\n";
  for (const char* v : {"1.0", "1.0", "1.0", "0.5", "1.5", "1.5", "1.5", "1.5", "1.5", "-0.15",
                        "0.0", "0.15", "-0.15", "0.0"}) {
    control += std::string(10 - std::string(v).size(), ' ') + v + "\r\n";
  }
  const std::string data =
      "7 0 1 0 0 0 0 0 1 0 2 0 0 0 0 0\r\n"
      "0 2 0 5 0 6 0 28 0 2 2 15 1 52 4 872\r\n";
  for (const char* seed : {"20261222", "1"}) {
    SCOPED_TRACE(seed);
    TempDir dir;
    test::write_file(dir / "INPUT.RPS", control);
    test::write_file(dir / "DATA.RPS", data);
    const auto r = run_rpse(dir.path(), {"--starts", "64", "--seed", seed, "--quiet"});
    EXPECT_EQ(r.status, kExitConverged) << r.err;
    EXPECT_LE(best_g2(r.err), 7.4756 + 0.0001) << r.err;
    const auto start = test::split_lines(test::read_file(dir / "START.RPS"));
    ASSERT_GE(start.size(), 5u);
    EXPECT_GT(std::stod(start[3]), 0.99);         // the prevalence of the large class
    EXPECT_LT(std::stod(start[2]), 0.6);          // its standard deviation
    EXPECT_GT(std::stod(start[4]), 10.0 - 1e-6);  // the first slope, on its bound
  }
}

// The standard errors from the information understate the uncertainty: on
// the two neurologists' table at 21 levels the search ends in a class of
// 1.96 % with four other optima within 3 of its G² (both conditions in the
// warning line, DETAILS.RPS and the JSON); one search from those estimates
// without --starts says nothing of other optima; the pathologists' table with --starts has
// neither, and no such warning.
TEST(Search, StandardErrorsThatUnderstateTheUncertainty) {
  const std::string kLine = "rpse: warning: the standard errors from the information understate";
  TempDir dir;
  lay_example(dir, "neurologists", 21);
  const auto r = run_rpse(dir.path(), {"--starts", "8", "--details", "--json", "r.json"});
  ASSERT_EQ(r.status, kExitConverged) << r.err;
  const std::size_t at = r.err.find(kLine);
  ASSERT_NE(at, std::string::npos) << r.err;
  const std::string line = r.err.substr(at, r.err.find('\n', at) - at);
  EXPECT_NE(line.find("other optima within 3 of the fit's G2 4.8792: G2 4.8846 (0.0054 above)"),
            std::string::npos)
      << line;
  EXPECT_NE(line.find("distribution 1 has a prevalence of 0.0196 (below 0.02)"), std::string::npos)
      << line;
  EXPECT_NE(line.find("--bootstrap B with --starts N"), std::string::npos) << line;
  const std::string details = test::read_file(dir.path() / "DETAILS.RPS");
  const std::size_t said = details.find("These standard errors understate the uncertainty");
  ASSERT_NE(said, std::string::npos) << details;
  // Inside the section of standard errors, before its table.
  EXPECT_LT(details.find("1. STANDARD ERRORS"), said);
  EXPECT_LT(said, details.find("No.  Parameter"));
  EXPECT_NE(details.find("prevalence of 0.0196", said), std::string::npos);
  const std::string json = test::read_file(dir.path() / "r.json");
  EXPECT_NE(json.find("\"condition\": \"near_optimum\""), std::string::npos);
  EXPECT_NE(json.find("\"condition\": \"small_class\""), std::string::npos);

  // One search from the best fit's estimates (START.RPS): the small class
  // again, but no word of other optima.
  const auto plain = run_rpse(dir.path(), {"--previous", "--quiet"});
  const std::size_t plain_at = plain.err.find(kLine);
  ASSERT_NE(plain_at, std::string::npos) << plain.err;
  EXPECT_EQ(plain.err.find("optim", plain_at), std::string::npos) << plain.err;

  TempDir none;
  test::copy_example(none.path(), "pathologists");
  const auto p = run_rpse(none.path(), {"--starts", "4", "--details", "--json", "r.json"});
  ASSERT_EQ(p.status, kExitConverged) << p.err;
  EXPECT_EQ(p.err.find("understate"), std::string::npos) << p.err;
  EXPECT_EQ(test::read_file(none.path() / "DETAILS.RPS").find("understate"), std::string::npos);
  EXPECT_NE(test::read_file(none.path() / "r.json").find("\"understated\": []"), std::string::npos);
}

// A table with two known optima: the two neurologists at 21 levels, where
// the control file's start ends at 6.339 and the best fit is 4.8792. A
// replicate of --starts is refitted from the estimate and from the other
// optima of the data's search, and ends on the better whichever comes
// first; from the worse alone it stays there.
TEST(Search, ReplicateRefittedFromTheOptimaEndsOnTheBetter) {
  TempDir dir;
  lay_example(dir, "neurologists", 21);
  ASSERT_EQ(run_rpse(dir.path(), {"--starts", "8", "--quiet"}).status, kExitConverged);
  const auto saved = test::split_lines(test::read_file(dir.path() / "START.RPS"));
  auto table = std::make_unique<RunState>();
  table->dir = dir.path();
  prepare_run(*table, Reading::CheckOnly);
  table->MAXFN = 48400;
  ASSERT_EQ(saved.size(), static_cast<std::size_t>(table->NV));
  Vector best, control;
  for (int P = 1; P <= table->NV; ++P) {
    best(P) = std::stod(saved[static_cast<std::size_t>(P - 1)]);
    control(P) = table->X(P);
  }
  // Searches from the given vectors alone (none screened), as a replicate
  // continues the estimate and the other optima.
  const StartOutcome worse = best_of_starts(*table, 0, 0, {control});
  ASSERT_TRUE(worse.converged);
  EXPECT_NEAR(worse.g2, 6.339, 0.001);
  struct Case {
    const char* what;
    std::vector<Vector> starts;
  };
  for (const Case& c : {Case{"the better optimum second", {control, best}},
                        Case{"the better optimum first", {best, control}}}) {
    SCOPED_TRACE(c.what);
    const StartOutcome r = best_of_starts(*table, 0, 0, c.starts);
    ASSERT_TRUE(r.converged);
    EXPECT_NEAR(r.g2, 4.8792, 0.0001);
  }
  // With a screening of its own besides, the better optimum still wins.
  EXPECT_NEAR(best_of_starts(*table, 1, 5, {control, best}).g2, 4.8792, 0.0001);
  EXPECT_TRUE(best_of_starts(*table, 0, 0, {}).failed);
}

// --starts with --bootstrap: BOOTSTRAP.RPS and the one-class comparison's
// bootstrap are the same on one thread and on several, and BOOTSTRAP.RPS
// says how the replicates were fitted: by the two stages with 32 starts
// screened and 4 continued, and from the estimate and the other optima the
// data's search found (4 of them on this table).
TEST(Search, BootstrapWithStartsRepeatsOnAnyThreads) {
  std::string first, first_comparison;
  for (const char* jobs : {"1", "4"}) {
    SCOPED_TRACE(jobs);
    TempDir dir;
    lay_example(dir, "neurologists", 21);
    const auto r = run_rpse(dir.path(), {"--starts", "8", "--bootstrap", "24", "--jobs", jobs,
                                         "--compare-one-class", "--quiet"});
    ASSERT_EQ(r.status, kExitConverged) << r.err;
    const std::size_t at = r.err.find("rpse: one class against two:");
    ASSERT_NE(at, std::string::npos) << r.err;
    const std::string comparison = r.err.substr(at, r.err.find('\n', at) - at);
    EXPECT_NE(comparison.find("bootstrap p "), std::string::npos) << comparison;
    if (first_comparison.empty()) {
      first_comparison = comparison;
    } else {
      EXPECT_EQ(comparison, first_comparison);
    }
    const std::string table = test::read_file(dir.path() / "BOOTSTRAP.RPS");
    EXPECT_NE(table.find("(32 screened, 4 continued, the estimate and 4 other optima)"),
              std::string::npos)
        << table;
    EXPECT_NE(table.find("from each of the 4 other distinct optima that --starts 8"),
              std::string::npos)
        << table;
    if (first.empty()) {
      first = table;
    } else {
      EXPECT_EQ(table, first);
    }
  }
}

}  // namespace
}  // namespace rps
