// The command line: options for people and scripts, and the multi-start
// search whose outputs are those of its best start.
#include <gtest/gtest.h>

#include <filesystem>

#include "run/run_end.h"
#include "tests/support/test_support.h"

namespace rps {
namespace {

using test::read_file;
using test::run_rpse;
using test::TempDir;
using test::write_file;

namespace fs = std::filesystem;

void lay_example(const TempDir& dir, const std::string& name) {
  test::copy_example(dir.path(), name);
}

TEST(CommandLine, GoodAndBadArguments) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* out;  // text the standard output holds
    const char* err;  // text the standard error holds
  };
  const Case cases[] = {
      {{"--help"}, 0, "--starts", ""},
      {{"--version"}, 0, "rpse 1.0", ""},
      {{"--bogus"}, 1, "", "rpse: "},
      {{"--starts", "0"}, 1, "", "--starts"},
      {{"--starts", "two"}, 1, "", "--starts"},
      {{"--jobs", "0"}, 1, "", "--jobs"},
      {{"--seed", "-5"}, 1, "", "--seed"},
      {{"--max-evaluations", "0"}, 1, "", "--max-evaluations"},
      {{"--csv", ""}, 1, "", "the CSV files' prefix is empty"},
      {{"-C", "/no/such/folder"}, 1, "", "/no/such/folder"},
      {{"extra"}, 1, "", "usage: rpse"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    TempDir dir;
    const auto r = run_rpse(dir.path(), c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    if (c.status == 1) {
      // One line, and nothing written into the folder.
      EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
      EXPECT_TRUE(r.out.empty());
      EXPECT_TRUE(fs::is_empty(dir.path()));
    }
  }
}

// --help for people: lines within 80 columns, each ended with CR LF, and
// every option of the command line in it.
TEST(CommandLine, HelpFitsIn80Columns) {
  TempDir dir;
  const auto r = run_rpse(dir.path(), {"--help"});
  ASSERT_EQ(r.status, kExitConverged);
  std::size_t start = 0;
  for (std::size_t end = r.out.find("\r\n"); end != std::string::npos;
       end = r.out.find("\r\n", start)) {
    const std::string line = r.out.substr(start, end - start);
    EXPECT_LE(line.size(), 80u) << line;
    EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    start = end + 2;
  }
  EXPECT_EQ(start, r.out.size());
  for (const char* option : {"--directory", "--check", "--quiet", "--max-evaluations", "--starts",
                             "--seed", "--jobs", "--bootstrap", "--json", "--plot", "--csv"}) {
    EXPECT_NE(r.out.find(option), std::string::npos) << option;
  }
}

TEST(CommandLine, DirectoryOptionRunsThere) {
  TempDir here, there;
  lay_example(there, "neurosis");
  const auto r = run_rpse(here.path(), {"-C", there.path().string()});
  EXPECT_EQ(r.status, kExitConverged);
  EXPECT_TRUE(fs::exists(there / "OUTPUT.RPS"));
  EXPECT_TRUE(fs::is_empty(here.path()));
}

TEST(CommandLine, PlainRunWritesNothingMore) {
  TempDir dir;
  lay_example(dir, "neurosis");
  const auto r = run_rpse(dir.path());
  EXPECT_EQ(r.status, kExitConverged);
  EXPECT_TRUE(r.err.empty()) << r.err;
  EXPECT_FALSE(fs::exists(dir / "MULTISTART.RPS"));
  TempDir one;
  lay_example(one, "neurosis");
  const auto r1 = run_rpse(one.path(), {"--starts", "1"});
  EXPECT_EQ(r1.out, r.out);
  EXPECT_EQ(read_file(one / "OUTPUT.RPS"), read_file(dir / "OUTPUT.RPS"));
  EXPECT_FALSE(fs::exists(one / "MULTISTART.RPS"));
}

// Starts of the neurologists' data, which has several local optima.
struct Multi {
  TempDir dir;
  test::RunResult result;
  // At the example's own grid, or at `levels` latent levels.
  explicit Multi(const std::vector<std::string>& args, int levels = 0) {
    lay_example(dir, "neurologists");
    if (levels > 0) test::set_latent_levels(dir.path(), levels);
    result = run_rpse(dir.path(), args);
  }
};

TEST(MultiStart, SameSeedSameTableOtherSeedAnother) {
  Multi a({"--starts", "12", "--seed", "7"});
  Multi b({"--starts", "12", "--seed", "7"});
  Multi c({"--starts", "12", "--seed", "8"});
  ASSERT_EQ(a.result.status, kExitConverged) << a.result.out;
  EXPECT_EQ(read_file(a.dir / "MULTISTART.RPS"), read_file(b.dir / "MULTISTART.RPS"));
  EXPECT_NE(read_file(a.dir / "MULTISTART.RPS"), read_file(c.dir / "MULTISTART.RPS"));
  EXPECT_NE(a.result.err.find("rpse: 96 starts screened"), std::string::npos) << a.result.err;
}

TEST(MultiStart, ThreadsShareNothing) {
  Multi one({"--starts", "10", "--jobs", "1"});
  Multi many({"--starts", "10", "--jobs", "8"});
  for (const char* f : {"MULTISTART.RPS", "OUTPUT.RPS", "START.RPS", "step.out"}) {
    EXPECT_EQ(read_file(one.dir / f), read_file(many.dir / f)) << f;
  }
  EXPECT_EQ(one.result.out, many.result.out);
}

// The best start's vector, as its row in MULTISTART.RPS gives it.
std::vector<std::string> best_vector(const std::string& table) {
  const std::size_t row = table.find("\r\n  *");
  EXPECT_NE(row, std::string::npos);
  const std::string line = table.substr(row + 2, table.find("\r\n", row + 2) - row - 2);
  std::vector<std::string> values;
  std::istringstream words(line.substr(54));
  for (std::string w; words >> w;) values.push_back(w);
  return values;
}

TEST(MultiStart, BestStartReplaysByteForByte) {
  Multi multi({"--starts", "16"});
  ASSERT_EQ(multi.result.status, kExitConverged);
  const auto vector = best_vector(read_file(multi.dir / "MULTISTART.RPS"));
  ASSERT_EQ(vector.size(), 12u);
  // The local optimum of the control file's own start (6.339) is beaten.
  const std::size_t at = multi.result.err.find("best G2 ");
  ASSERT_NE(at, std::string::npos) << multi.result.err;
  EXPECT_LT(std::stod(multi.result.err.substr(at + 8)), 6.0) << multi.result.err;

  TempDir replay;
  lay_example(replay, "neurologists");
  std::string control = read_file(replay / "INPUT.RPS");
  const std::size_t line3 = control.find("\r\n", control.find("\r\n") + 2) + 2;
  control.replace(line3, 4, "   1");  // IPREV = 1: start from START.RPS
  write_file(replay / "INPUT.RPS", control);
  std::string start;
  for (const auto& v : vector) start += std::string(20 - v.size(), ' ') + v + "\r\n";
  write_file(replay / "START.RPS", start);
  const auto plain = run_rpse(replay.path());
  EXPECT_EQ(plain.status, multi.result.status);
  EXPECT_EQ(plain.out, multi.result.out);
  for (const char* f : {"OUTPUT.RPS", "START.RPS", "step.out"}) {
    EXPECT_EQ(read_file(replay / f), read_file(multi.dir / f)) << f;
  }
}

TEST(MultiStart, WarnsWhenFewSearchesReachTheBestFit) {
  // The neurologists on 21 latent levels (the example's grid before it
  // moved to 51, where the best fit is reached by most searches): 64 starts
  // screened, 8 continued, all of them converged and 2 of those to the best
  // fit.
  Multi multi({"--starts", "8"}, 21);
  const std::string table = read_file(multi.dir / "MULTISTART.RPS");
  EXPECT_NE(multi.result.err.find("rpse: 64 starts screened on "), std::string::npos);
  EXPECT_NE(multi.result.err.find(", 8 continued: 8 converged, 0 stopped at the evaluation "
                                  "limit, 0 failed; best G2 4.8792"),
            std::string::npos)
      << multi.result.err;
  EXPECT_NE(multi.result.err.find("rpse: warning: the best fit (G2 4.8792) was reached by only 2 "
                                  "of 8 converged searches; a better one may exist: try more "
                                  "starts"),
            std::string::npos)
      << multi.result.err;
  EXPECT_NE(table.find("Distinct optima"), std::string::npos);
  EXPECT_NE(table.find("   Starts:           64   screened with at most 2000 evaluations each"),
            std::string::npos);
}

// The neurologists' example with another evaluation limit in line 2 of the
// control file.
void lay_with_limit(const TempDir& dir, int maxfn) {
  lay_example(dir, "neurologists");
  std::string control = read_file(dir / "INPUT.RPS");
  const std::size_t eol = control.find('\n');
  const std::size_t line2 = control.find('\n', eol + 1);
  std::string limit = std::to_string(maxfn);
  limit.insert(0, 4 - limit.size(), ' ');
  control.replace(eol + 1, line2 - eol - 1, limit);
  write_file(dir / "INPUT.RPS", control);
}

// A start stopped at the evaluation limit is counted apart and never taken
// for an optimum; the warning names the option and a limit that would do.
TEST(CommandLine, StartsStoppedAtTheLimitAreNoOptima) {
  TempDir dir;
  lay_with_limit(dir, 40);
  const auto r = run_rpse(dir.path(), {"--starts", "4", "--max-evaluations", "40"});
  EXPECT_EQ(r.status, kExitLimit) << r.err;
  const std::string table = read_file(dir / "MULTISTART.RPS");
  EXPECT_NE(table.find("   Converged:         0"), std::string::npos) << table;
  EXPECT_NE(table.find("   Stopped:           4"), std::string::npos) << table;
  EXPECT_NE(table.find("   none: no search converged\r\n"), std::string::npos) << table;
  EXPECT_NE(r.err.find("4 continued: 0 converged, 4 stopped at the evaluation limit, 0 failed"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("rpse: warning: no search converged within the evaluation limit of 40: "
                       "the best G2 is a point of an unfinished search, not an optimum; let the "
                       "searches run longer with --max-evaluations 80\r\n"),
            std::string::npos)
      << r.err;
}

// Without --max-evaluations the continued searches have the larger of the
// control file's limit and the design's budget (400 per square of the 11
// free parameters), and the best search is repeated with it: the run's
// outputs are those of a plain run from its start vector with that limit.
// A plain run keeps the control file's limit.
TEST(CommandLine, ContinuedSearchesHaveTheDesignsBudget) {
  TempDir dir, replay;
  lay_with_limit(dir, 40);
  const auto r = run_rpse(dir.path(), {"--starts", "4"});
  EXPECT_EQ(r.status, kExitConverged) << r.err;
  EXPECT_NE(r.err.find("4 continued: 4 converged, 0 stopped"), std::string::npos) << r.err;
  const std::string table = read_file(dir / "MULTISTART.RPS");
  EXPECT_NE(table.find("the most promising, to convergence or the limit of 48400\r\n"),
            std::string::npos)
      << table;
  // The best search needed more evaluations than the control file's limit.
  const std::size_t row = table.find("\r\n  *");
  ASSERT_NE(row, std::string::npos) << table;
  std::istringstream fields(table.substr(row + 5, 49));
  int number = 0, from = 0, evaluations = 0;
  double g2 = 0.0;
  fields >> number >> from >> g2 >> evaluations;
  EXPECT_GT(evaluations, 40) << table;
  lay_with_limit(replay, 40);
  std::string control = read_file(replay / "INPUT.RPS");
  const std::size_t line3 = control.find('\n', control.find('\n') + 1) + 1;
  control.replace(line3, 4, "   1");  // IPREV = 1: start from START.RPS
  write_file(replay / "INPUT.RPS", control);
  std::string start;
  for (const auto& v : best_vector(table)) start += std::string(20 - v.size(), ' ') + v + "\r\n";
  write_file(replay / "START.RPS", start);
  const auto plain = run_rpse(replay.path(), {"--max-evaluations", "48400"});
  EXPECT_EQ(plain.status, kExitConverged) << plain.err;
  EXPECT_EQ(plain.out, r.out);
  for (const char* f : {"OUTPUT.RPS", "START.RPS", "step.out"}) {
    EXPECT_EQ(read_file(replay / f), read_file(dir / f)) << f;
  }
  // The plain run with the control file's limit stops there.
  const auto short_run = run_rpse(replay.path());
  EXPECT_EQ(short_run.status, kExitLimit) << short_run.err;
  EXPECT_NE(short_run.err.find("or allow more evaluations with --max-evaluations 80\r\n"),
            std::string::npos)
      << short_run.err;
}

// --max-evaluations replaces the control file's limit: the run is the one
// whose control file holds that limit, file for file.
TEST(CommandLine, MaxEvaluationsReplacesTheControlFilesLimit) {
  TempDir short_limit, long_limit;
  lay_with_limit(short_limit, 40);
  lay_with_limit(long_limit, 9000);
  const auto a = run_rpse(short_limit.path(), {"--max-evaluations", "9000"});
  const auto b = run_rpse(long_limit.path());
  EXPECT_EQ(a.status, kExitConverged);
  EXPECT_EQ(a.out, b.out);
  for (const char* f : {"OUTPUT.RPS", "START.RPS", "step.out"}) {
    EXPECT_EQ(read_file(short_limit / f), read_file(long_limit / f)) << f;
  }
  // And every search of a multi-start run, the screening too: with the
  // limit of 40 none converges, with this one all do (the 4 most promising,
  // and the start from the START.RPS that the run above left, when it is
  // not among them).
  const auto m = run_rpse(short_limit.path(), {"--starts", "4", "--max-evaluations", "100000"});
  EXPECT_EQ(m.status, kExitConverged);
  const bool all = m.err.find("4 continued: 4 converged, 0 stopped") != std::string::npos ||
                   m.err.find("5 continued: 5 converged, 0 stopped") != std::string::npos;
  EXPECT_TRUE(all) << m.err;
}

}  // namespace
}  // namespace rps
