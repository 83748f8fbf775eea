// Report header and section 1: the title, the size of the design and the
// options the run was made with.
#pragma once

#include "run/run_state.h"

namespace rps {

// Writes the header lines and section 1 "DESIGN INFORMATION" to *rs.report.
void write_design(const RunState& rs);

}  // namespace rps
