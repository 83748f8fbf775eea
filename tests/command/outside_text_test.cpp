// What reaches the user from outside the program (file names, arguments,
// the files' own text), what rpse --check says of the options' files, and
// the system's reason when a file cannot be opened.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "run/files.h"
#include "run/run_end.h"
#include "tests/support/shown_checks.h"
#include "tests/support/test_support.h"

namespace rps {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::run_rpse;
using test::RunLimits;
using test::shown_text_problem;
using test::TempDir;
using test::write_file;

void lay_case(const TempDir& dir) {
  write_file(dir / "INPUT.RPS", test::two_rater_control("Outside text"));
  write_file(dir / "DATA.RPS", test::kTwoRaterData);
}

// Every name in a folder with its size and modification time, and the
// folder's own time (which a file made and removed again changes), to show
// that nothing in it was written.
std::map<std::string, std::pair<std::uintmax_t, fs::file_time_type>> snapshot(const fs::path& d) {
  std::map<std::string, std::pair<std::uintmax_t, fs::file_time_type>> out;
  out["."] = {0, fs::last_write_time(d)};
  for (const auto& e : fs::recursive_directory_iterator(d)) {
    out[e.path().lexically_relative(d).string()] = {e.is_regular_file() ? e.file_size() : 0,
                                                    e.last_write_time()};
  }
  return out;
}

// A case imported from a small table, so that --classify has its RATERS.json.
void import_case(const TempDir& dir) {
  write_file(dir / "table.csv", "A,B\n1,1\n1,2\n2,1\n2,2\n1,1\n2,2\n2,2\n1,1\n");
  const auto r = run_rpse(dir.path(), {"import", "table.csv"});
  ASSERT_EQ(r.status, kExitConverged) << r.out << r.err;
}

TEST(CheckWithOptions, TheOptionsFilesAreCheckedAndNothingIsWritten) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool imported;     // the folder holds RATERS.json from an import
    int status;        // exit status
    const char* said;  // in the console's last line
  };
  const Case cases[] = {
      {"a missing table",
       {"--classify", "MISSING.csv", "out.csv"},
       true,
       1,
       "MISSING.csv: the file does not exist"},
      {"no RATERS.json", {"--classify", "table.csv", "out.csv"}, false, 1, "RATERS.json"},
      {"table and output are one",
       {"--classify", "table.csv", "table.csv"},
       true,
       1,
       "is the table that --classify reads"},
      {"JSON in a missing folder",
       {"--json", "nowhere/r.json"},
       false,
       1,
       "nowhere/r.json: the file cannot be written (its folder does not exist)"},
      {"figure in a missing folder",
       {"--plot", "nowhere/f.svg"},
       false,
       1,
       "nowhere/f.svg: the file cannot be written (its folder does not exist)"},
      {"CSV into a file",
       {"--csv", "INPUT.RPS/p"},
       false,
       1,
       "INPUT.RPS/p-patterns.csv: the file cannot be examined: Not a directory"},
      {"JSON over the report", {"--json", "OUTPUT.RPS"}, false, 1, "the run's own OUTPUT.RPS"},
      {"page in a missing folder",
       {"--html", "nowhere/r.html"},
       false,
       1,
       "nowhere/r.html: the file cannot be written (its folder does not exist)"},
      {"page over the data",
       {"--html", "DATA.RPS"},
       false,
       1,
       "the file of --html is the run's own DATA.RPS"},
      {"DETAILS.RPS a folder", {"--details"}, false, 1, "DETAILS.RPS: is a folder"},
      {"every output possible",
       {"--classify", "table.csv", "out.csv", "--json", "r.json", "--plot", "f.svg", "--html",
        "r.html", "--csv", "p", "--details", "--starts", "2", "--bootstrap", "3"},
       true,
       0,
       "Options --classify, --json, --plot, --html, --csv, --details, --starts, --bootstrap: "
       "their inputs read and their files can be written (nothing was written)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    if (c.imported) {
      import_case(dir);
    } else {
      lay_case(dir);
    }
    if (std::string(c.name) == "DETAILS.RPS a folder") fs::create_directory(dir / "DETAILS.RPS");
    const auto before = snapshot(dir.path());
    std::vector<std::string> args = {"--check"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto r = run_rpse(dir.path(), args);
    EXPECT_EQ(r.status, c.status) << r.out;
    const std::vector<std::string> ls = test::split_lines(r.out);
    ASSERT_FALSE(ls.empty());
    EXPECT_NE(ls.back().find(c.said), std::string::npos) << ls.back();
    // The listing of the run's files comes first, as without the options.
    EXPECT_NE(r.out.find("Design: "), std::string::npos);
    EXPECT_EQ(snapshot(dir.path()), before) << "something was written";
  }
}

