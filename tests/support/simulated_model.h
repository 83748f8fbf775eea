// Models of items whose data the tests simulate: the model's
// run state before any data, tables drawn from it independently of the
// bootstrap's own sampler, and their fits as a run leaves them.
#pragma once

#include <filesystem>
#include <memory>
#include <random>
#include <sstream>
#include <vector>

#include "run/run_state.h"

namespace rps::test {

// 11 latent levels with the normal ogive: the parameter vector, the held
// positions, whether the items share one slope, and their levels.
struct Model {
  int items;
  int eme;
  std::vector<double> x;
  std::vector<int> held;
  int mc = 2;
};

// 4 items with one slope; the latent distributions held (means -1.5 and
// 1.5, standard deviations 1, prevalence 0.4), so the slope and the four
// thresholds are free and the 16 cells keep 10 degrees of freedom. The
// estimates are regular at 1000 cases: no second optimum, nothing near a
// bound.
inline const Model kRegular = {4, 1, {1.5, 1.0, 1.0, 0.4, 1.0, -0.6, 0.2, 0.9, -0.1}, {1, 2, 3, 4}};
inline constexpr double kCases = 1000.0;

// The run state of a model before any data, with the cell probabilities of
// its vector in EXPF (NCASES = 1).
std::unique_ptr<RunState> model_state(const Model& m, const std::filesystem::path& dir);

// A table of `cases` categorical draws from the model's cell probabilities,
// by inversion of their cumulative sums.
std::vector<double> simulate(const RunState& truth, std::mt19937_64& gen, double cases = kCases);

// The fit of a table under the model of `rs`, from its vector.
std::unique_ptr<RunState> fitted(const RunState& rs, const std::vector<double>& obs,
                                 std::ostringstream& trace);

}  // namespace rps::test
