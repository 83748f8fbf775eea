// The steps of one likelihood evaluation, shared by the plain evaluation
// OBJFUN and the fast one, so that both compute every value by the same
// operations in the same order.
#pragma once

#include "run/run_state.h"

namespace rps {

// Observed frequencies below this (1e-6 in single precision,
// 9.999999974752427e-7) do not enter G^2.
inline constexpr double kMinObserved = static_cast<double>(1.0e-6f);

// pi as the program has always written it (12 decimals).
inline constexpr double kPi = 3.141592653589;
// Latent weights vanish beyond this many standard deviations from the mean.
inline constexpr double kWeightCutoff = 10.0;

// X -> HDIFF, XMU, XSD, PREV, SLOPE, THRESH.
void unpack(RunState& rs);
// WGT(d, L): normal weights truncated at 10 standard deviations, scaled to
// the prevalences.
void latent_weights(RunState& rs);
// EXPF of every cell from WGT and PROB as they stand (steps 7 and 8).
void expected_frequencies(RunState& rs);
// G^2 (or the penalty), FVAL, the count, the console line, and the ends of
// the run: an undefined start, the evaluation limit.
void finish_evaluation(RunState& rs);
// The same with G^2 already summed, by the same operations in the same order.
void finish_evaluation(RunState& rs, double gsq);
// Forgets the fast evaluation's remembered results (defined with the fast
// evaluation): OBJFUN calls it, since it rewrites the model quantities that
// the fast evaluation would otherwise reuse.
void forget_fast_results(RunState& rs);

}  // namespace rps
