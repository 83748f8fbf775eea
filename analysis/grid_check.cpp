/*
 * Recomputes a fitted model's expected frequencies and G² on latent grids of a chosen size, and
 * compares the run's grid with the finer one. The functions that take a state work on a private
 * copy from at_estimates; its unpacked quantities give the class weights, these the expected
 * frequencies, and these G². Where a class gets no usable weights, an empty vector is passed on
 * and turns every expected frequency into NaN.
 */
#include "analysis/grid_check.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "model/evaluation_steps.h"
#include "model/likelihood.h"
#include "run/ipow.h"
#include "run/limits.h"

namespace rps {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A copy of rs whose model quantities (means, standard deviations,
// prevalences, slopes, thresholds) are those of its X, whatever the state's
// last evaluation was.
std::unique_ptr<RunState> at_estimates(const RunState& rs) {
  auto copy = std::make_unique<RunState>(rs);
  // The copy starts with the caller's pointers; they are cleared before unpack so that no work on
  // the copy reaches the caller's outputs or evaluation cache.
  copy->console = nullptr;
  copy->notes = nullptr;
  copy->report = nullptr;
  copy->trace = nullptr;
  copy->errors = nullptr;
  copy->eval_cache = nullptr;
  copy->trace_file.reset();
  unpack(*copy);
  return copy;
}

// Weights of distribution d, from the unpacked model quantities of m, by the
// operations of the evaluation: the density times the prevalence and the
// spacing, then rescaled so that they sum to the prevalence.
std::vector<double> weights_of(const RunState& m, int d, const std::vector<double>& grid) {
  const std::size_t n = grid.size();
  // The spacing divides by n - 1, so a grid needs two points; 51 points give 20 / 50 = 0.4.
  if (n < 2) return {};
  const double spacing = 20.0 / static_cast<double>(n - 1);
  const double R = 1.0 / (std::sqrt(2.0 * kPi) * m.XSD(d));
  std::vector<double> w(n, 0.0);
  double S = 0.0;
  for (std::size_t L = 0; L < n; ++L) {
    const double z = (grid[L] - m.XMU(d)) / m.XSD(d);
    if (std::fabs(z) <= kWeightCutoff) {
      w[L] = ((m.PREV(d) * R) * std::exp(-(z * z * 0.5))) * spacing;
    }
    S = S + w[L];
  }
  // Written as a negation so that a NaN sum is refused along with zero. A prevalence of 0 also
  // ends here, since every weight is then 0.
  if (!(S > 0.0)) return {};
  for (std::size_t L = 0; L < n; ++L) w[L] = (m.PREV(d) / S) * w[L];
  return w;
}

std::vector<double> expected_of(const RunState& m, int n) {
  const std::vector<double> grid = latent_grid(n);
  const std::vector<double> w1 = weights_of(m, 1, grid);
  const std::vector<double> w2 = weights_of(m, 2, grid);
  std::vector<double> expf(static_cast<std::size_t>(std::max(m.NPAT, 0)), 0.0);
  if (w1.empty() || w2.empty()) {
    std::fill(expf.begin(), expf.end(), kNaN);
    return expf;
  }
  // The category probabilities of every item at one trait level.
  double prob[kMaxItems + 1][kMaxLevels + 1] = {};
  for (std::size_t L = 0; L < grid.size(); ++L) {
    for (int I = 1; I <= m.NTHR; ++I) {
      for (int J = 1; J <= m.MC; ++J) prob[I][J] = category_probability(m, I, J, grid[L]);
    }
    // Both classes share the category probabilities at a trait level, so their weights can be
    // added before the product over raters.
    const double weight = w1[L] + w2[L];
    for (int N = 1; N <= m.NPAT; ++N) {
      double& E = expf[static_cast<std::size_t>(N - 1)];
      if (m.IVARY == 1) {
        // N - 1 positive ratings of NITEMS, every rater with the one
        // rating function, times the number of ways to choose them.
        const int k = N - 1;
        double T = weight;
        // For NITEMS = 3, cell N = 2 has k = 1: prob[1][2] times prob[1][1] squared, times
        // NCOMB(2).
        const double Q = k == 0 ? 1.0 : IPOW(prob[1][2], k);
        const double R = k == m.NITEMS ? 1.0 : IPOW(prob[1][1], m.NITEMS - k);
        T = (T * Q) * R;
        E = (T * static_cast<double>(m.NCOMB(N))) * m.NCASES + E;
      } else {
        double T = weight;
        for (int I = 1; I <= m.NITEMS; ++I) T = T * prob[I][m.IPAT(N, I)];
        E = T * m.NCASES + E;
      }
    }
  }
  return expf;
}

double g2_of(const RunState& m, const std::vector<double>& expf) {
  double G = 0.0;
  for (int N = 1; N <= m.NPAT; ++N) {
    // Nearly empty cells are skipped, which keeps log away from 0. A cell with O = 10 and E = 8
    // adds 20 ln 1.25, about 4.46.
    if (m.OBSF(N) >= kMinObserved) {
      G = G + (m.OBSF(N) + m.OBSF(N)) * std::log(m.OBSF(N) / expf[static_cast<std::size_t>(N - 1)]);
    }
  }
  return std::isfinite(G) ? G : kNaN;
}

}  // namespace

int finer_levels(int n) { return 2 * n - 1; }

std::vector<double> latent_grid(int n) {
  std::vector<double> grid;
  if (n < 2) return grid;
  const double spacing = 20.0 / static_cast<double>(n - 1);
  // Starts one spacing below -10 because the loop adds before it stores.
  double t = -10.0 - spacing;
  for (int L = 1; L <= n; ++L) {
    t = t + spacing;
    grid.push_back(t);
  }
  return grid;
}

std::vector<double> grid_weights(const RunState& rs, int d, const std::vector<double>& grid) {
  return weights_of(*at_estimates(rs), d, grid);
}

std::vector<double> grid_expected(const RunState& rs, int n) {
  return expected_of(*at_estimates(rs), n);
}

double grid_g2(const RunState& rs, int n) {
  const auto m = at_estimates(rs);
  return g2_of(*m, expected_of(*m, n));
}

GridCheck check_grid(const RunState& fitted) {
  GridCheck c;
  const auto m = at_estimates(fitted);
  c.levels = fitted.NLEV;
  // Only levels is set on this return; the warnings stay false.
  if (c.levels < 2) return c;
  c.spacing = 20.0 / static_cast<double>(c.levels - 1);
  c.fine_levels = finer_levels(c.levels);
  // Both G² values come from the same copy, so their difference is due to the grid alone.
  c.g2 = g2_of(*m, expected_of(*m, c.levels));
  c.fine_g2 = g2_of(*m, expected_of(*m, c.fine_levels));
  c.difference = c.fine_g2 - c.g2;
  c.g2_warning = std::fabs(c.difference) > kGridG2Tolerance;
  const std::vector<double> grid = latent_grid(c.levels);
  for (int d = 1; d <= 2; ++d) {
    ClassGridCheck& k = c.classes[static_cast<std::size_t>(d - 1)];
    const std::vector<double> w = weights_of(*m, d, grid);
    if (!w.empty() && m->PREV(d) > 0.0) {
      // The weights sum to the prevalence, so dividing by it gives a share: 0.003 at prevalence
      // 0.3 is 0.01, above the tolerance.
      k.lower_end_mass = w.front() / m->PREV(d);
      k.upper_end_mass = w.back() / m->PREV(d);
      k.end_mass = std::max(k.lower_end_mass, k.upper_end_mass);
    }
    for (const double t : grid) {
      // With spacing 0.4, mean 0 and standard deviation 1, five points count, from -0.8 to 0.8.
      // The count sets no warning.
      if (std::fabs(t - m->XMU(d)) <= m->XSD(d)) ++k.points_within_sd;
    }
    if (k.end_mass > kGridEndMassTolerance) c.end_warning = true;
  }
  c.warned = c.g2_warning || c.end_warning;
  return c;
}

}  // namespace rps
