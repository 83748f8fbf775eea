// Files and command lines that a careless or hostile user, or a failing
// machine, gives the program. Each case runs in a fresh folder and checks the
// exit status, the message, and the state of every file afterwards: nothing
// outside the folder touched, no old file lost, no temporary file left.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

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

// lay_case writes this text and input_kept compares against it, so both must come from the same
// call. With iprev 1 the run reads its start values from START.RPS; with 0 it does not need that
// file.
std::string control(int iprev) { return test::two_rater_control("Hostile", iprev); }

const std::string kPrecious = "a file of the user's, outside the folder\n";

// Lays the two inputs that a run needs. START.RPS is not laid even for iprev 1, which is how the
// case of the missing start values comes about.
void lay_case(const TempDir& dir, int iprev = 0) {
  write_file(dir / "INPUT.RPS", control(iprev));
  write_file(dir / "DATA.RPS", test::kTwoRaterData);
}

// Names in the folder that hold a temporary of the program.
std::vector<std::string> temporaries(const fs::path& dir) {
  std::vector<std::string> found;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    // The mark may stand anywhere in the name, so a user's file such as notes.new-AbC123 is listed
    // too and callers must allow for it. Subfolders are not searched, and the order of the names
    // is unspecified.
    if (name.find(".new-") != std::string::npos) found.push_back(name);
  }
  return found;
}

// One row of the table: lay prepares the folders, the program runs in dir with args, then status,
// says and check are compared with the outcome. The folder outside is never passed to the program;
// it only shows whether a link was followed.
struct Case {
  const char* what;
  std::function<void(const TempDir& dir, const TempDir& outside)> lay;
  std::vector<std::string> args;
  int status;
  const char* says;  // in the console (or, for a bad command line, standard error)
  // May be left empty when the status, the message and the search for temporaries are enough.
  std::function<void(const TempDir& dir, const TempDir& outside)> check;
};

// The target is written first, so the link leads to a real file. create_symlink throws if the name
// is taken, so the name must not be one that lay_case lays.
void link_outside(const TempDir& dir, const TempDir& outside, const char* name) {
  write_file(outside / "target", kPrecious);
  fs::create_symlink(outside / "target", dir / name);
}

// Writing through the link would change the target's bytes. Whether the link itself is still in
// the folder is not looked at.
void outside_untouched(const TempDir&, const TempDir& outside) {
  EXPECT_EQ(read_file(outside / "target"), kPrecious);
}

// For dangling links: opening one for writing would create its target, and the folder would no
// longer be empty.
void nothing_outside(const TempDir&, const TempDir& outside) {
  EXPECT_TRUE(fs::is_empty(outside.path()));
}

