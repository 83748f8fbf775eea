// What the fitted model says about the case behind one response pattern:
// the probability that it belongs to latent distribution 2, its most likely
// distribution, and its expected latent trait. Bayes' rule over the latent
// grid, from the weights WGT and the category probabilities PROB of the
// latest evaluation.
#pragma once

#include "run/run_state.h"

namespace rps {

struct PatternPosterior {
  // Joint probabilities of the response sequence and distribution d,
  // summed over the grid: sum over L of WGT(d, L) f(N | L).
  double joint1 = 0.0;
  double joint2 = 0.0;
  // Probability of the pattern, joint1 + joint2, times the binomial
  // multiplicity C(NITEMS, k) for a varying panel; P * NCASES is the
  // pattern's expected frequency up to rounding.
  double P = 0.0;
  // P(distribution 2 | pattern) = joint2 / (joint1 + joint2).
  double P2 = 0.0;
  // The most likely distribution: 2 when P2 > 1/2, otherwise 1 (an exact
  // tie goes to 1); 0 when P2 is undefined.
  int likely = 0;
  // E(theta | pattern) = sum over L of THETA(L) (WGT(1,L) + WGT(2,L)) f(N | L),
  // divided by joint1 + joint2.
  double trait = 0.0;
};

// The posterior quantities of pattern N (1..NPAT). With f(N | L) the
// probability of the pattern's responses at trait level THETA(L):
//   full or indexed table:  f(N | L) = prod over I of PROB(IPAT(N, I), I, L);
//   varying panel:          f(N | L) = p^k (1 - p)^(NITEMS - k),
//                           k = N - 1 positive ratings, p = PROB(2, 1, L),
//                           1 - p taken as PROB(1, 1, L).
// The binomial factor C(NITEMS, k) of the panel is the same at every level
// and under both distributions, so it cancels from P2 and the trait.
// When the pattern has probability zero under the model (every product
// underflows, or the weights vanish where the responses are possible), P2
// and the trait are 0/0: they are then NaN and `likely` is 0.
PatternPosterior pattern_posterior(const RunState& rs, int N);

}  // namespace rps
