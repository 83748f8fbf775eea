// Exact samplers of the bootstrap tables: binomial and multinomial counts,
// with every random number derived from the bits of std::mt19937_64 (whose
// output the standard fixes), so that a seed gives the same tables with
// every standard library. The standard distributions are not used: their
// algorithms are left to each library.
#include "analysis/exact_draws.h"

#include <algorithm>
#include <cmath>

namespace rps {

namespace {

// Below this mean n min(p, 1-p) a binomial is drawn by inversion; the search
// then takes about that many steps, and P(0) = (1-p)^n stays above e^-23.
constexpr double kInversionMean = 16.0;

// Standard normal by Marsaglia's polar method: a point uniform in the unit
// disc (by rejection from the square) gives u sqrt(-2 ln s / s), exactly
// normal.
double draw_normal(std::mt19937_64& gen) {
  for (;;) {
    const double u = 2.0 * unit_uniform(gen) - 1.0;
    const double v = 2.0 * unit_uniform(gen) - 1.0;
    const double s = u * u + v * v;
    if (s > 0.0 && s < 1.0) return u * std::sqrt(-2.0 * std::log(s) / s);
  }
}

// Gamma(a, 1) for a >= 1 by the rejection method of Marsaglia and Tsang
// (2000, ACM TOMS 26, 363-372): with d = a - 1/3 and c = 1/sqrt(9d), a normal
// x gives the candidate d (1 + c x)^3, accepted with the exact acceptance
// test ln u < x^2/2 + d (1 - v + ln v), after the cheap squeeze
// u < 1 - 0.0331 x^4 that implies it.
double draw_gamma(std::mt19937_64& gen, double a) {
  const double d = a - 1.0 / 3.0;
  const double c = 1.0 / std::sqrt(9.0 * d);
  for (;;) {
    double x = 0.0;
    double v = 0.0;
    do {
      x = draw_normal(gen);
      v = 1.0 + c * x;
    } while (v <= 0.0);
    v = v * v * v;
    const double u = unit_uniform(gen);
    const double x2 = x * x;
    if (u < 1.0 - 0.0331 * (x2 * x2)) return d * v;
    if (std::log(u) < 0.5 * x2 + d * (1.0 - v + std::log(v))) return d * v;
  }
}

// Beta(a, b) as G(a) / (G(a) + G(b)).
double draw_beta(std::mt19937_64& gen, double a, double b) {
  const double ga = draw_gamma(gen, a);
  const double gb = draw_gamma(gen, b);
  return ga / (ga + gb);
}

// Binomial(n, p) with p <= 1/2 and a small mean, by sequential search of the
// distribution function from 0: P(x) = P(x-1) (n-x+1)/x p/(1-p). The draw
// is the smallest x with u < P(0) + ... + P(x). Should rounding leave a
// remainder of u that the probabilities cannot reach (they have fallen to
// zero in the far tail, or x has reached n), the search stops there.
std::int64_t binomial_inversion(std::mt19937_64& gen, std::int64_t n, double p) {
  const double ratio = p / (1.0 - p);
  double f = std::exp(static_cast<double>(n) * std::log1p(-p));  // P(0)
  double u = unit_uniform(gen);
  std::int64_t x = 0;
  while (u >= f && x < n) {
    u -= f;
    ++x;
    f *= ratio * static_cast<double>(n - x + 1) / static_cast<double>(x);
    if (f <= 0.0) break;
  }
  return x;
}

}  // namespace

std::mt19937_64 stream_generator(std::uint64_t seed, int b, std::uint32_t tag) {
  const auto ub = static_cast<std::uint64_t>(b);
  std::seed_seq seq{
      static_cast<std::uint32_t>(seed & 0xffffffffu), static_cast<std::uint32_t>(seed >> 32),
      static_cast<std::uint32_t>(ub & 0xffffffffu), static_cast<std::uint32_t>(ub >> 32), tag};
  return std::mt19937_64(seq);
}

double unit_uniform(std::mt19937_64& gen) { return static_cast<double>(gen() >> 11) * 0x1p-53; }

// With p > 1/2 the count of the other outcome is drawn. For a larger mean
// the count is split at the order statistic Y = U(i) of n uniforms (the
// binomial counts the uniforms below p), i the middle rank, which is
// Beta(i, n + 1 - i): when Y <= p the i uniforms up to Y lie below p and the
// other n - i are uniform on (Y, 1), of which Binomial(n - i, (p - Y)/(1 - Y))
// lie below p; when Y > p the i - 1 uniforms below Y are uniform on (0, Y)
// and Binomial(i - 1, p / Y) of them lie below p (Devroye 1986, Non-Uniform
// Random Variate Generation, X.4). Each split halves n, so the depth is at
// most log2 n, and the result is exact.
std::int64_t draw_binomial(std::mt19937_64& gen, std::int64_t n, double p) {
  if (n <= 0 || !(p > 0.0)) return 0;
  if (p >= 1.0) return n;
  if (p > 0.5) return n - draw_binomial(gen, n, 1.0 - p);
  if (static_cast<double>(n) * p < kInversionMean) return binomial_inversion(gen, n, p);
  const std::int64_t i = (n + 1) / 2;
  const double y = draw_beta(gen, static_cast<double>(i), static_cast<double>(n + 1 - i));
  if (y <= p) return i + draw_binomial(gen, n - i, (p - y) / (1.0 - y));
  return draw_binomial(gen, i - 1, p / y);
}

// Cell k receives Binomial(left, w(k) / (w(k) + ... + w(K))) of the cases not
// given to the cells before it, which is the multinomial's conditional law;
// the last cell with weight takes what is left. The tail sums are formed
// once from the end, so no probability is found by subtraction.
void draw_multinomial(std::mt19937_64& gen, std::int64_t n, const std::vector<double>& weights,
                      std::vector<std::int64_t>& counts) {
  const std::size_t K = weights.size();
  counts.assign(K, 0);
  std::vector<double> tail(K + 1, 0.0);
  for (std::size_t k = K; k-- > 0;) {
    const double w = weights[k] > 0.0 ? weights[k] : 0.0;  // NaN and negatives count as 0
    tail[k] = tail[k + 1] + w;
  }
  std::int64_t left = n;
  for (std::size_t k = 0; k < K && left > 0; ++k) {
    const double w = weights[k] > 0.0 ? weights[k] : 0.0;
    if (w == 0.0) continue;
    if (tail[k + 1] == 0.0) {  // the last cell with weight
      counts[k] = left;
      left = 0;
      break;
    }
    const double p = std::min(1.0, w / tail[k]);
    counts[k] = draw_binomial(gen, left, p);
    left -= counts[k];
  }
}

}  // namespace rps
