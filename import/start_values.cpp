#include "import/start_values.h"

#include <algorithm>
#include <boost/math/distributions/normal.hpp>
#include <cmath>

#include "run/parameter_positions.h"

namespace rps {

namespace {

constexpr double kGap = 0.1;       // least distance between two thresholds of an item
constexpr double kInside = 8.0;    // raw thresholds are kept within -8 to 8
constexpr double kDecimals = 1e4;  // the control file's four decimals

double rounded(double v) {
  const double r = std::round(v * kDecimals) / kDecimals;
  return r == 0.0 ? 0.0 : r;
}

// The standard normal quantile of a share, kept half a case from 0 and 1.
double normal_quantile(double share, double cases) {
  const double margin = 0.5 / std::max(cases, 1.0);
  return boost::math::quantile(boost::math::normal(), std::clamp(share, margin, 1.0 - margin));
}

}  // namespace

std::vector<double> start_vector(const Ratings& ratings, const CaseTable& table) {
  const bool panel = table.layout == Layout::Panel;
  const int mc = table.levels;
  const int nthr = panel ? 1 : table.items;
  const int nv = parameter_count(table.layout, table.items, mc);
  std::vector<double> x(static_cast<std::size_t>(nv), 0.0);
  // Position P of X is x[P - 1].
  auto at = [&x](int P) -> double& { return x[static_cast<std::size_t>(P - 1)]; };
  at(kMeanDistancePosition) = kStartHalfDistance;
  at(sd_position(1)) = kStartSd;
  at(sd_position(2)) = kStartSd;
  at(kPrevalencePosition) = kStartPrevalence;
  const int nslope = panel ? 1 : table.items;
  for (int s = 1; s <= nslope; ++s) at(slope_position(nslope, s)) = kStartSlope;

  // Share of the ratings of each item below each level, over the complete
  // rows; a panel's raters share one response function and so one share.
  std::vector<std::vector<double>> below(
      static_cast<std::size_t>(nthr), std::vector<double>(static_cast<std::size_t>(mc + 1), 0.0));
  // The counts are whole numbers, so their sums are exact in any order.
  for (int i = 0; i < table.items; ++i) {
    const int item = panel ? 0 : i;
    const std::vector<long>& n = ratings.item_levels[static_cast<std::size_t>(i)];
    for (int l = 1; l <= mc; ++l) {
      for (int j = l + 1; j <= mc; ++j) {
        below[static_cast<std::size_t>(item)][static_cast<std::size_t>(j)] +=
            static_cast<double>(n[static_cast<std::size_t>(l - 1)]);
      }
    }
  }
  const double counted =
      static_cast<double>(ratings.complete) * (panel ? static_cast<double>(table.items) : 1.0);
  // The mixture's mean and variance: means -h and h, prevalence p.
  const double h = kStartHalfDistance, p = kStartPrevalence;
  const double mean = h * (2.0 * p - 1.0);
  const double var =
      (1.0 - p) * kStartSd * kStartSd + p * kStartSd * kStartSd + 4.0 * h * h * p * (1.0 - p);
  const double spread = std::sqrt(1.0 / (kStartSlope * kStartSlope) + var);
  for (int i = 0; i < nthr; ++i) {
    double prev = -kInside - kGap;
    for (int j = 2; j <= mc; ++j) {
      const double share =
          below[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] / counted;
      double t = std::clamp(mean + normal_quantile(share, counted) * spread, -kInside, kInside);
      t = std::max(t, prev + kGap);
      prev = t;
      at(threshold_position(nslope, mc, i + 1, j)) = t;
    }
  }
  for (double& v : x) v = rounded(v);
  return x;
}

}  // namespace rps
