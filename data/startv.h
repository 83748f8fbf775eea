// The start-value file START.RPS: X(1..NV), one value per line.
#pragma once

#include <istream>
#include <string>

#include "run/run_state.h"

namespace rps {

// mode 1 writes X(1..NV) to START.RPS (through a temporary file renamed over
// it, so that a failed write never leaves a half-written file), or, when
// rs.start_sink is set, leaves the file's text there instead; any other mode
// reads X(1..NV) from START.RPS.
void STARTV(RunState& rs, int mode);

// Reads X(1..NV) from an open start-value file, each value by its own
// free-format read starting on a new line.
void read_start_file(RunState& rs, std::istream& in);

// A value as START.RPS writes it: fixed point in 20 columns with 10
// decimals. The tables that show start vectors for START.RPS use it too.
std::string start_value_text(double v);

// The value as START.RPS carries it: written so and read back (v itself
// when the text does not read back as a number).
double as_saved(double v);

}  // namespace rps
