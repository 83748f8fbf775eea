// Working state of the direct-search minimizer and its vein moves.
//
// A vein move shifts all free parameters at once along the drift of the
// search: either along the moves of the last cycle of coordinate turns (the
// default vein), or along the line from an earlier vein record through the
// present point when that record's direction agrees better with the present
// drift than the previous record's. The move is doubled while it improves,
// and a parabola through the last three values gives one more trial.
#pragma once

#include "run/fixed_array.h"
#include "run/limits.h"
#include "run/run_state.h"

namespace rps {

constexpr int kMaxHist = 15;  // records of the vein history

// Everything one call of STEPIT works with besides the run state. All arrays
// have fixed sizes; one object lives on STEPIT's stack for the whole search.
struct StepitWork {
  // --- Coordinate turns ----------------------------------------------------
  Fixed1<double, kMaxParams> STEP;   // current signed step of each parameter
  double BEST = 0.0;                 // lowest objective value so far (value at X)
  Fixed1<double, kMaxParams> VMOVE;  // move of J in its latest turn, in units of abs(STEP(J))
  Fixed1<double, kMaxParams> VLAST;  // VMOVE(J) as it was when J's latest turn began
  Fixed1<double, kMaxParams> XMOVE;  // move of J in its latest turn, in parameter units
  Fixed1<double, kMaxParams> FTURN;  // BEST at the end of J's latest completed turn
  Fixed1<int, kMaxParams> IFLAT;     // 1: flat around J, negligible step, or held
  int NFREE = 0;    // parameters not held fixed
  int NCALL = 0;    // evaluations made by the search, the first one included
  int NMISS = 0;    // consecutive turns without a successful forward or backward step
  int NCYCLE = 0;   // complete cycles since the last restart

  // --- Vein moves ----------------------------------------------------------
  double COSMIN = 0.0;                           // alignment threshold
  Fixed2<double, kMaxParams, kMaxHist> HISTX;    // HISTX(I, K): point of record K
  Fixed2<double, kMaxParams, kMaxHist> HISTU;    // HISTU(I, K): unit drift of record K
  Fixed1<double, kMaxHist> HISTF;                // BEST when record K was made
  int NHIST = 0;                                 // records held, oldest first
  Fixed1<double, kMaxParams> XKEEP;  // XMOVE saved while an old record's direction is tried
  Fixed1<double, kMaxParams> XBASE;  // point from which the current vein trial started
  int NGAIN = 0;        // successful doubling trials of the current vein
  double FPRIOR = 0.0;  // value at XBASE - XMOVE/2 (an estimate for an old record's direction)
  int IOLD = 0;         // 1 while the direction towards an old record is tried
  int KFROM = 0;        // first history record still to be examined
  int KLEFT = 0;        // records after the chosen one still to be examined
};

// The objective at rs.X: the test objective when one is set, else OBJFUN.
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
