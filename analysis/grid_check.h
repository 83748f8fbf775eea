// Is the latent grid fine enough for the fit? The likelihood integrates each
// latent distribution over NLEV equally spaced points of [-10, 10]; a
// distribution whose standard deviation is near the spacing, or whose mass
// reaches the ends of the range, is integrated badly, and the estimates then
// describe the grid as much as the data. After a fit the check evaluates G²
// at the same estimates on a grid about twice as fine (2 NLEV - 1 points over
// the same range: the run's points and the midpoints between them), and
// measures for each distribution the share of its mass on the two outermost
// points and how many points lie within one standard deviation of its mean.
//
// The grid of any number of levels is built as the run builds its own: the
// spacing 20 / (n - 1), and the points by repeated addition from -10. The
// weights are the normal densities at the points, cut off beyond 10
// standard deviations and scaled to the prevalence; the category
// probabilities are those of the evaluation at any trait level; the
// expected frequencies and G² follow as the evaluation forms them, for a
// full or indexed table and for a varying panel. Nothing here depends on
// the run state's fixed arrays of at most 51 levels, and nothing is
// written.
#pragma once

#include <array>
#include <vector>

#include "run/run_state.h"

namespace rps {

// |G² on the finer grid - G² on the run's grid| above this calls for a
// warning.
inline constexpr double kGridG2Tolerance = 0.1;
// A share of a distribution's mass on one end point above this calls for a
// warning.
inline constexpr double kGridEndMassTolerance = 0.005;

// What the check found of one latent distribution on the run's grid.
struct ClassGridCheck {
  double lower_end_mass = 0.0;  // share of its mass on the point -10
  double upper_end_mass = 0.0;  // share of its mass on the point +10
  double end_mass = 0.0;        // the larger of the two
  int points_within_sd = 0;     // grid points within one standard deviation of its mean
};

struct GridCheck {
  int levels = 0;           // NLEV of the run
  double spacing = 0.0;     // 20 / (NLEV - 1)
  double g2 = 0.0;          // G² at the estimates on the run's grid
  int fine_levels = 0;      // 2 NLEV - 1
  double fine_g2 = 0.0;     // G² at the same estimates on the finer grid
  double difference = 0.0;  // fine_g2 - g2
  std::array<ClassGridCheck, 2> classes;
  bool g2_warning = false;   // |difference| > kGridG2Tolerance
  bool end_warning = false;  // some distribution's end_mass > kGridEndMassTolerance
  bool warned = false;       // either
};

// The check at the estimates X of a fitted state (unchanged).
GridCheck check_grid(const RunState& fitted);

// --- The pieces, used by check_grid and by the tests -------------------

// The levels of the finer grid for a grid of n levels: 2 n - 1.
int finer_levels(int n);

// The grid of n levels over [-10, 10] as the run builds it.
std::vector<double> latent_grid(int n);

// The weights of distribution d (1, 2) at the points of `grid`, for the
// latent parameters of X in rs: they sum to its prevalence. Empty when no
// point lies within 10 standard deviations of its mean.
std::vector<double> grid_weights(const RunState& rs, int d, const std::vector<double>& grid);

// The expected frequency of every cell 1..NPAT at the estimates X of rs on
// a grid of n levels (index N - 1 for cell N).
std::vector<double> grid_expected(const RunState& rs, int n);

// G² at the estimates X of rs on a grid of n levels; NaN where it is
// undefined.
double grid_g2(const RunState& rs, int n);

}  // namespace rps
