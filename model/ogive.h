// The three ogives: cumulative probability of a response at or above a level
// as a function of the scaled distance between trait and threshold.
#pragma once

namespace rps {

// Coefficients of the erfc fit, single-precision literals carried in double
// (the fit was published with eight decimals; the program has always held
// them in single precision, and the fitted values depend on those bits).
inline constexpr double kErfcc0 = static_cast<double>(1.26551223f);
inline constexpr double kErfcc1 = static_cast<double>(1.00002368f);
inline constexpr double kErfcc2 = static_cast<double>(0.37409196f);
inline constexpr double kErfcc3 = static_cast<double>(0.09678418f);
inline constexpr double kErfcc4 = static_cast<double>(0.18628806f);
inline constexpr double kErfcc5 = static_cast<double>(0.27886807f);
inline constexpr double kErfcc6 = static_cast<double>(1.13520398f);
inline constexpr double kErfcc7 = static_cast<double>(1.48851587f);
inline constexpr double kErfcc8 = static_cast<double>(0.82215223f);
inline constexpr double kErfcc9 = static_cast<double>(0.17087277f);

// Coefficients c1..c4 of the rational approximation of the normal
// distribution function, single precision carried in double.
inline constexpr double kPhi2C1 = static_cast<double>(0.196854f);
inline constexpr double kPhi2C2 = static_cast<double>(0.115194f);
inline constexpr double kPhi2C3 = static_cast<double>(0.000344f);
inline constexpr double kPhi2C4 = static_cast<double>(0.019527f);

// Logistic scaling factor: a single-precision literal carried in double
// (1.7000000476837158). With it the logistic curve stays within about 0.01
// of the normal ogive of the same slope and threshold.
inline constexpr double kLogisticScale = static_cast<double>(1.7f);

// Complementary error function, Numerical Recipes erfcc (Chebyshev fit,
// fractional error below 1.2e-7 everywhere). Yields a value in [0, 2]; far
// in the tails the exponential underflows and the result is exactly 0 or 2.
double ERFCC(double x);
// Normal ogive: 0.5 * ERFCC(-x / sqrt(2)). Within 3e-8 of the exact normal
// distribution function, but not exactly 0.5 at 0 (the fit gives
// ERFCC(0) = 1 + 5.2e-8).
double PHI1(double x);
// Normal approximation ogive, Abramowitz and Stegun 26.2.18 (absolute error
// below 2.5e-4). Exactly 0.5 at 0.
double PHI2(double x);
// Logistic ogive of slope a and threshold b at trait level theta:
// 1 / (1 + exp((a * 1.7) * (b - theta))), 1.7 in single precision.
double logistic_ogive(double a, double b, double theta);

}  // namespace rps
