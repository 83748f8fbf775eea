// Direct-search minimizer: coordinate turns with step control, parabolic
// interpolation and accelerating vein moves.
#pragma once

#include "run/run_state.h"

namespace rps {

// Minimizes FVAL over X, evaluated by rs.objective (which must be set);
// opens step.out (unless rs.trace is set) and creates second.mat; returns
// after the final evaluation at the converged point.
void STEPIT(RunState& rs);

// Puts the trace that STEPIT kept in memory into step.out, replacing the
// file whole: at the end of a search, and after a stop inside or after it,
// with the lines written so far. Nothing when the caller gave the trace
// stream, when the trace was closed already, or when no line was written.
void close_trace(RunState& rs);

}  // namespace rps
