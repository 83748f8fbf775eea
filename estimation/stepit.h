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
// file whole; nothing when the caller gave the trace stream. A run that
// stops with an error before this keeps the old step.out.
void close_trace(RunState& rs);

}  // namespace rps