TEST(Hostile, FilesAndCommandLines) {
  // Captures the bare pointer, which is good for the whole test because each name is a string
  // literal.
  const auto fifo = [](const char* name, int iprev) {
    return [name, iprev](const TempDir& dir, const TempDir&) {
      lay_case(dir, iprev);
      // mkfifo fails on an existing name, so a laid input has to go first; for a name that was
      // never laid, remove does nothing and reports no error.
      fs::remove(dir / name);
      // A failed ASSERT leaves only this lambda, so the loop below still runs the program for that
      // case.
      ASSERT_EQ(mkfifo((dir / name).c_str(), 0644), 0);
    };
  };
  const auto linked = [](const char* name) {
    return [name](const TempDir& dir, const TempDir& outside) {
      lay_case(dir);
      link_outside(dir, outside, name);
    };
  };
  const auto dangling = [](const char* name) {
    return [name](const TempDir& dir, const TempDir& outside) {
      lay_case(dir);
      // Needed for DATA.RPS, which lay_case has just written; OUTPUT.RPS is not there yet and the
      // call passes over it.
      fs::remove(dir / name);
      fs::create_symlink(outside / "nothing-here", dir / name);
    };
  };
  const auto plain = [](const TempDir& dir, const TempDir&) { lay_case(dir); };
  // Shows that the run stopped before any report. It compares with control(0), so it fits only
  // cases laid with iprev 0.
  const auto input_kept = [](const TempDir& dir, const TempDir&) {
    EXPECT_EQ(read_file(dir / "INPUT.RPS"), control(0));
    EXPECT_FALSE(fs::exists(dir / "OUTPUT.RPS"));
  };
  // Own files must be recognised however the path is spelled: "./START.RPS" and
  // "sub/../OUTPUT.RPS" are both refused, although neither START.RPS nor the folder sub exists at
  // that point.
  const Case cases[] = {
      {"a link at the report",
       linked("OUTPUT.RPS"),
       {},
       1,
       "OUTPUT.RPS: is a symbolic link",
       outside_untouched},
      {"a link at the trace",
       linked("step.out"),
       {},
       1,
       "step.out: is a symbolic link",
       outside_untouched},
      {"a link at the start values",
       linked("START.RPS"),
       {},
       1,
       "START.RPS: is a symbolic link",
       outside_untouched},
      {"a link at the multi-start table",
       linked("MULTISTART.RPS"),
       {"--starts", "2"},
       1,
       "MULTISTART.RPS: is a symbolic link",
       outside_untouched},
      {"a link at the bootstrap table",
       linked("BOOTSTRAP.RPS"),
       {"--bootstrap", "2"},
       1,
       "BOOTSTRAP.RPS: is a symbolic link",
       outside_untouched},
      {"a link at second.mat",
       linked("second.mat"),
       {},
       1,
       "second.mat: is a symbolic link",
       outside_untouched},
      {"a dangling link at the data",
       dangling("DATA.RPS"),
       {},
       1,
       "DATA.RPS: is a symbolic link",
       nothing_outside},
      {"a dangling link at the report",
       dangling("OUTPUT.RPS"),
       {},
       1,
       "OUTPUT.RPS: is a symbolic link",
       nothing_outside},
      {"a FIFO at the control file", fifo("INPUT.RPS", 0), {}, 1, "INPUT.RPS: is a FIFO", {}},
      {"a FIFO at the data", fifo("DATA.RPS", 0), {}, 1, "DATA.RPS: is a FIFO", {}},
      {"a FIFO at the report", fifo("OUTPUT.RPS", 0), {}, 1, "OUTPUT.RPS: is a FIFO", {}},
      {"a FIFO at the trace", fifo("step.out", 0), {}, 1, "step.out: is a FIFO", {}},
      {"a FIFO at the start values read", fifo("START.RPS", 1), {}, 1, "START.RPS: is a FIFO", {}},
      {"a FIFO at the JSON", fifo("r.json", 0), {"--json", "r.json"}, 1, "r.json: is a FIFO", {}},
      {"a read-only second.mat",
       [](const TempDir& dir, const TempDir&) {
         lay_case(dir);
         write_file(dir / "second.mat", "");
         // Replaces the whole mode, leaving 0400. Unlike a link at the same name, which ends the
         // run with status 1, this must not keep the run from converging.
         fs::permissions(dir / "second.mat", fs::perms::owner_read);
       },
       {},
       0,
       "Convergence achieved",
       {}},
      {"the JSON over the control file",
       plain,
       {"--json", "INPUT.RPS"},
       1,
       "INPUT.RPS: the file of --json is the run's own INPUT.RPS",
       input_kept},
      {"the JSON over the start values",
       plain,
       {"--json", "./START.RPS"},
       1,
       "the file of --json is the run's own START.RPS",
       input_kept},
      {"the JSON over the report by a detour",
       plain,
       {"--json", "sub/../OUTPUT.RPS"},
       1,
       "the file of --json is the run's own OUTPUT.RPS",
       input_kept},
      {"the JSON and the figure in one file",
       plain,
       {"--json", "r.svg", "--plot", "r.svg"},
       1,
       "r.svg: the file of --json is also the file of --plot",
       [](const TempDir& dir, const TempDir&) {
         // Neither output may exist: the clash has to be found before the first file is written,
         // not when the second one is.
         EXPECT_FALSE(fs::exists(dir / "r.svg"));
         EXPECT_FALSE(fs::exists(dir / "OUTPUT.RPS"));
       }},
      {"an empty JSON name", plain, {"--json", ""}, 1, "the JSON file's name is empty", input_kept},
      {"the page and the JSON in one file",
       plain,
       {"--html", "r.json", "--json", "r.json"},
       1,
       "r.json: the file of --html is also the file of --json",
       [](const TempDir& dir, const TempDir&) {
         EXPECT_FALSE(fs::exists(dir / "r.json"));
         EXPECT_FALSE(fs::exists(dir / "OUTPUT.RPS"));
       }},
      {"the page over the report",
       plain,
       {"--html", "OUTPUT.RPS"},
       1,
       "the file of --html is the run's own OUTPUT.RPS",
       input_kept},
      {"an empty page name", plain, {"--html", ""}, 1, "the page's file name is empty", input_kept},
      {"the start values missing",
       [](const TempDir& dir, const TempDir&) { lay_case(dir, 1); },
       {},
       1,
       "START.RPS: the file did not exist and was created empty",
       [](const TempDir& dir, const TempDir&) {
         // The run fails, yet it leaves an empty START.RPS behind for the user to fill in, so this
         // error does change the folder.
         EXPECT_TRUE(fs::is_regular_file(dir / "START.RPS"));
         EXPECT_EQ(fs::file_size(dir / "START.RPS"), 0u);
       }},
      {"the multi-start table a folder",
       [](const TempDir& dir, const TempDir&) {
         lay_case(dir);
         fs::create_directory(dir / "MULTISTART.RPS");
       },
       {"--starts", "3"},
       1,
       "MULTISTART.RPS: is a folder",
       input_kept},
      {"temporaries of a killed run",
       [](const TempDir& dir, const TempDir&) {
         lay_case(dir);
         // The first two names are a file of the program followed by .new- and six characters, and
         // the run must clear them away. The third has the same ending on a stem that is not the
         // program's, and must stay.
         write_file(dir / "OUTPUT.RPS.new-AbC123", "half a report");
         write_file(dir / "START.RPS.new-xyzXYZ", "half");
         write_file(dir / "notes.new-AbC123", "the user's own");
       },
       {},
       0,
       "Convergence achieved",
       [](const TempDir& dir, const TempDir&) {
         // Comparing the whole list checks both halves at once: the stale files are gone and the
         // user's file is kept.
         EXPECT_EQ(temporaries(dir.path()), std::vector<std::string>{"notes.new-AbC123"});
       }},
      {"a seed beyond 64 bits",
       plain,
       {"--seed", "18446744073709551616", "--starts", "2"},
       1,
       "the seed must be at most 18446744073709551615",
       input_kept},
      {"a negative seed",
       plain,
       {"--seed", "-1", "--starts", "2"},
       1,
       "the seed must be a whole number",
       input_kept},
      {"the largest seed",
       plain,
       {"--seed", "18446744073709551615", "--starts", "2"},
       0,
       "Convergence achieved",
       [](const TempDir& dir, const TempDir&) {
         // The leading blank and the line end pin the number down on both sides. It is 2^64 - 1,
         // so a seed that passed through a double or a signed type would print differently; one
         // more, 18446744073709551616, is refused above.
         EXPECT_NE(read_file(dir / "MULTISTART.RPS").find(" 18446744073709551615\r\n"),
                   std::string::npos);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir, outside;
    c.lay(dir, outside);
    const auto r = run_rpse(dir.path(), c.args);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    // An error of the run carries <<ERROR>> on standard output; one without that mark, as for a
    // bad command line, is looked for on standard error. The choice follows the expected status,
    // so a case that expects 0 searches standard output.
    const std::string& said =
        c.status == 1 && r.out.find("<<ERROR>>") == std::string::npos ? r.err : r.out;
    EXPECT_NE(said.find(c.says), std::string::npos) << r.out << r.err;
    // Keeps a failing run from flooding the console, for instance by repeating a message without
    // end.
    EXPECT_LT(said.size(), 200u * 1000u);
    if (c.status == 1) {
      // One message of one line, without a 300-digit range in it.
      EXPECT_LE(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
      EXPECT_LT(r.err.size(), 400u) << r.err;
    }
    // Calling an empty std::function throws, so rows without a check are passed over.
    if (c.check) c.check(dir, outside);
    const auto left = temporaries(dir.path());
    // rfind from position 0 tests for a prefix. Only the user's notes file may still match, in
    // cases that fail as well as in those that converge.
    for (const auto& name : left) EXPECT_EQ(name.rfind("notes", 0), 0u) << name;
  }
}

// A second run in a folder where a run is working stops at once and
// changes nothing.
TEST(Hostile, SecondRunInTheSameFolder) {
  TempDir dir;
  lay_case(dir);
  write_file(dir / "OUTPUT.RPS", "the first run's report\r\n");
  // The test plays the first run by holding an exclusive flock on the folder itself. The lock
  // belongs to this open file description, so a separate open of the folder by the program meets
  // it as a conflict.
  const int fd = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  const auto r = run_rpse(dir.path());
  // The lock must last until run_rpse has returned and must be gone before the last run below;
  // closing the descriptor releases it.
  close(fd);
  EXPECT_EQ(r.status, kExitError);
  EXPECT_NE(r.out.find("another run of rpse is working in the folder"), std::string::npos) << r.out;
  EXPECT_EQ(read_file(dir / "OUTPUT.RPS"), "the first run's report\r\n");
  // The refused run must stop before it creates any file, not only before it replaces the report.
  EXPECT_FALSE(fs::exists(dir / "START.RPS"));
  // Once the first run has ended, the folder is free.
  EXPECT_EQ(run_rpse(dir.path()).status, kExitConverged);
}

// A newly opened file gets the lowest free descriptor. With standard output closed that can be 1,
// and console text would then go into a file of the run; BEGIN serves here as the mark of such
// text.
TEST(Hostile, ClosedStandardOutputNeverLandsInAFile) {
  TempDir dir;
  lay_case(dir);
  RunLimits limits;
  limits.stdout_to = RunLimits::Stdout::Closed;
  const auto r = run_rpse(dir.path(), {}, limits);
  EXPECT_EQ(r.status, kExitConverged);
  for (const char* f : {"OUTPUT.RPS", "START.RPS", "step.out", "second.mat"}) {
    EXPECT_EQ(read_file(dir / f).find("BEGIN"), std::string::npos) << f;
  }
}

TEST(Hostile, ConsoleThatCannotBeWritten) {
  TempDir dir;
  lay_case(dir);
  RunLimits limits;
  limits.stdout_to = RunLimits::Stdout::Full;
  const auto r = run_rpse(dir.path(), {}, limits);
  // The inputs are the same that converge elsewhere, so the error status comes from the console
  // alone. The message is looked for on standard error, the stream that still works.
  EXPECT_EQ(r.status, kExitError);
  EXPECT_NE(r.err.find("rpse: the console (standard output) cannot be written"), std::string::npos)
      << r.err;
}

}  // namespace
}  // namespace rps