TEST(CheckWithOptions, AFolderWithoutWritePermissionIsAnError) {
  TempDir dir;
  lay_case(dir);
  fs::create_directory(dir / "locked");
  fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec |
                                      fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(dir.path(), fs::perms::all);
  RunLimits as_user;
  as_user.unprivileged = true;
  const auto r = run_rpse(dir.path(), {"--check", "--json", "locked/r.json"}, as_user);
  EXPECT_EQ(r.status, kExitError) << r.out;
  EXPECT_NE(r.out.find("locked/r.json: the file cannot be written (no file can be made in its "
                       "folder: Permission denied)"),
            std::string::npos)
      << r.out;
  EXPECT_FALSE(fs::exists(dir / "locked" / "r.json"));
}

TEST(OutsideText, FileNamesAndArgumentsAreShownEscapedOnOneLine) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* said;  // on the console or standard error
  };
  const Case cases[] = {
      {"file named with an escape", {"--json", "no/a\x1b[2J\nb.json"}, "no/a\\x1b[2J\\x0ab.json"},
      {"figure named with a reversal", {"--plot", "no/\xE2\x80\xAEgnp.svg"}, "no/\\u202egnp.svg"},
      {"value of an option", {"--starts", "\x1b]0;owned\x07"}, "\\x1b]0;owned\\x07"},
      {"a name of 100 KB",
       {"--json", "nowhere/" + std::string(100000, 'n') + ".json"},
       " more bytes)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    lay_case(dir);
    const auto r = run_rpse(dir.path(), c.args);
    EXPECT_EQ(r.status, kExitError);
    EXPECT_NE((r.out + r.err).find(c.said), std::string::npos) << r.out << r.err;
    EXPECT_EQ(shown_text_problem(r.out), "");
    EXPECT_EQ(shown_text_problem(r.err), "");
  }
}

TEST(OutsideText, TheCheckListingAndTheWarningsShowTheFilesTextEscaped) {
  TempDir dir;
  // Lines after the last that the design reads: an escape sequence, a
  // reversal of direction, a line of 60,000 bytes; the title with both.
  std::string control = test::two_rater_control("Title \x1b[2J \xE2\x80\xAE reversed");
  control += "5 \x1b[2J clear\n\xE2\x80\xAEreversed\n" + std::string(60000, '7') + "\n";
  write_file(dir / "INPUT.RPS", control);
  write_file(dir / "DATA.RPS",
             std::string("40 8 7 45\n\x1b[31m 1 2\n") + std::string(60000, '9') + "\n");
  const auto check = run_rpse(dir.path(), {"--check"});
  EXPECT_EQ(check.status, kExitConverged) << check.out;
  EXPECT_EQ(shown_text_problem(check.out), "");
  EXPECT_NE(check.out.find("not read: \"5 \\x1b[2J clear\""), std::string::npos) << check.out;
  EXPECT_NE(check.out.find("not read: \"\\u202ereversed\""), std::string::npos);
  EXPECT_NE(check.out.find("\" (59840 more bytes)"), std::string::npos);
  const auto run = run_rpse(dir.path());
  EXPECT_EQ(run.status, kExitConverged) << run.out;
  for (const auto& [name, text] : {std::pair<std::string, std::string>{"console", run.out},
                                   {"standard error", run.err},
                                   {"OUTPUT.RPS", read_file(dir / "OUTPUT.RPS")}}) {
    EXPECT_EQ(shown_text_problem(text), "") << name;
  }
  // The title keeps its columns: what would be escaped elsewhere is blanked.
  EXPECT_NE(read_file(dir / "OUTPUT.RPS").find("TITLE:  Title  [2J     reversed"),
            std::string::npos);
}

// --- The system's reason --------------------------------------------------

// Runs `work` in a child process after `limit` (which may skip) and
// returns the message of the RunEnd that it throws, or what went wrong.
std::string message_in_child(const std::function<std::string()>& limit,
                             const std::function<void()>& work) {
  int fds[2];
  if (pipe(fds) != 0) return "no pipe";
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    std::string said = limit();
    if (said.empty()) {
      try {
        work();
        said = "no error";
      } catch (const RunEnd& end) {
        said = end_message(end);
      }
    }
    const ssize_t n = write(fds[1], said.data(), said.size());
    _exit(n == static_cast<ssize_t>(said.size()) ? 0 : 1);
  }
  close(fds[1]);
  std::string got;
  char buf[4096];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
    got.append(buf, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return got;
}

constexpr const char* kSkip = "skip: ";

// Every operation that opens a file, under a limit that makes it fail.
struct Opening {
  const char* name;
  std::function<void(const fs::path&)> open;
};
std::vector<Opening> openings() {
  return {
      {"the report opened for writing",
       [](const fs::path& d) { prepare_output(d / "OUTPUT.RPS", "OUTPUT.RPS"); }},
      {"a file created",
       [](const fs::path& d) { create_if_missing(d / "second.mat", "second.mat"); }},
      {"a file replaced",
       [](const fs::path& d) { replace_file(d / "START.RPS", "1\r\n", "START.RPS"); }},
      {"an output checked", [](const fs::path& d) { check_output(d / "r.json", "r.json"); }},
      {"an input opened",
       [](const fs::path& d) { InputFile in(d / "DATA.RPS", "DATA.RPS", false); }},
  };
}

