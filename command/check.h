// rpse --check: the files of a run read exactly as a run reads them, with
// nothing written, and every value listed as it was read.
#pragma once

#include "run/run_state.h"

namespace rps {

// Reads INPUT.RPS, the start values and DATA.RPS in rs.dir and lists on
// rs.console every line as read (file, line, text, value, meaning), the
// lines that no read reaches, the design that follows and the warnings.
// Returns kExitConverged when the files read, kExitError (after the usual
// error line) when they do not.
int check_files(RunState& rs);

}  // namespace rps
