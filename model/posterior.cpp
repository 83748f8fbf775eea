#include "model/posterior.h"

#include <limits>

#include "run/ipow.h"

namespace rps {

namespace {

// f(N | L): the probability of pattern N's responses at trait level L, the
// items' category probabilities multiplied in item order. For a varying
// panel an exponent of 0 gives exactly 1, also for a probability of 0.
double response_probability(const RunState& rs, int N, int L) {
  if (rs.IVARY == 1) {
    const int k = N - 1;
    return IPOW(rs.PROB(2, 1, L), k) * IPOW(rs.PROB(1, 1, L), rs.NITEMS - k);
  }
  double f = 1.0;
  for (int I = 1; I <= rs.NITEMS; ++I) f = f * rs.PROB(rs.IPAT(N, I), I, L);
  return f;
}

}  // namespace

PatternPosterior pattern_posterior(const RunState& rs, int N) {
  PatternPosterior p;
  double moment = 0.0;  // sum over L of THETA(L) (t1 + t2)
  for (int L = 1; L <= rs.NLEV; ++L) {
    const double f = response_probability(rs, N, L);
    const double t1 = rs.WGT(1, L) * f;
    const double t2 = rs.WGT(2, L) * f;
    p.joint1 = p.joint1 + t1;
    p.joint2 = p.joint2 + t2;
    moment = moment + rs.THETA(L) * (t1 + t2);
  }
  const double both = p.joint1 + p.joint2;
  p.P = rs.IVARY == 1 ? static_cast<double>(rs.NCOMB(N)) * both : both;
  if (!(both > 0.0)) {
    // No probability to condition on.
    p.P2 = std::numeric_limits<double>::quiet_NaN();
    p.trait = std::numeric_limits<double>::quiet_NaN();
    p.likely = 0;
    return p;
  }
  p.P2 = p.joint2 / both;
  p.likely = p.P2 > 0.5 ? 2 : 1;
  p.trait = moment / both;
  return p;
}

}  // namespace rps
