/*
 * Forms one item's category probabilities over the whole latent grid, along with the ogive and
 * density arrays behind them. The kernel source is included once per instruction set, each under
 * its own namespace, and every array function picks one at run time. item_probabilities_fast fills
 * the cumulative rows flagged in form, then subtracts neighbouring rows into PROB, so unflagged
 * rows must already hold values for the current slope and threshold.
 */
#include "model/fast_ogive.h"

#include <cmath>
#include <limits>

#include "model/kernels.h"
#include "model/ogive.h"
#include "run/ipow.h"

namespace rps {

namespace {

#define RPS_KERNELS baseline
#include "model/fast_ogive_kernels.inc"
#undef RPS_KERNELS

#ifdef RPS_WIDE_KERNELS
#pragma GCC push_options
#pragma GCC target("avx2,no-fma")
// FMA stays off because a fused multiply-add rounds once instead of twice, so results would differ
// from the baseline kernels.
#define RPS_KERNELS wide
#include "model/fast_ogive_kernels.inc"
#undef RPS_KERNELS
#pragma GCC pop_options
#endif

}  // namespace

void normal_ogive_levels(const double* x, double a, double b, int n, double* out) {
#ifdef RPS_WIDE_KERNELS
  if (wide_kernels_chosen()) return wide::normal_ogive_levels(x, a, b, n, out);
#endif
  baseline::normal_ogive_levels(x, a, b, n, out);
}

void approximate_ogive_levels(const double* x, double a, double b, int n, double* out) {
#ifdef RPS_WIDE_KERNELS
  if (wide_kernels_chosen()) return wide::approximate_ogive_levels(x, a, b, n, out);
#endif
  baseline::approximate_ogive_levels(x, a, b, n, out);
}

void logistic_ogive_levels(const double* x, double a, double b, int n, double* out) {
#ifdef RPS_WIDE_KERNELS
  if (wide_kernels_chosen()) return wide::logistic_ogive_levels(x, a, b, n, out);
#endif
  baseline::logistic_ogive_levels(x, a, b, n, out);
}

void density_levels(const double* x, double mu, double sd, double cutoff, int n, double* out) {
#ifdef RPS_WIDE_KERNELS
  if (wide_kernels_chosen()) return wide::density_levels(x, mu, sd, cutoff, n, out);
#endif
  baseline::density_levels(x, mu, sd, cutoff, n, out);
}

void item_probabilities_fast(RunState& rs, int I, const bool* form, double* const* cumulative) {
  // Under EME every item shares the one slope.
  const double a = rs.IEME == 1 ? rs.SLOPE(1) : rs.SLOPE(I);
  const int n = rs.NLEV;
  const double* const theta = &rs.THETA(1);
  // The probability of level J or above, where no earlier call left it.
  for (int J = 2; J <= rs.MC; ++J) {
    // A skipped row is still read below, so cumulative[J] must point to n values for every J from
    // 2 to MC.
    if (!form[J]) continue;
    const double b = rs.THRESH(I, J);
    double* const p = cumulative[J];
    if (rs.IOGIVE == 1) {
      normal_ogive_levels(theta, a, b, n, p);
    } else if (rs.IOGIVE == 2) {
      // Any IOGIVE other than 1 or 2 falls through to the logistic ogive.
      approximate_ogive_levels(theta, a, b, n, p);
    } else {
      logistic_ogive_levels(theta, a, b, n, p);
    }
  }
  // Level 1 is the complement of level 2 and above; the middle levels are
  // differences of adjacent cumulative values; the top level is its own
  // cumulative value.
  {
    double* const p1 = &rs.PROB(1, I, 1);
    const double* const c2 = cumulative[2];
    for (int L = 0; L < n; ++L) p1[L] = 1.0 - c2[L];
  }
  // Empty when MC is 2. With MC = 3 and cumulative values 0.8 and 0.3, the levels get 0.2, 0.5 and
  // 0.3.
  for (int J = 2; J <= rs.MC - 1; ++J) {
    double* const pj = &rs.PROB(J, I, 1);
    const double* const cj = cumulative[J];
    const double* const ck = cumulative[J + 1];
    for (int L = 0; L < n; ++L) pj[L] = cj[L] - ck[L];
  }
  {
    double* const pm = &rs.PROB(rs.MC, I, 1);
    const double* const cm = cumulative[rs.MC];
    for (int L = 0; L < n; ++L) pm[L] = cm[L];
  }
}

}  // namespace rps
