// Integer powers by binary exponentiation (square and multiply), in one fixed
// order of multiplications so that every caller gets the same bits:
//   r = 1; while n > 0: if n odd, r = r*x; n = n div 2; if n > 0, x = x*x.
// x^0 is exactly 1, also for x = 0.
#pragma once

namespace rps {

inline double IPOW(double x, int n) {
  double r = 1.0;
  while (n > 0) {
    if (n % 2 == 1) r = r * x;
    n = n / 2;
    if (n > 0) x = x * x;
  }
  return r;
}

}  // namespace rps
