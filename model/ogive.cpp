#include "model/ogive.h"

#include <cmath>

#include "run/ipow.h"

namespace rps {

// erfc(x) = t * exp(-z^2 - 1.26551223 + q(t)), t = 1/(1 + z/2), z = |x|,
// with q a polynomial of degree 9 in t fitted by Chebyshev economisation
// (Numerical Recipes, routine erfcc). Negative arguments use
// erfc(-z) = 2 - erfc(z). The polynomial is nested from the innermost
// bracket outwards exactly as published; any other grouping changes the
// last bits that the fitted values carry.
double ERFCC(double x) {
  // 1. z = |x|, t = 1 / (1 + 0.5 z).
  const double z = std::fabs(x);
  const double t = 1.0 / (1.0 + 0.5 * z);
  // 2. The nested polynomial, innermost bracket first.
  double q = -kErfcc8 + t * kErfcc9;
  q = kErfcc7 + t * q;
  q = -kErfcc6 + t * q;
  q = kErfcc5 + t * q;
  q = -kErfcc4 + t * q;
  q = kErfcc3 + t * q;
  q = kErfcc2 + t * q;
  q = kErfcc1 + t * q;
  q = t * q;
  // 3. r = t * exp((-1.26551223 - z*z) + q); underflows to 0 beyond z = 27.
  const double zz = z * z;
  const double e = (-kErfcc0 - zz) + q;
  double r = t * std::exp(e);
  // 4. Reflection for negative arguments.
  if (x < 0.0) r = 2.0 - r;
  return r;
}

// Phi(x) = erfc(-x / sqrt(2)) / 2.
double PHI1(double x) {
  const double u = -x / std::sqrt(2.0);
  return 0.5 * ERFCC(u);
}

// Phi(x) ~ 1 - 0.5 / s^4 for x >= 0, s = 1 + c1 z + c2 z^2 + c3 z^3 + c4 z^4,
// z = |x| (Abramowitz and Stegun 26.2.18); the lower tail is 0.5 / s^4 by
// symmetry. The sum is formed from the constant term upwards and the powers
// by IPOW, so that every run gets the same bits.
double PHI2(double x) {
  // 1. z = |x|.
  const double z = std::fabs(x);
  // 2. s = (((1 + c1 z) + c2 z^2) + c3 z^3) + c4 z^4.
  double s = 1.0 + kPhi2C1 * z;
  s = s + kPhi2C2 * IPOW(z, 2);
  s = s + kPhi2C3 * IPOW(z, 3);
  s = s + kPhi2C4 * IPOW(z, 4);
  // 3. Lower tail probability 0.5 / s^4.
  double p = 0.5 / IPOW(s, 4);
  // 4. Upper half by symmetry.
  if (x >= 0.0) p = 1.0 - p;
  return p;
}

// 1 / (1 + exp(1.7 a (b - theta))), the product formed as (a * 1.7) * (b - theta).
// Within the parameter bounds the exponent stays below 341 in magnitude, so
// the exponential cannot overflow.
double logistic_ogive(double a, double b, double theta) {
  const double scaled = a * kLogisticScale;
  const double d = b - theta;
  const double expo = scaled * d;
  return 1.0 / (1.0 + std::exp(expo));
}

}  // namespace rps
