// Working state of the direct-search minimizer and its vein moves: what one
// search keeps besides the run state.
#pragma once

#include "run/fixed_array.h"
#include "run/limits.h"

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
  int NFREE = 0;                     // parameters not held fixed
  int NCALL = 0;                     // evaluations made by the search, the first one included
  int NMISS = 0;   // consecutive turns without a successful forward or backward step
  int NCYCLE = 0;  // complete cycles since the last restart

  // --- Vein moves ----------------------------------------------------------
  double COSMIN = 0.0;                         // alignment threshold
  Fixed2<double, kMaxParams, kMaxHist> HISTX;  // HISTX(I, K): point of record K
  Fixed2<double, kMaxParams, kMaxHist> HISTU;  // HISTU(I, K): unit drift of record K
  Fixed1<double, kMaxHist> HISTF;              // BEST when record K was made
  int NHIST = 0;                               // records held, oldest first
  Fixed1<double, kMaxParams> XKEEP;  // XMOVE saved while an old record's direction is tried
  Fixed1<double, kMaxParams> XBASE;  // point from which the current vein trial started
  int NGAIN = 0;                     // successful doubling trials of the current vein
  double FPRIOR = 0.0;  // value at XBASE - XMOVE/2 (an estimate for an old record's direction)
  int IOLD = 0;         // 1 while the direction towards an old record is tried
  int KFROM = 0;        // first history record still to be examined
  int KLEFT = 0;        // records after the chosen one still to be examined
};

}  // namespace rps
