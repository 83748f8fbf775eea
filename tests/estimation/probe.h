// A recording test objective for the minimizer. It behaves like OBJFUN as
// far as the minimizer can see: it adds 1 to NITER, sets FVAL, and ends the
// run with RunEnd{LimitReached} once NITER reaches MAXFN (when MAXFN > 0).
// Every call records X(1..NV), so a test can compare the trial points.
#pragma once

#include <functional>
#include <vector>

#include "run/run_end.h"
#include "run/run_state.h"

namespace rps::test {

struct Probe {
  std::function<double(const RunState&)> f;  // the objective value at rs.X
  std::vector<std::vector<double>> points;   // X(1..NV) at each call, in order
};

inline Probe& probe() {
  static Probe p;
  return p;
}

// Sets the function and forgets the recorded points.
inline void reset_probe(std::function<double(const RunState&)> f) {
  probe().f = std::move(f);
  probe().points.clear();
}

inline void probe_objective(RunState& rs) {
  std::vector<double> x;
  for (int I = 1; I <= rs.NV; ++I) x.push_back(rs.X(I));
  probe().points.push_back(x);
  rs.NITER += 1;
  rs.FVAL = probe().f(rs);
  if (rs.MAXFN > 0 && rs.NITER >= rs.MAXFN) {
    throw RunEnd{EndKind::LimitReached, "", 0, "evaluation limit reached"};
  }
}

// Sets one parameter's start value and minimizer controls.
inline void set_param(RunState& rs, int J, double x, double step, double lower, double upper,
                      double stmin = 0.0, int fixed = 0) {
  rs.X(J) = x;
  rs.XSTEP(J) = step;
  rs.XLOWER(J) = lower;
  rs.XUPPER(J) = upper;
  rs.XSTMIN(J) = stmin;
  rs.IFIXED(J) = fixed;
}

}  // namespace rps::test
