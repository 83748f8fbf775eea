#include "tests/support/simulated_model.h"

#include <gtest/gtest.h>

#include "analysis/exact_draws.h"
#include "driver/driver.h"
#include "model/likelihood.h"
#include "model/setup.h"

namespace rps::test {

// The run state of a model before any data, with the cell probabilities of
// its vector in EXPF (NCASES = 1).
std::unique_ptr<RunState> model_state(const Model& m, const std::filesystem::path& dir) {
  auto r = std::make_unique<RunState>();
  RunState& rs = *r;
  rs.MAXFN = 100000;
  rs.NLEV = 11;
  rs.NITEMS = m.items;
  rs.MC = m.mc;
  rs.NDIST = 2;
  rs.IOGIVE = 1;
  rs.IEME = m.eme;
  for (std::size_t k = 0; k < m.held.size(); ++k) rs.IFIX(static_cast<int>(k) + 1) = m.held[k];
  rs.NSLOPE = m.eme == 1 ? 1 : m.items;
  rs.NTHR = m.items;
  rs.NV = 4 + rs.NSLOPE + rs.NTHR * (m.mc - 1);
  rs.NPAR = rs.NV - static_cast<int>(m.held.size());
  rs.NCELL = 1;
  for (int i = 0; i < m.items; ++i) rs.NCELL *= m.mc;
  rs.NPAT = rs.NCELL;
  for (int P = 1; P <= rs.NV; ++P) rs.X(P) = m.x[static_cast<std::size_t>(P - 1)];
  rs.dir = dir;
  INIT(rs);
  rs.NCASES = 1.0;
  for (int N = 1; N <= rs.NPAT; ++N) rs.OBSF(N) = 1.0;
  OBJFUN(rs);
  return r;
}

// A data set drawn from the model's probabilities independently of the
// bootstrap's own sampler: kCases categorical draws by inversion of the
// cumulative cell probabilities.
std::vector<double> simulate(const RunState& truth, std::mt19937_64& gen, double cases) {
  std::vector<double> cum;
  double c = 0.0;
  for (int N = 1; N <= truth.NPAT; ++N) cum.push_back(c += truth.EXPF(N));
  std::vector<double> obs(cum.size(), 0.0);
  for (int k = 0; k < static_cast<int>(cases); ++k) {
    const double u = unit_uniform(gen) * c;
    std::size_t j = 0;
    while (j + 1 < cum.size() && u >= cum[j]) ++j;
    obs[j] += 1.0;
  }
  return obs;
}

// The fit of a data set under the model of `rs`, from its vector, as a run
// leaves it for the bootstrap.
std::unique_ptr<RunState> fitted(const RunState& rs, const std::vector<double>& obs,
                                 std::ostringstream& trace) {
  auto r = std::make_unique<RunState>(rs);
  r->NCASES = 0.0;
  for (int N = 1; N <= r->NPAT; ++N) {
    r->OBSF(N) = obs[static_cast<std::size_t>(N - 1)];
    r->NCASES = r->NCASES + r->OBSF(N);
  }
  trace.str("");
  r->trace = &trace;
  EXPECT_EQ(fit(*r), 1);
  return r;
}

}  // namespace rps::test
