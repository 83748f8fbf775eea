#include "model/fast_ogive.h"

#include <cmath>

#include "model/ogive.h"
#include "run/ipow.h"

namespace rps {

// Normal ogive, PHI1(y) = 0.5 * ERFCC(-y / sqrt(2)) with y = (x - b) / (1/a),
// and ERFCC(u) = t * exp((-1.26551223 - z*z) + q(t)), z = |u|,
// t = 1 / (1 + z/2), reflected as 2 - ERFCC(|u|) for negative u. Three
// passes: the argument of the exponential with the nested polynomial,
// innermost bracket first (as ERFCC); the exponentials; the product with t,
// the reflection and the halving.
void normal_ogive_levels(const double* x, double a, double b, int n, double* out) {
  double u[kMaxLatent];  // argument of ERFCC
  double t[kMaxLatent];
  double e[kMaxLatent];  // argument, then value, of the exponential
  const double err = 1.0 / a;
  for (int i = 0; i < n; ++i) {
    const double y = (x[i] - b) / err;
    const double ui = -y / std::sqrt(2.0);
    const double z = std::fabs(ui);
    const double ti = 1.0 / (1.0 + 0.5 * z);
    double q = -kErfcc8 + ti * kErfcc9;
    q = kErfcc7 + ti * q;
    q = -kErfcc6 + ti * q;
    q = kErfcc5 + ti * q;
    q = -kErfcc4 + ti * q;
    q = kErfcc3 + ti * q;
    q = kErfcc2 + ti * q;
    q = kErfcc1 + ti * q;
    q = ti * q;
    const double zz = z * z;
    u[i] = ui;
    t[i] = ti;
    e[i] = (-kErfcc0 - zz) + q;
  }
  for (int i = 0; i < n; ++i) e[i] = std::exp(e[i]);
  for (int i = 0; i < n; ++i) {
    const double r = t[i] * e[i];
    const double erfc = u[i] < 0.0 ? 2.0 - r : r;
    out[i] = 0.5 * erfc;
  }
}

// Normal approximation, PHI2(y) with y = (x - b) / (1/a): the lower tail
// 0.5 / s^4 with s = (((1 + c1 z) + c2 z^2) + c3 z^3) + c4 z^4, z = |y|, the
// powers by IPOW; 1 minus the tail for y >= 0. No exponential: one pass.
void approximate_ogive_levels(const double* x, double a, double b, int n, double* out) {
  const double err = 1.0 / a;
  for (int i = 0; i < n; ++i) {
    const double y = (x[i] - b) / err;
    const double z = std::fabs(y);
    double s = 1.0 + kPhi2C1 * z;
    s = s + kPhi2C2 * IPOW(z, 2);
    s = s + kPhi2C3 * IPOW(z, 3);
    s = s + kPhi2C4 * IPOW(z, 4);
    const double p = 0.5 / IPOW(s, 4);
    out[i] = y >= 0.0 ? 1.0 - p : p;
  }
}

// Logistic ogive, 1 / (1 + exp((a * 1.7) * (b - x))): the exponent, the
// exponentials, the quotient.
void logistic_ogive_levels(const double* x, double a, double b, int n, double* out) {
  double e[kMaxLatent];
  const double scaled = a * kLogisticScale;
  for (int i = 0; i < n; ++i) {
    const double d = b - x[i];
    e[i] = scaled * d;
  }
  for (int i = 0; i < n; ++i) e[i] = std::exp(e[i]);
  for (int i = 0; i < n; ++i) out[i] = 1.0 / (1.0 + e[i]);
}

void item_probabilities_fast(RunState& rs, int I, const bool* moved, double* cumulative) {
  // Under EME every item shares the one slope.
  const double a = rs.IEME == 1 ? rs.SLOPE(1) : rs.SLOPE(I);
  const int n = rs.NLEV;
  const double* const theta = &rs.THETA(1);
  // The probability of level J or above, where its threshold or the slope
  // moved.
  for (int J = 2; J <= rs.MC; ++J) {
    if (!moved[J]) continue;
    const double b = rs.THRESH(I, J);
    double* const p = cumulative + (J - 2) * kMaxLatent;
    if (rs.IOGIVE == 1) {
      normal_ogive_levels(theta, a, b, n, p);
    } else if (rs.IOGIVE == 2) {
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
    const double* const c2 = cumulative;
    for (int L = 0; L < n; ++L) p1[L] = 1.0 - c2[L];
  }
  for (int J = 2; J <= rs.MC - 1; ++J) {
    double* const pj = &rs.PROB(J, I, 1);
    const double* const cj = cumulative + (J - 2) * kMaxLatent;
    const double* const ck = cumulative + (J - 1) * kMaxLatent;
    for (int L = 0; L < n; ++L) pj[L] = cj[L] - ck[L];
  }
  {
    double* const pm = &rs.PROB(rs.MC, I, 1);
    const double* const cm = cumulative + (rs.MC - 2) * kMaxLatent;
    for (int L = 0; L < n; ++L) pm[L] = cm[L];
  }
}

}  // namespace rps