TEST(SystemReason, NoDescriptorsLeft) {
  TempDir dir;
  write_file(dir / "DATA.RPS", "1\n");
  write_file(dir / "OUTPUT.RPS", "");
  for (const auto& o : openings()) {
    SCOPED_TRACE(o.name);
    const std::string said = message_in_child(
        [] {
          // No descriptor beyond those open now.
          const int lowest = dup(0);
          if (lowest < 0) return std::string(kSkip) + "no descriptor to count with";
          close(lowest);
          struct rlimit rl;
          rl.rlim_cur = rl.rlim_max = static_cast<rlim_t>(lowest);
          if (setrlimit(RLIMIT_NOFILE, &rl) == 0) return std::string();
          // Where the limit cannot be lowered (valgrind keeps it), every
          // descriptor up to it is taken instead: the same EMFILE.
          for (int k = 0; k < (1 << 16); ++k) {
            if (dup(0) < 0) {
              return errno == EMFILE
                         ? std::string()
                         : std::string(kSkip) + "no descriptor to take: " + std::strerror(errno);
            }
          }
          return std::string(kSkip) + "the descriptors cannot be exhausted (the limit is too high)";
        },
        [&] { o.open(dir.path()); });
    if (said.rfind(kSkip, 0) == 0) GTEST_SKIP() << said;
    EXPECT_NE(said.find(std::strerror(EMFILE)), std::string::npos) << said;
  }
}

TEST(SystemReason, ReadOnlyFileSystem) {
  TempDir dir;
  fs::create_directory(dir / "ro");
  for (const auto& o : openings()) {
    SCOPED_TRACE(o.name);
    const fs::path ro = dir / "ro";
    const std::string said = message_in_child(
        [&] {
          // A private mount of a read-only file system, seen by this child
          // alone (it needs the right to mount).
          if (unshare(CLONE_NEWNS) != 0 ||
              mount("none", "/", "none", MS_REC | MS_PRIVATE, nullptr) != 0 ||
              mount("tmpfs", ro.c_str(), "tmpfs", 0, "size=64k") != 0) {
            return std::string(kSkip) +
                   "no file system can be mounted here: " + std::strerror(errno);
          }
          const int fd = open((ro / "DATA.RPS").c_str(), O_WRONLY | O_CREAT, 0644);
          if (fd < 0 || write(fd, "1\n", 2) != 2 || close(fd) != 0 ||
              mount("tmpfs", ro.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
            return std::string(kSkip) + "the file system cannot be made read-only";
          }
          return std::string();
        },
        [&] { o.open(ro); });
    if (said.rfind(kSkip, 0) == 0) GTEST_SKIP() << said;
    if (std::string(o.name) == "an input opened") {
      EXPECT_EQ(said, "no error");  // reading a read-only file system is fine
      continue;
    }
    EXPECT_NE(said.find(std::strerror(EROFS)), std::string::npos) << said;
  }
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

TEST(SystemReason, TheRunSaysWhyItsFileCannotBeOpened) {
  if (kSanitized) {
    GTEST_SKIP() << "the sanitizers' runtime needs descriptors of its own (a pipe for each check "
                    "of an object's type), so the program cannot run out of descriptors under "
                    "them; the release pass runs this test";
  }
  const char* preload = std::getenv("LD_PRELOAD");
  if (preload != nullptr && std::string(preload).find("vgpreload") != std::string::npos) {
    GTEST_SKIP() << "valgrind holds descriptors of its own and refuses a lower descriptor limit "
                    "in the program it follows; the release pass runs this test";
  }
  // The program under a descriptor limit: whichever file it cannot open, the
  // error gives the reason; at some limit that file is OUTPUT.RPS.
  // The program inherits the descriptors that the test holds (from the
  // test driver, say): the limits count from the lowest free one.
  const int lowest = dup(0);
  ASSERT_GE(lowest, 0);
  close(lowest);
  bool report_failed = false;
  for (long limit = lowest; limit <= lowest + 12; ++limit) {
    SCOPED_TRACE(limit);
    TempDir dir;
    lay_case(dir);
    RunLimits few;
    few.max_open_files = limit;
    const auto r = run_rpse(dir.path(), {}, few);
    if (r.status == 126 && r.out.empty()) {
      GTEST_SKIP() << "the descriptor limit cannot be set in the child before it starts the "
                      "program (valgrind refuses setrlimit(RLIMIT_NOFILE)); the release and "
                      "sanitizer passes run this test";
    }
    if (r.status == kExitConverged) break;
    // Too few for the loader to open the program's libraries: it never ran.
    if (r.err.find("error while loading shared libraries") != std::string::npos) continue;
    EXPECT_NE(r.out.find(std::strerror(EMFILE)), std::string::npos) << r.out << r.err;
    if (r.out.find("OUTPUT.RPS: the file cannot be opened for writing (") != std::string::npos) {
      report_failed = true;
    }
  }
  EXPECT_TRUE(report_failed);
}

}  // namespace
}  // namespace rps
