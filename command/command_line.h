// The command line read into what it asks for: a run with its one Options,
// rpse import with its ImportOptions, or an answer that ends the program
// at once (--help, --version, or an argument that is refused).
#pragma once

#include <ostream>

#include "import/import_case.h"
#include "run/options.h"
#include "run/run_end.h"

namespace rps {

struct CommandLine {
  enum class Kind {
    Run,     // the run that `options` describe
    Import,  // rpse import with `import`
    Done,    // answered already: exit with `status`
  };
  Kind kind = Kind::Done;
  Options options;
  ImportOptions import;
  int status = kExitConverged;
};

// Reads the arguments. --help and --version print their text to `out`; an
// argument that is refused gets one line on `err`, with the usage.
CommandLine read_command_line(int argc, char** argv, std::ostream& out, std::ostream& err);

}  // namespace rps
