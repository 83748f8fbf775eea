// Runs killed at random moments: after SIGKILL or SIGTERM, whenever it
// comes, every file of the run holds either its old contents or the
// complete new ones; after SIGTERM no temporary file is left, and the next
// run clears those that a SIGKILL left, in the folder of the run and beside
// the options' outputs elsewhere. Kept out of the valgrind pass: it starts
// the program a few hundred times.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <thread>

#include "run/run_end.h"
#include "tests/support/test_support.h"

namespace rps {
namespace {

using test::read_file;
using test::run_rpse;
using test::start_rpse;
using test::TempDir;
using test::write_file;

namespace fs = std::filesystem;

const char* const kOutputs[] = {"OUTPUT.RPS",    "START.RPS", "step.out", "MULTISTART.RPS",
                                "BOOTSTRAP.RPS", "r.json",    "f.svg"};

std::string old_contents(const std::string& name) { return "the old " + name + "\r\n"; }

// The folder of the run below the folder the program starts in (-C case)
// when `sub` is given; the options' outputs are named from the latter.
struct Mode {
  const char* what;
  std::vector<std::string> args;
  const char* sub = nullptr;
  // A run whose searches start also from the values START.RPS holds
  // (--starts): its outputs depend on what the killed run left there.
  bool reads_start_file = false;
};

bool option_output(const std::string& f) { return f == "r.json" || f == "f.svg"; }

// Where output f of a run in `dir` is.
fs::path at(const fs::path& dir, const Mode& mode, const std::string& f) {
  return mode.sub == nullptr || option_output(f) ? dir / f : dir / mode.sub / f;
}

void lay_case(const fs::path& dir, const Mode& mode) {
  const fs::path run = mode.sub == nullptr ? dir : dir / mode.sub;
  fs::create_directories(run);
  for (const char* f : {"INPUT.RPS", "DATA.RPS"}) {
    fs::copy_file(test::source_path(std::string("examples/pathologists/") + f), run / f);
  }
}

void lay_old_files(const fs::path& dir, const Mode& mode) {
  for (const char* f : kOutputs) write_file(at(dir, mode, f), old_contents(f));
}

bool has_temporaries(const fs::path& dir, const char* sub = nullptr) {
  for (const fs::path& d : {dir, sub == nullptr ? dir : dir / sub}) {
    for (const auto& e : fs::directory_iterator(d)) {
      if (e.path().filename().string().find(".new-") != std::string::npos) return true;
    }
  }
  return false;
}

TEST(Kill, EveryFileIsOldOrCompleteNew) {
  const Mode modes[] = {
      {"plain", {"--json", "r.json", "--plot", "f.svg"}},
      {"starts", {"--starts", "8", "--jobs", "2", "--json", "r.json"}, nullptr, true},
      {"bootstrap", {"--bootstrap", "20", "--jobs", "2", "--json", "r.json"}},
      {"outputs outside the run's folder",
       {"-C", "case", "--json", "r.json", "--plot", "f.svg"},
       "case"},
  };
  std::mt19937 gen(20261222);
  for (const Mode& mode : modes) {
    SCOPED_TRACE(mode.what);
    // The complete new files and the time a whole run takes.
    TempDir reference;
    lay_case(reference.path(), mode);
    lay_old_files(reference.path(), mode);
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(run_rpse(reference.path(), mode.args).status, kExitConverged);
    const auto took = std::chrono::steady_clock::now() - t0;
    std::map<std::string, std::string> fresh;
    for (const char* f : kOutputs) fresh[f] = read_file(at(reference.path(), mode, f));
    // START.RPS has a third complete state: a run saves the control file's
    // start values before it reads the data (the run below stops there).
    TempDir early;
    lay_case(early.path(), Mode{});
    write_file(early / "DATA.RPS", "");
    ASSERT_EQ(run_rpse(early.path()).status, kExitError);
    const std::string saved_start = read_file(early / "START.RPS");
    const auto span = std::chrono::duration_cast<std::chrono::microseconds>(took).count();
    std::uniform_int_distribution<long> when(0, span + span / 4);

    for (int trial = 0; trial < 24; ++trial) {
      const int sig = trial % 2 == 0 ? SIGKILL : SIGTERM;
      SCOPED_TRACE(trial);
      TempDir dir;
      lay_case(dir.path(), mode);
      lay_old_files(dir.path(), mode);
      const int pid = start_rpse(dir.path(), mode.args);
      std::this_thread::sleep_for(std::chrono::microseconds(when(gen)));
      kill(pid, sig);
      int status = 0;
      waitpid(pid, &status, 0);
      for (const char* f : kOutputs) {
        const std::string now = read_file(at(dir.path(), mode, f));
        const bool early_start = std::string(f) == "START.RPS" && now == saved_start;
        EXPECT_TRUE(now == old_contents(f) || now == fresh[f] || early_start)
            << f << " holds " << now.size() << " bytes of neither";
      }
      if (sig == SIGTERM) {
        EXPECT_FALSE(has_temporaries(dir.path(), mode.sub));
      }
      // The next run clears what a killed one left and completes; a run
      // that starts also from START.RPS gets the file the reference had.
      if (mode.reads_start_file) {
        write_file(at(dir.path(), mode, "START.RPS"), old_contents("START.RPS"));
      }
      ASSERT_EQ(run_rpse(dir.path(), mode.args).status, kExitConverged);
      EXPECT_FALSE(has_temporaries(dir.path(), mode.sub));
      for (const char* f : kOutputs) EXPECT_EQ(read_file(at(dir.path(), mode, f)), fresh[f]) << f;
    }
  }
}

// Two runs at once in two folders write the same outputs elsewhere: each
// one's sweep of stale temporaries at its start meets the other's live
// temporaries now and then, and must leave them (they are locked). Both
// runs complete, and no temporary is left.
TEST(Kill, TwoRunsWritingTheSameFilesLeaveEachOthersTemporaries) {
  TempDir top;
  for (const char* d : {"a", "b"}) {
    fs::create_directory(top / d);
    test::copy_example(top / d, "neurologists");
  }
  auto args = [](const char* d) {
    return std::vector<std::string>{"-C",    d,       "--json", "r.json", "--plot",
                                    "f.svg", "--csv", "t",      "--quiet"};
  };
  // How long one run takes, so that the second starts while the first writes.
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_EQ(run_rpse(top.path(), args("a")).status, kExitConverged);
  const auto span =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0)
          .count();
  std::mt19937 gen(7);
  std::uniform_int_distribution<long> when(span / 2, span + span / 4);
  for (int trial = 0; trial < 30; ++trial) {
    SCOPED_TRACE(trial);
    const int first = start_rpse(top.path(), args("a"));
    std::this_thread::sleep_for(std::chrono::microseconds(when(gen)));
    const int second = start_rpse(top.path(), args("b"));
    for (const int pid : {first, second}) {
      int status = 0;
      waitpid(pid, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    const std::string json = read_file(top / "r.json");
    EXPECT_EQ(json.substr(json.size() - 3), "}\r\n");
  }
  for (const auto& e : fs::directory_iterator(top.path())) {
    EXPECT_EQ(e.path().filename().string().find(".new-"), std::string::npos) << e.path();
  }
}

// rpse import --force into a folder of another case, killed at random
// moments: DATA.RPS, INPUT.RPS and RATERS.json are all old or all new, or
// the marker IMPORT.INCOMPLETE stands beside them and a run refuses the
// folder; the next import replaces all three and removes the marker.
TEST(Kill, ImportReplacesTheCaseAsOne) {
  const char* const kCase[] = {"DATA.RPS", "INPUT.RPS", "RATERS.json"};
  TempDir tables;
  write_file(tables / "a.csv", "A,B\n1,2\n2,2\n1,1\n");
  std::string b = "P,Q,R,S\n";
  for (int k = 0; k < 2000; ++k) b += std::to_string(k % 2 + 1) + ",2,1," + (k % 3 ? "1\n" : "2\n");
  write_file(tables / "b.csv", b);
  const auto lay = [&](const fs::path& dir) {
    ASSERT_EQ(run_rpse(dir, {"import", (tables / "a.csv").string()}).status, kExitConverged);
  };
  std::map<std::string, std::string> old_case, new_case;
  TempDir reference;
  lay(reference.path());
  for (const char* f : kCase) old_case[f] = read_file(reference / f);
  const std::vector<std::string> args = {"import", (tables / "b.csv").string(), "--force"};
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_EQ(run_rpse(reference.path(), args).status, kExitConverged);
  const auto took = std::chrono::steady_clock::now() - t0;
  for (const char* f : kCase) new_case[f] = read_file(reference / f);
  const auto span = std::chrono::duration_cast<std::chrono::microseconds>(took).count();
  std::uniform_int_distribution<long> when(0, span + span / 4);
  std::mt19937 gen(20270102);
  int marked = 0;
  for (int trial = 0; trial < 100; ++trial) {
    SCOPED_TRACE(trial);
    TempDir dir;
    lay(dir.path());
    const int pid = start_rpse(dir.path(), args);
    std::this_thread::sleep_for(std::chrono::microseconds(when(gen)));
    kill(pid, trial % 2 == 0 ? SIGKILL : SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    int olds = 0, news = 0;
    for (const char* f : kCase) {
      const std::string now = read_file(dir / f);
      olds += now == old_case[f] ? 1 : 0;
      news += now == new_case[f] ? 1 : 0;
      EXPECT_TRUE(now == old_case[f] || now == new_case[f]) << f;
    }
    if (fs::exists(dir / "IMPORT.INCOMPLETE")) {
      ++marked;
      const auto run = run_rpse(dir.path());
      EXPECT_EQ(run.status, kExitError);
      EXPECT_NE(run.out.find("the folder holds IMPORT.INCOMPLETE"), std::string::npos) << run.out;
      EXPECT_FALSE(fs::exists(dir / "OUTPUT.RPS"));
    } else {
      EXPECT_TRUE(olds == 3 || news == 3) << olds << " old files, " << news << " new";
    }
    // The next import clears what a killed one left and completes.
    ASSERT_EQ(run_rpse(dir.path(), args).status, kExitConverged);
    EXPECT_FALSE(fs::exists(dir / "IMPORT.INCOMPLETE"));
    EXPECT_FALSE(has_temporaries(dir.path()));
    for (const char* f : kCase) EXPECT_EQ(read_file(dir / f), new_case[f]) << f;
  }
  RecordProperty("killed_with_the_marker", marked);
}

}  // namespace
}  // namespace rps
