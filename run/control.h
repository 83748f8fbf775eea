// Reader of the control file INPUT.RPS: title, design and options, fixed
// parameters and (unless previous estimates are reused) the start values.
#pragma once

#include <string>

#include "run/fields.h"
#include "run/run_state.h"

namespace rps {

// Lines 1 to 24: settings, the varying-panel design check, the derived sizes
// NSLOPE, NTHR, NV and NPAR, and the checks of the design against the table
// sizes. Throws RunEnd{DesignCheck} or RunEnd{InputError}.
void read_control(RunState& rs, LineReader& in);

// What parameter P means in words, for the messages (the layout of X
// belongs to the model, which the caller asks).
using ParameterWords = std::string (*)(const RunState& rs, int P);

// Lines 25 to 24 + NV: the start values into X(1..NV), in the order of X.
void read_start_values(RunState& rs, LineReader& in, ParameterWords meaning);

}  // namespace rps
