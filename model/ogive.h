// The three ogives: cumulative probability of a response at or above a level
// as a function of the scaled distance between trait and threshold.
#pragma once

namespace rps {

// Complementary error function, Numerical Recipes erfcc (Chebyshev fit,
// fractional error below 1.2e-7 everywhere).
double ERFCC(double x);
// Normal ogive: 0.5 * ERFCC(-x / sqrt(2)).
double PHI1(double x);
// Normal approximation ogive, Abramowitz and Stegun 26.2.18 (absolute error
// below 2.5e-4).
double PHI2(double x);
// Logistic ogive of slope a and threshold b at trait level theta:
// 1 / (1 + exp((a * 1.7) * (b - theta))), 1.7 in single precision.
double logistic_ogive(double a, double b, double theta);

}  // namespace rps
