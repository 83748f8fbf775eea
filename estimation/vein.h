// Vein moves of the direct-search minimizer.
//
// A vein move shifts all free parameters at once along the drift of the
// search: either along the moves of the last cycle of coordinate turns (the
// default vein), or along the line from an earlier vein record through the
// present point when that record's direction agrees better with the present
// drift than the previous record's. The move is doubled while it improves,
// and a parabola through the last three values gives one more trial.
#pragma once

#include "estimation/stepit_work.h"
#include "run/run_state.h"

namespace rps {

// The objective at rs.X: the one the caller handed over in rs.objective.
// It may end the run by throwing RunEnd.
void call_objective(RunState& rs);

// One evaluation of the search: call_objective, counted in NCALL.
void evaluate(RunState& rs, StepitWork& w);

// The alignment threshold for n free parameters:
//   COSMIN = 0 for n = 1, otherwise, with b = 2/(n-1),
//   c = 2*((1/sqrt(n)) / (1 - 0.5^b) - 1), g = 1 - 0.99 (0.99 single precision),
//   COSMIN = min(0.999, |(1 + g*c) * (1 - g^b)|).
double vein_threshold(int n);

// Forgets every vein record.
void empty_history(StepitWork& w);

// Halves component J of the direction of all 15 history slots; done when the
// step of J is doubled, so that the recorded directions stay in step units.
void halve_history_component(StepitWork& w, int J);

// Step enlargement of parameter J after a turn that moved it two or more
// steps: STEP(J) = 2*abs(STEP(J)), which turns it positive. The drifts are
// measured in steps, so VMOVE(J), VLAST(J) and component J of every history
// direction are halved with it.
void enlarge_step(StepitWork& w, int J);

// The vein stage after the turn of parameter J; `last` says that J is the
// last free parameter of the cycle. Returns true when a vein move improved
// BEST (X is then the new best point and the search restarts its cycles).
bool vein_stage(RunState& rs, StepitWork& w, int J, bool last);

}  // namespace rps
