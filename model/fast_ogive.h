// The ogives of one item over the whole latent grid at once, giving the same
// bits as PHI1, PHI2 and logistic_ogive called point by point.
//
// Each value is formed by the same operations in the same order as in the
// scalar functions; only the order in which the independent grid points are
// handled differs. The arithmetic before and after the exponential runs over
// arrays, so the compiler forms it as vector operations, and the calls of
// std::exp for different grid points are independent of each other, so they
// overlap instead of waiting for one another.
#pragma once

#include "run/run_state.h"

namespace rps {

// out[i] = PHI1((x[i] - b) / (1 / a)) for i = 0 .. n-1 (n at most kMaxLatent).
void normal_ogive_levels(const double* x, double a, double b, int n, double* out);
// out[i] = PHI2((x[i] - b) / (1 / a)).
void approximate_ogive_levels(const double* x, double a, double b, int n, double* out);
// out[i] = logistic_ogive(a, b, x[i]).
void logistic_ogive_levels(const double* x, double a, double b, int n, double* out);

// out[i] = exp(-(z*z*0.5)) with z = (x[i] - mu) / sd where |z| <= cutoff,
// otherwise -1: the normal density's exponentials of the latent weights.
void density_levels(const double* x, double mu, double sd, double cutoff, int n, double* out);

// PROB(J, I, L) of item I at every grid point, as the plain evaluation OBJFUN
// forms them: the cumulative probabilities through the chosen ogive, then
// the differences of adjacent levels. The cumulative probabilities of level
// J or above are held in cumulative[J][L - 1], and only those of the levels
// J with form[J] are formed there; the others are those that an earlier
// call formed from the same slope and threshold, so the bits are those of
// forming them all.
void item_probabilities_fast(RunState& rs, int I, const bool* form, double* const* cumulative);

}  // namespace rps
