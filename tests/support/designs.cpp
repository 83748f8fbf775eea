/*
 * Builds run states with made-up data, so that evaluations can run without input files. One
 * function derives sizes and counts from a design, draws frequencies, sets start values and ends
 * with INIT; the other takes a state so prepared and replaces its frequencies by those that its
 * current X predicts.
 */
#include "tests/support/designs.h"

#include <cmath>

#include "model/likelihood.h"
#include "model/setup.h"

namespace rps::test {

void make_design(RunState& rs, const Design& d, std::mt19937& gen) {
  rs.NITEMS = d.NITEMS;
  rs.MC = d.MC;
  rs.NLEV = d.NLEV;
  rs.INDEXD = d.INDEXD;
  rs.IVARY = d.IVARY;
  rs.IEME = d.IVARY == 1 ? 0 : d.IEME;
  rs.IOGIVE = d.IOGIVE;
  rs.MAXFN = 1 << 30;
  rs.NSLOPE = (d.IEME == 1 || d.IVARY == 1) ? 1 : d.NITEMS;
  rs.NTHR = d.IVARY == 1 ? 1 : d.NITEMS;
  // A varying panel shares one slope and one threshold set: 20 dichotomous items give NV = 4 + 1 +
  // 1 = 6.
  rs.NV = 4 + rs.NSLOPE + rs.NTHR * (d.MC - 1);
  rs.NPAR = rs.NV;
  std::uniform_real_distribution<double> u(0.0, 1.0);
  if (d.IVARY == 1) {
    rs.NPAT = d.NITEMS + 1;
    rs.NCELL = rs.NPAT;
  } else {
    rs.NCELL = 1;
    for (int I = 1; I <= d.NITEMS; ++I) rs.NCELL *= d.MC;
    if (d.INDEXD == 1) {
      rs.NPAT = d.NPAT;
      for (int N = 1; N <= rs.NPAT; ++N) {
        for (int I = 1; I <= d.NITEMS; ++I) {
          rs.IPAT(N, I) = 1 + static_cast<int>(gen() % static_cast<unsigned>(d.MC));
        }
      }
    } else {
      rs.NPAT = rs.NCELL;
    }
  }
  rs.NCASES = 0.0;
  for (int N = 1; N <= rs.NPAT; ++N) {
    rs.OBSF(N) = u(gen) < 0.3 ? 0.0 : std::floor(u(gen) * 40.0) + u(gen);
    rs.NCASES = rs.NCASES + rs.OBSF(N);
  }
  rs.X(1) = 1.0;
  rs.X(2) = 1.0;
  rs.X(3) = 1.2;
  rs.X(4) = 0.4;
  for (int P = 5; P <= 4 + rs.NSLOPE; ++P) rs.X(P) = 1.5;
  int P = 4 + rs.NSLOPE;
  for (int I = 1; I <= rs.NTHR; ++I) {
    // With MC = 3 each set gets -1.0 and -0.3, and P ends at NV.
    for (int J = 2; J <= d.MC; ++J) rs.X(++P) = -1.0 + 0.7 * (J - 2);
  }
  INIT(rs);
}

void simulate_frequencies(RunState& rs, double cases) {
  // Limit, count and console are put back at the end.
  const int maxfn = rs.MAXFN;
  const int niter = rs.NITER;
  std::ostream* console = rs.console;
  rs.console = nullptr;
  rs.MAXFN = 1 << 30;
  rs.NCASES = cases;
  for (int N = 1; N <= rs.NPAT; ++N) rs.OBSF(N) = 1.0;  // any, for the evaluation
  OBJFUN(rs);
  rs.NCASES = 0.0;
  for (int N = 1; N <= rs.NPAT; ++N) {
    // Rounding can shift the total, so NCASES is summed again and may differ from cases.
    rs.OBSF(N) = std::round(rs.EXPF(N));
    rs.NCASES = rs.NCASES + rs.OBSF(N);
  }
  rs.MAXFN = maxfn;
  rs.NITER = niter;
  rs.console = console;
}

}  // namespace rps::test
