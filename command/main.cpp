// rpse: latent-trait analysis of rating data. Reads INPUT.RPS and DATA.RPS
// in the current folder (or the one given with -C), writes OUTPUT.RPS,
// START.RPS and step.out. Without arguments it is exactly the plain run.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iostream>
#include <new>
#include <string>

#include "analysis/progress.h"
#include "command/command.h"
#include "command/command_line.h"
#include "import/import_case.h"
#include "run/fields.h"
#include "run/files.h"
#include "run/messages.h"
#include "run/run_end.h"
#include "run/run_state.h"

namespace {

// Whether two descriptors lead to the same file or terminal, so that a line
// written to both would show twice.
bool same_destination(int a, int b) {
  struct stat sa, sb;
  if (fstat(a, &sa) != 0 || fstat(b, &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino && sa.st_rdev == sb.st_rdev;
}

// Descriptors 0, 1 and 2 that are closed at the start are opened on
// /dev/null, so that no file the run opens takes their place (the console
// would otherwise land in it).
void keep_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1) continue;
    const int null = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (null >= 0 && null != fd) {
      dup2(null, fd);
      close(null);
    }
  }
}

// A line that stops the program: on the console, and on `errors` when set.
int stopped(const std::string& text, std::ostream* errors) {
  rps::put_line(std::cout, text);
  if (errors != nullptr) rps::put_line(*errors, text);
  return rps::kExitError;
}

constexpr const char* kOutOfMemory = "the memory of the machine ran out; run stopped.";

}  // namespace

int main(int argc, char** argv) {
  keep_standard_descriptors();
  rps::install_signal_cleanup();
  std::ios::sync_with_stdio(false);
  const rps::CommandLine command = rps::read_command_line(argc, argv, std::cout, std::cerr);
  // An error line goes to the console; when standard error leads elsewhere
  // (the console sent to a file or to /dev/null), there too, so that the
  // reason a run stopped is never hidden with the evaluation lines.
  std::ostream* errors = same_destination(STDOUT_FILENO, STDERR_FILENO) ? nullptr : &std::cerr;
  if (command.kind == rps::CommandLine::Kind::Done) return command.status;
  if (command.kind == rps::CommandLine::Kind::Import) {
    try {
      rps::import_case(command.import, std::cerr);
    } catch (const rps::RunEnd& end) {
      return stopped(rps::end_message(end), errors);
    } catch (const std::bad_alloc&) {
      return stopped(std::string(rps::kMsgErrorPrefix) + kOutOfMemory, errors);
    }
    return rps::kExitConverged;
  }
  const rps::Options& options = command.options;
  rps::RunState rs;
  rs.console = &std::cout;
  rs.notes = &std::cerr;
  rs.errors = errors;
  if (options.quiet && !options.check) {
    rs.console = nullptr;
    rs.errors = &std::cerr;
  }
  // The progress line of the repeated fits: on a terminal, not with --quiet.
  rps::show_progress_on(options.quiet ? nullptr : &std::cerr);
  int status = rps::kExitError;
  try {
    status = rps::run_with_options(rs, options);
  } catch (const std::bad_alloc&) {
    // The files of the run are as they were: every one is replaced whole or
    // not at all, and the temporaries went with the unwinding.
    status = stopped(std::string(rps::kMsgErrorPrefix) + kOutOfMemory, rs.errors);
  }
  std::cout.flush();
  if (!std::cout) {
    std::cerr << "rpse: the console (standard output) cannot be written\r\n";
    return rps::kExitError;
  }
  return status;
}
