// Helpers shared by the tests: temporary case folders, files, and running
// the program as a user would.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace rps::test {

// A fresh empty folder, removed again when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

void write_file(const std::filesystem::path& p, const std::string& text);
std::string read_file(const std::filesystem::path& p);
// A text's lines without their line ends (LF or CR LF).
std::vector<std::string> split_lines(const std::string& text);
// Joins lines with the given line end (CR LF by default), one after each.
std::string lines(const std::vector<std::string>& ls, const std::string& end = "\r\n");

struct RunResult {
  int status = -1;      // exit status of the program
  std::string out;      // standard output (the console)
  std::string err;      // standard error
  long max_rss_kb = 0;  // peak resident size of the program
};
// Limits of the machine that a test imposes on the program it runs.
struct RunLimits {
  bool unprivileged = false;    // run as user "nobody", so that file permissions bind even for root
  long max_file_bytes = -1;     // largest file the program may write (a full disk), -1: none
  long max_address_bytes = -1;  // address space of the program (ulimit -v), -1: none
  long max_processes = -1;      // processes and threads of the user (with unprivileged), -1: none
  long max_open_files = -1;     // descriptors of the program (RLIMIT_NOFILE), -1: none
  enum class Stdout { File, Closed, Full };
  Stdout stdout_to = Stdout::File;  // where standard output goes
};
// The path of the built rpse.
std::filesystem::path rpse_path();
// Runs the built rpse in `dir` with the given extra arguments.
RunResult run_rpse(const std::filesystem::path& dir, const std::vector<std::string>& args = {},
                   const RunLimits& limits = {});

// Starts the built rpse in `dir` without waiting for it (standard output and
// error to /dev/null); returns its process id.
int start_rpse(const std::filesystem::path& dir, const std::vector<std::string>& args = {});

// Copies the control and data files of examples/NAME into dir.
void copy_example(const std::filesystem::path& dir, const std::string& name);
// Writes n into the field of NLEV (columns 1-4 of line 5) of dir/INPUT.RPS,
// keeping the rest of the line: a case at another latent grid.
void set_latent_levels(const std::filesystem::path& dir, int n);

// The control file of a small case for the tests that run the program: two
// dichotomous raters, normal ogive, 11 latent levels, parameter 2 held, a
// fit of a few hundred evaluations; with DATA.RPS "40 8 7 45".
std::string two_rater_control(const std::string& title, int iprev = 0, int maxfn = 2000);
inline constexpr const char* kTwoRaterData = "40 8 7 45\n";

// Path of a file in the source tree.
std::filesystem::path source_path(const std::string& relative);

}  // namespace rps::test
