// Reader of the control file INPUT.RPS: title, design and options, fixed
// parameters and (unless previous estimates are reused) the start values.
#pragma once

#include "run/fields.h"
#include "run/run_state.h"

namespace rps {

// Lines 1 to 24: settings, the varying-panel design check, the derived sizes
// NSLOPE, NTHR, NV and NPAR, and the checks of the design against the table
// sizes. Throws RunEnd{DesignCheck} or RunEnd{InputError}.
void read_control(RunState& rs, LineReader& in);

// Lines 25 to 24 + NV: the start values into X(1..NV), passing through the
// model members HDIFF, XSD, PREV(2), SLOPE and THRESH on the way.
void read_start_values(RunState& rs, LineReader& in);

}  // namespace rps
