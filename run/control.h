// Reader of the control file INPUT.RPS: title, design and options, fixed
// parameters and (unless previous estimates are reused) the start values.
#pragma once

#include <string>

#include "run/fields.h"
#include "run/run_state.h"

namespace rps {

// Every read goes into rs.input_notes when it is set, with a warning for
// each text that the field rules read as something its writer seldom means
// (see note_field in the source).
//
// Lines 1 to 24: settings, the varying-panel design check, the derived sizes
// NSLOPE, NTHR, NV and NPAR, and the checks of the design against the table
// sizes. Throws RunEnd{DesignCheck} or RunEnd{InputError}.
void read_control(RunState& rs, LineReader& in);

// What parameter P means in words, for the messages (the layout of X
// belongs to the model, which the caller asks).
using ParameterWords = std::string (*)(const RunState& rs, int P);

// Lines 25 to 24 + NV: the start values into X(1..NV), in the order of X.
void read_start_values(RunState& rs, LineReader& in, ParameterWords meaning);

// With rs.input_notes set: lists the lines after the last one read, which
// no run reads, and warns when one of them holds a number that a line too
// many above would have pushed there (when the start values came from this
// file, values_expected).
void note_unread_lines(RunState& rs, LineReader& in, bool values_expected);

}  // namespace rps
