// The objective: likelihood-ratio chi-square of observed against expected
// pattern frequencies at the parameter vector X.
#pragma once

#include <string>

#include "run/run_state.h"

namespace rps {

// Value returned where G^2 is undefined (crossed thresholds, a latent
// distribution without weight on the grid, an observed pattern with expected
// frequency zero), so that the minimizer steers away.
constexpr double kPenalty = 1.0e30;

// One evaluation at X: model quantities, EXPF, GSQ = FVAL, NITER + 1, one
// console line. Throws RunEnd{LimitReached} once NITER >= MAXFN, and
// RunEnd{UndefinedStart} when the first evaluation of the run is undefined.
void OBJFUN(RunState& rs);

// The progress line of one evaluation without its line end: a blank, the
// count in 5 columns, 5 blanks and the value in 16 columns with 8 decimals
// (asterisks from 10,000,000 on); 27 characters.
std::string progress_line(int niter, double fval);

// The probability of a response at level J (1 to MC) from item I (1 to NTHR)
// at any trait level theta, with the item's slope and thresholds of the run
// state: formed by the same operations in the same order as the evaluation
// forms PROB(J, I, L), so that at theta = THETA(L) it is PROB(J, I, L) bit
// for bit (the evaluation having run at the state's parameters).
double category_probability(const RunState& rs, int I, int J, double theta);

}  // namespace rps
