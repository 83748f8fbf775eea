// Report section 4: the observed frequency of every listed response pattern
// beside the frequency the fitted model expects.
#pragma once

#include "run/run_state.h"

namespace rps {

// Writes section 4 "OBSERVED/EXPECTED FREQUENCIES" to *rs.report.
void write_frequencies(const RunState& rs);

}  // namespace rps
