// The fixed-point and exponential field writers against an independent
// reference: the exact decimal expansion of each double, worked out with a
// small big-integer routine, rounded half away from zero by adding 5 in the
// first dropped decimal, and laid out by the field rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iomanip>
#include <random>
#include <string>
#include <vector>

#include "run/fields.h"

namespace rps {
namespace {

// --- Exact decimal expansion ----------------------------------------------
// A finite double is m x 2^e with an integer m < 2^53. For e >= 0 it is the
// integer m x 2^e; for e < 0 it is m x 5^-e / 10^-e: the integer m x 5^-e
// with -e decimals. The integer is held in limbs of base 10^9, least
// significant first.

using Limbs = std::vector<std::uint64_t>;
constexpr std::uint64_t kLimbBase = 1000000000;
constexpr int kLimbDigits = 9;

// n *= factor for factor <= 5^13: a limb times the factor plus the carry
// stays below 2^64.
void multiply(Limbs& n, std::uint64_t factor) {
  std::uint64_t carry = 0;
  for (auto& limb : n) {
    const std::uint64_t t = limb * factor + carry;
    limb = t % kLimbBase;
    carry = t / kLimbBase;
  }
  for (; carry != 0; carry /= kLimbBase) n.push_back(carry % kLimbBase);
}

std::string limb_digits(const Limbs& n) {
  std::string s;
  for (auto it = n.rbegin(); it != n.rend(); ++it) {
    std::uint64_t limb = *it;
    char part[kLimbDigits];
    for (int k = kLimbDigits - 1; k >= 0; --k, limb /= 10) {
      part[k] = static_cast<char>('0' + limb % 10);
    }
    s.append(part, kLimbDigits);
  }
  const std::size_t first = s.find_first_not_of('0');
  return first == std::string::npos ? std::string() : s.substr(first);
}

struct Decimal {
  std::string int_digits;   // no leading zeros: empty below 1
  std::string frac_digits;  // every decimal of the exact value, the last one not 0
};

Decimal exact_decimal(double x) {
  const auto bits = std::bit_cast<std::uint64_t>(x);
  const int biased = static_cast<int>((bits >> 52) & 0x7FF);
  std::uint64_t m = bits & ((std::uint64_t{1} << 52) - 1);
  int e = -1074;  // subnormal
  if (biased != 0) {
    m |= std::uint64_t{1} << 52;
    e = biased - 1075;
  }
  if (m == 0) return {};
  for (; e < 0 && (m & 1) == 0; m >>= 1) ++e;
  Limbs n{m % kLimbBase, m / kLimbBase};
  if (e >= 0) {
    for (int k = e; k > 0; k -= 29) multiply(n, std::uint64_t{1} << std::min(k, 29));
    return {limb_digits(n), ""};
  }
  constexpr std::uint64_t kFive13 = 1220703125;  // 5^13
  for (int k = -e; k > 0; k -= 13) {
    std::uint64_t f = 1;
    for (int j = 0; j < std::min(k, 13); ++j) f *= 5;
    multiply(n, k >= 13 ? kFive13 : f);
  }
  std::string digits = limb_digits(n);
  const auto decimals = static_cast<std::size_t>(-e);
  if (digits.size() < decimals) digits.insert(0, decimals - digits.size(), '0');
  Decimal d;
  d.int_digits = digits.substr(0, digits.size() - decimals);
  d.frac_digits = digits.substr(digits.size() - decimals);
  return d;
}

// Rounds a digit string whose last digit is the first dropped one, half
// away from zero: adds 5 to that digit, carries, and drops it. The string
// starts with a 0 that takes a carry out of the leading digit.
std::string round_off_last(std::string digits) {
  int carry = 5;
  for (std::size_t i = digits.size(); i-- > 0 && carry != 0;) {
    const int v = digits[i] - '0' + carry;
    digits[i] = static_cast<char>('0' + v % 10);
    carry = v / 10;
  }
  digits.pop_back();
  return digits;
}

// Sign and body right-aligned in w columns, a 0 before the point when the
// magnitude is below 1 and the field has room, asterisks when it does not fit.
std::string lay_out(const std::string& sign, bool below_one, const std::string& body, int w) {
  std::string text = sign + body;
  if (below_one && static_cast<int>(text.size()) < w) text = sign + "0" + body;
  if (static_cast<int>(text.size()) > w) return std::string(static_cast<std::size_t>(w), '*');
  return std::string(static_cast<std::size_t>(w) - text.size(), ' ') + text;
}

// The field of the value whose magnitude is `e` and whose sign is minus
// when `negative`.
std::string reference_fix(const Decimal& e, bool negative, int w, int d) {
  std::string frac = e.frac_digits;
  frac.resize(static_cast<std::size_t>(d) + 1, '0');
  const std::string digits = round_off_last("0" + e.int_digits + frac);
  const std::string decimals = digits.substr(digits.size() - static_cast<std::size_t>(d));
  std::string whole = digits.substr(0, digits.size() - static_cast<std::size_t>(d));
  whole.erase(0, whole.find_first_not_of('0'));
  const bool nonzero = (whole + decimals).find_first_not_of('0') != std::string::npos;
  return lay_out(negative && nonzero ? "-" : "", whole.empty(), whole + "." + decimals, w);
}

std::string reference_fix(double x, int w, int d) {
  return reference_fix(exact_decimal(x), x < 0, w, d);
}

std::string reference_exp(const Decimal& e, bool negative, int w, int d) {
  // 0.DDD... x 10^exponent.
  std::string all = e.int_digits + e.frac_digits;
  const std::size_t lead = all.find_first_not_of('0');
  long exponent = 0;
  std::string mantissa(static_cast<std::size_t>(d), '0');
  if (lead != std::string::npos) {
    exponent =
        e.int_digits.empty() ? -static_cast<long>(lead) : static_cast<long>(e.int_digits.size());
    std::string sig = all.substr(lead);
    sig.resize(static_cast<std::size_t>(d) + 1, '0');
    const std::string r = round_off_last("0" + sig);
    if (r[0] == '1') {  // 0.999.. rounded up to 1.000..: the mantissa is 0.1000..
      ++exponent;
      mantissa = r.substr(0, static_cast<std::size_t>(d));
    } else {
      mantissa = r.substr(1);
    }
  }
  const long ea = std::labs(exponent);
  if (ea > 999) return std::string(static_cast<std::size_t>(w), '*');
  std::string etext = ea <= 99 ? "D" : "";
  etext += exponent < 0 ? '-' : '+';
  const int edigits = ea <= 99 ? 2 : 3;
  for (int k = edigits - 1; k >= 0; --k) {
    long p = 1;
    for (int j = 0; j < k; ++j) p *= 10;
    etext += static_cast<char>('0' + (ea / p) % 10);
  }
  return lay_out(negative && lead != std::string::npos ? "-" : "", true, "." + mantissa + etext, w);
}

TEST(ReferenceExpansion, ExactDigitsOfKnownDoubles) {
  struct Case {
    double x;
    const char* int_digits;
    const char* frac_digits;
  };
  const Case cases[] = {
      {0.1, "", "1000000000000000055511151231257827021181583404541015625"},
      {2.675, "2", "67499999999999982236431605997495353221893310546875"},
      {1e23, "99999999999999991611392", ""},
      {0x1p63, "9223372036854775808", ""},
      {-0.375, "", "375"},
      {0.0, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.x);
    const Decimal d = exact_decimal(c.x);
    EXPECT_EQ(d.int_digits, c.int_digits);
    EXPECT_EQ(d.frac_digits, c.frac_digits);
  }
  // The smallest subnormal, 2^-1074: 1074 decimals, 751 of them significant.
  const Decimal tiny = exact_decimal(0x1p-1074);
  EXPECT_EQ(tiny.frac_digits.size(), 1074u);
  EXPECT_EQ(tiny.frac_digits.substr(323, 12), "494065645841");
  EXPECT_EQ(tiny.frac_digits.find_first_not_of('0'), 323u);
}

// --- The fields that the program writes -------------------------------------

struct Field {
  int w, d;
};
// Every fixed-point field of the report, the start-value and trace files,
// the console line (16, 8), the bootstrap and multi-start tables, the
// warnings and the figure's labels (30, d); the repeated group (10, 5) and
// (6, 2) of the field rules' examples; and two narrow ones.
constexpr Field kFields[] = {
    {20, 10}, {10, 5}, {8, 3},  {12, 4}, {14, 4}, {13, 6}, {6, 2},  {16, 8}, {7, 0},
    {9, 2},   {20, 6}, {22, 6}, {9, 3},  {10, 3}, {11, 3}, {12, 3}, {14, 3}, {15, 3},
    {10, 8},  {10, 1}, {8, 4},  {9, 4},  {30, 6}, {30, 0}, {30, 2}, {3, 0},  {5, 3},
};

TEST(FixedPointField, CarryIntoANewLeadingDigit) {
  // Rounding that reaches the next power of ten writes its leading 1 and
  // keeps the sign.
  const struct {
    double value;
    int w, d;
    const char* text;
  } cases[] = {
      {9.9996, 7, 3, " 10.000"},      {-9.9996, 7, 3, "-10.000"},     {99.6, 5, 0, " 100."},
      {-99.6, 5, 0, "-100."},         {9.99995, 10, 4, "   10.0000"},  // 9.99995000000000011...
      {99.9995, 10, 3, "    99.999"},  // 99.99949999999999761...: below the tie
      {0.96, 4, 1, " 1.0"},           {-0.96, 4, 1, "-1.0"},          {-0.9996, 6, 3, "-1.000"},
      {0.0096, 5, 2, " 0.01"},        {999.9996, 8, 3, "1000.000"},   {999999.5, 8, 0, "1000000."},
      {999999.5, 7, 0, "*******"},    {-9.9996, 6, 3, "******"},      {9.5, 3, 0, "10."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(fmt_fix(c.value, c.w, c.d), c.text);
    EXPECT_EQ(reference_fix(c.value, c.w, c.d), c.text);
  }
}

// The decimal text of 10^p - 5 x 10^-k (k > -p): halfway between 10^p and
// the largest number of k - 1 decimals below it (9.99995 for p = 1, k = 5;
// 0.0095 for p = -2, k = 4).
std::string nines_then_five(int p, int k) {
  const int zeros = std::max(0, -p);
  std::string s = p > 0 ? std::string(static_cast<std::size_t>(p), '9') : "0";
  s += '.';
  s += std::string(static_cast<std::size_t>(zeros), '0');
  s += std::string(static_cast<std::size_t>(k - 1 - zeros), '9');
  s += '5';
  return s;
}

TEST(FixedPointField, AroundEveryPowerOfTenAsTheExactReference) {
  std::vector<double> values;
  auto with_neighbours = [&values](double v) {
    for (double x : {v, std::nextafter(v, 0.0), std::nextafter(v, HUGE_VAL)}) {
      values.push_back(x);
      values.push_back(-x);
    }
  };
  for (int p = -3; p <= 12; ++p) {
    with_neighbours(std::strtod(("1e" + std::to_string(p)).c_str(), nullptr));
    for (int k = std::max(1, 1 - p); k <= 12; ++k) {
      with_neighbours(std::strtod(nines_then_five(p, k).c_str(), nullptr));
    }
  }
  EXPECT_EQ(nines_then_five(1, 5), "9.99995");
  EXPECT_EQ(nines_then_five(2, 4), "99.9995");
  EXPECT_EQ(nines_then_five(-2, 4), "0.0095");
  EXPECT_EQ(nines_then_five(-2, 3), "0.005");
  EXPECT_EQ(nines_then_five(0, 1), "0.5");
  for (double v : values) {
    const Decimal e = exact_decimal(v);
    for (const Field& f : kFields) {
      ASSERT_EQ(fmt_fix(v, f.w, f.d), reference_fix(e, v < 0, f.w, f.d))
          << std::setprecision(17) << v << " in (" << f.w << ", " << f.d << ")";
    }
  }
}

// A random double for the property tests: either of a random magnitude in
// the decades a field of (w, d) spans, or the nearest double to a decimal
// that lies at, just below or just above a rounding tie of d decimals, with
// many 9s, so that carries are frequent; sometimes a neighbouring double.
double random_value(std::mt19937_64& gen, int w, int d) {
  std::uniform_int_distribution<int> pick(0, 99);
  double v = 0.0;
  if (pick(gen) < 40) {
    const int lo = -d - 3, hi = std::max(lo + 1, w - d + 1);
    const int decade = std::uniform_int_distribution<int>(lo, hi)(gen);
    const double mantissa = std::uniform_real_distribution<double>(1.0, 10.0)(gen);
    v = std::strtod(("1e" + std::to_string(decade)).c_str(), nullptr) * mantissa;
  } else {
    const int whole = std::uniform_int_distribution<int>(0, std::max(0, w - d - 1))(gen);
    std::string s;
    auto digit = [&] { return pick(gen) < 60 ? '9' : static_cast<char>('0' + pick(gen) % 10); };
    for (int i = 0; i < whole; ++i) s += digit();
    if (s.empty()) s = "0";
    s += '.';
    for (int i = 0; i < d; ++i) s += digit();
    const int tail = pick(gen) % 4;
    s += tail == 0 ? "5" : tail == 1 ? "4999999999" : tail == 2 ? "5000000001" : "5000";
    v = std::strtod(s.c_str(), nullptr);
  }
  const int step = pick(gen);
  if (step < 15) v = std::nextafter(v, 0.0);
  if (step >= 85) v = std::nextafter(v, HUGE_VAL);
  return pick(gen) < 50 ? -v : v;
}

TEST(FixedPointField, RandomValuesAndFieldsAsTheExactReference) {
  std::mt19937_64 gen(4471);
  constexpr int kValues = 100000;
  constexpr int kMaxWidth = 34;  // beyond the widest field of the program
  char buf[kMaxWidth + 2];
  int mismatches = 0;
  for (int n = 0; n < kValues && mismatches < 10; ++n) {
    const int w = std::uniform_int_distribution<int>(1, kMaxWidth)(gen);
    const int d = std::uniform_int_distribution<int>(0, std::min(12, w - 1))(gen);
    const double v = random_value(gen, w, d);
    // fix_into writes exactly w characters: the guards on both sides stay.
    buf[0] = '#';
    buf[w + 1] = '#';
    fix_into(buf + 1, v, w, d);
    const std::string got(buf + 1, static_cast<std::size_t>(w));
    const std::string want = reference_fix(v, w, d);
    if (got != want || buf[0] != '#' || buf[w + 1] != '#') {
      ++mismatches;
      ADD_FAILURE() << std::setprecision(17) << v << " in (" << w << ", " << d << "): \"" << got
                    << "\", expected \"" << want << "\"";
    }
  }
}

TEST(ExponentialField, RandomValuesAsTheExactReference) {
  std::mt19937_64 gen(977);
  // Magnitudes over the whole range of doubles, subnormals included, with
  // mantissas of many 9s near 1e0, 1e-5 and 1e100 for the carries.
  std::vector<double> values = {
      9.9999999996,       9.99999999949, 0.099999999995,         9.9999999995e99,
      9.99999999951e-100, 0x1p-1074,     1.7976931348623157e308, 0.0};
  for (int n = 0; n < 5000; ++n) {
    const auto bits = std::uniform_int_distribution<std::uint64_t>(0, 0x7FEFFFFFFFFFFFFF)(gen);
    values.push_back(std::bit_cast<double>(bits));
  }
  for (double v : values) {
    const Decimal e = exact_decimal(v);
    for (const Field f : {Field{16, 9}, Field{14, 9}, Field{12, 4}}) {
      for (const bool negative : {false, true}) {
        const double x = negative ? -v : v;
        ASSERT_EQ(fmt_exp(x, f.w, f.d), reference_exp(e, negative, f.w, f.d))
            << std::setprecision(17) << x << " in (" << f.w << ", " << f.d << ")";
      }
    }
  }
}

TEST(IntegerField, EveryWidthAtItsLimits) {
  // In w columns: w nines fit and 10^w does not; a minus sign and w - 1
  // nines fit and -10^(w-1) does not. Exactly w characters are written.
  long long p = 1;
  for (int w = 1; w <= 18; ++w) {
    SCOPED_TRACE(w);
    p *= 10;
    const auto n = static_cast<std::size_t>(w);
    char buf[24];
    buf[w] = '#';
    int_into(buf, p - 1, w);
    EXPECT_EQ(std::string(buf, n), std::string(n, '9'));
    EXPECT_EQ(buf[w], '#');
    EXPECT_EQ(fmt_int(p, w), std::string(n, '*'));
    if (w > 1) {
      EXPECT_EQ(fmt_int(-(p / 10 - 1), w), "-" + std::string(n - 1, '9'));
    }
    EXPECT_EQ(fmt_int(-(p / 10), w), std::string(n, '*'));
  }
  EXPECT_EQ(fmt_int(LLONG_MIN, 20), "-9223372036854775808");
  EXPECT_EQ(fmt_int(LLONG_MIN, 19), std::string(19, '*'));
  EXPECT_EQ(fmt_int(LLONG_MAX, 19), "9223372036854775807");
  EXPECT_EQ(fmt_int(0, 1), "0");
}

}  // namespace
}  // namespace rps
