// The one way a run ends early. Thrown where the end is found and caught
// where a run ends: RPSE, run_with_options and the run of the best of
// several starts write the message, let the files close and return the exit
// status; a silent search of one start or of one bootstrap replicate records
// it as a failed search, and fit() turns the end at the evaluation limit
// into the report's flag 0. Not derived from std::exception, so no generic
// catch takes it.
#pragma once

#include <string>

namespace rps {

enum class EndKind {
  DesignCheck,     // varying panel with more than two levels
  InputError,      // a file that cannot be opened, read or written, or a bad value
  UndefinedStart,  // the objective is undefined at the start vector
  LimitReached,    // NITER reached MAXFN: report with flag 0, then end
};

struct RunEnd {
  EndKind kind;
  std::string file;     // file concerned, empty when none
  int line = 0;         // line number in that file, 0 when none
  std::string message;  // what was wrong, in words
};

// The exit status of the program: a converged run (also a --check whose
// files read, --help, --version and an import that wrote its case), a run
// stopped by an error, and a run stopped at the evaluation limit (its report
// written).
inline constexpr int kExitConverged = 0;
inline constexpr int kExitError = 1;
inline constexpr int kExitLimit = 2;
// Exit status of each kind of end.
int exit_status(EndKind kind);

// The console text of an early end, without line ends: one line, or the two
// lines of the design check.
std::string end_message(const RunEnd& end);

}  // namespace rps
