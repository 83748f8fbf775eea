// How a run leaves step.out when it stops with an error. The search keeps
// its trace in memory and replaces step.out whole; a stop after the search
// began leaves exactly the lines written until then, as the ordinary ends
// do, and a stop before it leaves step.out as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "run/run_end.h"
#include "tests/support/test_support.h"

namespace rps {
namespace {

using test::lines;
using test::read_file;
using test::run_rpse;
using test::RunLimits;
using test::TempDir;
using test::write_file;

namespace fs = std::filesystem;

const std::string kOldTrace = "old trace of an earlier run\r\n";
// The first line of every trace: the search has begun.
const std::string kFirstLine = "  \r\n";

// The small two-rater case, with control-file lines replaced (1-based).
std::string control(int iprev, int maxfn, const std::vector<std::pair<int, std::string>>& edits) {
  std::vector<std::string> ls = test::split_lines(test::two_rater_control("Stops", iprev, maxfn));
  for (const auto& [line, text] : edits) ls[static_cast<std::size_t>(line - 1)] = text;
  return lines(ls);
}

// The start values of the two-rater case, as START.RPS holds them.
const std::string kStartValues = "1.0\n1.0\n1.0\n0.4\n1.5\n1.5\n-0.5\n0.5\n";

void lay_case(const TempDir& dir, const std::string& input) {
  write_file(dir / "INPUT.RPS", input);
  write_file(dir / "DATA.RPS", test::kTwoRaterData);
}

// START.RPS as a link to a file of start values: read through the link, but
// never written through it, so the run stops when it saves the estimates.
void lay_linked_start(const TempDir& dir) {
  lay_case(dir, control(1, 2000, {}));
  write_file(dir / "values.txt", kStartValues);
  fs::create_symlink("values.txt", dir / "START.RPS");
}

std::string all_output(const test::RunResult& r) { return r.out + r.err; }

enum class Trace { Old, FirstLine, AsASoundRun };

struct Stop {
  const char* name;
  std::function<void(const TempDir&)> lay;  // the case, with what stops it
  // For AsASoundRun: the same case without the fault, whose step.out the
  // stopped run must have written.
  std::function<void(const TempDir&)> lay_sound;
  std::vector<std::string> args;
  RunLimits limits;
  std::string message;  // part of the error line
  Trace trace;
};

TEST(Stops, StepOutAfterEveryStopAfterTheSearchBegan) {
  // Parameter 3 held at 0: the model has no likelihood at the start.
  const std::string undefined = control(0, 2000, {{16, "3"}, {27, "0.0"}});
  const auto lay_undefined = [&](const TempDir& d) { lay_case(d, undefined); };
  const auto lay_sound = [](const TempDir& d) { lay_case(d, control(0, 2000, {})); };
  const auto lay_sound_start = [](const TempDir& d) {
    lay_case(d, control(1, 2000, {}));
    write_file(d / "START.RPS", kStartValues);
  };
  const std::string no_density =
      "parameter 3 (standard deviation of latent distribution 2, "
      "INPUT.RPS line 27) = 0";
  const Stop stops[] = {
      {"undefined start", lay_undefined, nullptr, {}, {}, no_density, Trace::FirstLine},
      {"undefined start, quiet",
       lay_undefined,
       nullptr,
       {"--quiet"},
       {},
       no_density,
       Trace::FirstLine},
      {"undefined start, with a limit",
       lay_undefined,
       nullptr,
       {"--max-evaluations", "5"},
       {},
       no_density,
       Trace::FirstLine},
      // Every start fails; the best of them, the control file's own, runs
      // again with its outputs and stops as the plain run does.
      {"undefined start, several starts",
       lay_undefined,
       nullptr,
       {"--starts", "2", "--quiet"},
       {},
       no_density,
       Trace::FirstLine},
      // The evaluation limit ends the search, then the report does not fit
      // on the disk.
      {"report that cannot be written after the limit",
       [](const TempDir& d) { lay_case(d, control(0, 3, {})); },
       nullptr,
       {},
       RunLimits{false, 1000},
       "OUTPUT.RPS",
       Trace::FirstLine},
      {"report that cannot be written after convergence",
       lay_sound,
       lay_sound,
       {"--quiet"},
       RunLimits{false, 1000},
       "OUTPUT.RPS",
       Trace::AsASoundRun},
      {"estimates that cannot be saved",
       lay_linked_start,
       lay_sound_start,
       {"--quiet"},
       {},
       "START.RPS: is a symbolic link",
       Trace::AsASoundRun},
      {"estimates of the best start that cannot be saved",
       lay_linked_start,
       lay_sound_start,
       {"--quiet", "--starts", "2"},
       {},
       "START.RPS: is a symbolic link",
       Trace::AsASoundRun},
      // The search opens step.out, then cannot create second.mat: no line
      // was written, so the old trace stays.
      {"second.mat that cannot be created",
       [&](const TempDir& d) {
         lay_case(d, control(0, 2000, {}));
         fs::create_directory(d / "second.mat");
       },
       nullptr,
       {},
       {},
       "second.mat",
       Trace::Old},
  };
  for (const Stop& s : stops) {
    SCOPED_TRACE(s.name);
    TempDir dir;
    s.lay(dir);
    write_file(dir / "step.out", kOldTrace);
    const auto r = run_rpse(dir.path(), s.args, s.limits);
    EXPECT_EQ(r.status, kExitError) << all_output(r);
    EXPECT_NE(all_output(r).find(" <<ERROR>>  "), std::string::npos) << all_output(r);
    EXPECT_NE(all_output(r).find(s.message), std::string::npos) << all_output(r);
    const std::string trace = read_file(dir / "step.out");
    switch (s.trace) {
      case Trace::Old: EXPECT_EQ(trace, kOldTrace); break;
      case Trace::FirstLine: EXPECT_EQ(trace, kFirstLine); break;
      case Trace::AsASoundRun: {
        TempDir sound;
        s.lay_sound(sound);
        const auto ok = run_rpse(sound.path(), s.args);
        ASSERT_EQ(ok.status, kExitConverged) << all_output(ok);
        const std::string whole = read_file(sound / "step.out");
        EXPECT_NE(whole.find("CHISQ"), std::string::npos);
        EXPECT_EQ(trace, whole);
        break;
      }
    }
  }
}

// A stop before the search began leaves step.out as it was, and creates
// none where there was none.
TEST(Stops, StepOutUntouchedByAStopBeforeTheSearch) {
  const Stop stops[] = {
      {"bad control line",
       [](const TempDir& d) {
         lay_case(d, control(0, 2000, {{5, "1l"}}));
       },
       nullptr,
       {},
       {},
       "INPUT.RPS line 5",
       Trace::Old},
      {"missing data",
       [](const TempDir& d) { write_file(d / "INPUT.RPS", control(0, 2000, {})); },
       nullptr,
       {},
       {},
       "DATA.RPS",
       Trace::Old},
      {"bad data",
       [](const TempDir& d) {
         write_file(d / "INPUT.RPS", control(0, 2000, {}));
         write_file(d / "DATA.RPS", "40 8 x 45\n");
       },
       nullptr,
       {},
       {},
       "DATA.RPS line 1",
       Trace::Old},
      {"rejected design",
       [](const TempDir& d) {
         lay_case(d, control(0, 2000, {{7, "3"}, {14, "1"}}));
       },
       nullptr,
       {},
       {},
       "Varying panel design",
       Trace::Old},
      {"missing start-value file",
       [](const TempDir& d) { lay_case(d, control(1, 2000, {})); },
       nullptr,
       {},
       {},
       "START.RPS",
       Trace::Old},
      {"bad control line, several starts",
       [](const TempDir& d) {
         lay_case(d, control(0, 2000, {{5, "1l"}}));
       },
       nullptr,
       {"--starts", "2"},
       {},
       "INPUT.RPS line 5",
       Trace::Old},
  };
  for (const Stop& s : stops) {
    for (bool old : {true, false}) {
      SCOPED_TRACE(s.name);
      SCOPED_TRACE(old ? "old step.out" : "no step.out");
      TempDir dir;
      s.lay(dir);
      if (old) write_file(dir / "step.out", kOldTrace);
      const auto r = run_rpse(dir.path(), s.args, s.limits);
      EXPECT_EQ(r.status, kExitError) << all_output(r);
      EXPECT_NE(all_output(r).find(s.message), std::string::npos) << all_output(r);
      if (old) {
        EXPECT_EQ(read_file(dir / "step.out"), kOldTrace);
      } else {
        EXPECT_FALSE(fs::exists(dir / "step.out"));
      }
    }
  }
}

// The start values of START.RPS are named with their lines there: the
// prevalence held at 1 leaves distribution 1 no weight.
TEST(Stops, UndefinedStartNamesTheLineOfTheStartFile) {
  TempDir dir;
  lay_case(dir, control(1, 2000, {{16, "4"}}));
  write_file(dir / "START.RPS", "1.0\n1.0\n1.0\n\n1\n1.5\n1.5\n-0.5\n0.5\n");
  const auto r = run_rpse(dir.path());
  EXPECT_EQ(r.status, kExitError);
  EXPECT_NE(r.out.find(" <<ERROR>>  the objective is undefined at the start values: parameter 4 "
                       "(prevalence of latent distribution 2, START.RPS line 5) = 1 leaves "
                       "latent distribution 1 no weight, and its weights, normalised by their "
                       "sum 0, are undefined (a prevalence must lie strictly between 0 and 1); "
                       "run stopped.\r\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(read_file(dir / "step.out"), kFirstLine);
}

}  // namespace
}  // namespace rps
