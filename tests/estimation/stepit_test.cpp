// The direct-search minimizer: defaults, bounds, coordinate trials, hand
// traced searches, convergence on classic functions and the evaluation limit.
#include "estimation/stepit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "run/run_end.h"
#include "tests/estimation/probe.h"
#include "tests/support/test_support.h"

namespace rps {
namespace {

using test::probe;
using test::probe_objective;
using test::reset_probe;
using test::set_param;

// 0.01 as a single-precision literal, the default step factor.
const double kF01 = static_cast<double>(0.01f);

class StepitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rs.dir = tmp.path();
    rs.trace = &trace;
    rs.console = &console;
    rs.objective = probe_objective;
  }
  // Runs STEPIT and expects the evaluation limit to end it.
  void run_to_limit(int maxfn) {
    rs.MAXFN = maxfn;
    try {
      STEPIT(rs);
      FAIL() << "the evaluation limit did not end the search";
    } catch (const RunEnd& end) {
      EXPECT_EQ(end.kind, EndKind::LimitReached);
    }
  }
  // Point n (from 1) of the recorded calls.
  const std::vector<double>& point(int n) const {
    return probe().points.at(static_cast<std::size_t>(n - 1));
  }

  test::TempDir tmp;
  std::ostringstream trace;
  std::ostringstream console;
  RunState rs;
};

// f = (x1 - x2)^2 - (x1 + x2): a valley along the diagonal that falls without
// end, so coordinate turns climb it like a staircase, one unit per turn. All
// values on the trial points below are small dyadic numbers, so every
// parabola and every comparison is exact.
double valley(const RunState& rs) {
  const double d = rs.X(1) - rs.X(2);
  return d * d - (rs.X(1) + rs.X(2));
}

// --- Defaults -------------------------------------------------------------

TEST_F(StepitTest, DefaultsOfFreeParametersAndHeldOnesUntouched) {
  struct Case {
    const char* what;
    double x, step, lower, upper, stmin;
    int fixed;
    // expected after the set-up
    double x_after, step_after, stmin_after, lower_after, upper_after;
  };
  const Case cases[] = {
      {"start 0, no step, unbounded", 0.0, 0.0, 0.0, 0.0, 0.0, 0,  //
       0.0, kF01, kF01 / 2e6, -1e65, 1e65},
      {"negative start gets a negative step", -3.0, 0.0, -10.0, 10.0, 0.0, 0,  //
       -3.0, -3.0 * kF01, (-3.0 * kF01) / 2e6, -10.0, 10.0},
      {"negligible step replaced", 1e7, 1.0, 0.0, 0.0, 0.0, 0,  //
       1e7, 1e7 * kF01, (1e7 * kF01) / 2e6, -1e65, 1e65},
      {"step exactly at the negligible limit replaced", 1e6, 0.5, 0.0, 0.0, 0.0, 0,  //
       1e6, 1e6 * kF01, (1e6 * kF01) / 2e6, -1e65, 1e65},
      {"valid controls kept", 4.0, 0.5, 1.0, 5.0, 0.25, 0,  //
       4.0, 0.5, 0.25, 1.0, 5.0},
      {"start above the upper bound; step from the unmoved start", 10.0, 0.0, 1.0, 5.0, 0.0, 0, 5.0,
       10.0 * kF01, (10.0 * kF01) / 2e6, 1.0, 5.0},
      {"start below the lower bound", -2.0, 0.5, 1.0, 5.0, 0.0, 0,  //
       1.0, 0.5, 0.5 / 2e6, 1.0, 5.0},
      {"inverted bounds mean unbounded", 3.0, 0.5, 5.0, 1.0, 0.0, 0,  //
       3.0, 0.5, 0.5 / 2e6, -1e65, 1e65},
      {"held parameter untouched", 7.0, 0.0, 0.0, 0.0, 0.0, 1,  //
       7.0, 0.0, 0.0, 0.0, 0.0},
      {"held parameter outside its bounds stays", 9.0, 0.0, 1.0, 5.0, 0.0, 1,  //
       9.0, 0.0, 0.0, 1.0, 5.0},
  };
  const int n = static_cast<int>(std::size(cases));
  rs.NV = n;
  for (int J = 1; J <= n; ++J) {
    const Case& c = cases[J - 1];
    set_param(rs, J, c.x, c.step, c.lower, c.upper, c.stmin, c.fixed);
  }
  reset_probe([](const RunState&) { return 1.0; });
  run_to_limit(1);
  ASSERT_EQ(probe().points.size(), 1u);
  for (int J = 1; J <= n; ++J) {
    const Case& c = cases[J - 1];
    SCOPED_TRACE(c.what);
    EXPECT_EQ(rs.X(J), c.x_after);
    EXPECT_EQ(point(1)[static_cast<std::size_t>(J - 1)], c.x_after);  // first evaluation there
    EXPECT_EQ(rs.XSTEP(J), c.step_after);
    EXPECT_EQ(rs.XSTMIN(J), c.stmin_after);
    EXPECT_EQ(rs.XLOWER(J), c.lower_after);
    EXPECT_EQ(rs.XUPPER(J), c.upper_after);
    EXPECT_EQ(rs.IFIXED(J), c.fixed);
  }
  EXPECT_EQ(trace.str(), "  \r\n");
}

TEST(StepitConstants, DefaultStepAsSinglePrecisionDecimal) {
  EXPECT_EQ(kF01, 0.009999999776482582);
  EXPECT_EQ(kF01 / 2e6, 4.999999888241291e-09);
}

TEST_F(StepitTest, NegativeStartMovesDownwardsFirst) {
  rs.NV = 1;
  set_param(rs, 1, -3.0, 0.0, 0.0, 0.0);
  reset_probe([](const RunState& r) { return r.X(1) * r.X(1); });
  run_to_limit(2);
  EXPECT_EQ(point(2)[0], -3.0 + (-3.0 * kF01));
}

TEST_F(StepitTest, AllHeldFreesEveryParameterWithDefaults) {
  rs.NV = 2;
  set_param(rs, 1, 1.0, 0.0, 0.0, 0.0, 0.0, 1);
  set_param(rs, 2, 2.0, 0.0, 0.0, 0.0, 0.0, 1);
  reset_probe([](const RunState& r) {
    return (r.X(1) - 3.0) * (r.X(1) - 3.0) + (r.X(2) + 1.0) * (r.X(2) + 1.0);
  });
  STEPIT(rs);
  EXPECT_EQ(rs.IFIXED(1), 0);
  EXPECT_EQ(rs.IFIXED(2), 0);
  EXPECT_EQ(rs.XSTEP(1), 1.0 * kF01);
  EXPECT_EQ(rs.XSTEP(2), 2.0 * kF01);
  EXPECT_EQ(rs.XSTMIN(2), (2.0 * kF01) / 2e6);
  EXPECT_EQ(rs.XLOWER(1), -1e65);
  EXPECT_EQ(rs.XUPPER(2), 1e65);
  // Both were varied: the minimum at (3, -1) is found. The search stops once
  // the steps are a few smallest steps (about 1e-8); 1e-6 leaves room for the
  // last parabola's error on this quadratic.
  constexpr double kTol = 1e-6;
  EXPECT_NEAR(rs.X(1), 3.0, kTol);
  EXPECT_NEAR(rs.X(2), -1.0, kTol);
}

// --- Coordinate trials ------------------------------------------------------

// 1 is one step below the upper bound 1.5: the forward trial lands on the
// bound and is not evaluated, the backward one alone decides (code 5, a
// miss, no parabola). After the reduction to 0.05 both trials give exactly
// BEST: the parameter is flat and no longer holds up convergence although its
// step is far above its smallest step.
TEST_F(StepitTest, TrialOnBoundNotEvaluatedAndFlatEndsSearch) {
  rs.NV = 1;
  set_param(rs, 1, 1.0, 0.5, -10.0, 1.5, 1e-9);
  reset_probe([](const RunState&) { return 7.0; });
  STEPIT(rs);
  const double s1 = 0.5 / 10.0;
  const std::vector<double> expected = {1.0, 0.5, 1.0 + s1, 1.0 - s1, 1.0};
  ASSERT_EQ(probe().points.size(), expected.size());
  for (std::size_t n = 0; n < expected.size(); ++n) {
    SCOPED_TRACE(n + 1);
    EXPECT_EQ(probe().points[n][0], expected[n]);
  }
  EXPECT_NE(trace.str().find("     4 FUNCTION COMPUTATIONS"), std::string::npos);
}

// A step of 2 at 3e6 is tried; after the reduction to 0.2, 2e6 * 0.2 does not
// exceed 3e6: the step is negligible, nothing is evaluated, and the flat mark
// ends the search.
TEST_F(StepitTest, NegligibleStepIsNotTriedAndCountsAsFlat) {
  rs.NV = 1;
  set_param(rs, 1, 3e6, 2.0, 0.0, 0.0, 1e-20);
  reset_probe([](const RunState& r) { return std::abs(r.X(1) - 3e6); });
  STEPIT(rs);
  const std::vector<double> expected = {3e6, 3e6 + 2.0, 3e6 - 2.0, 3e6};
  ASSERT_EQ(probe().points.size(), expected.size());
  for (std::size_t n = 0; n < expected.size(); ++n) EXPECT_EQ(probe().points[n][0], expected[n]);
}

// Worked example: STEP 0.1, BEST 10, fplus 12, fminus 11 give q = 3 and the
// trial at x0 - 1/60, one sixth of a step towards the lower trial value.
TEST_F(StepitTest, ParabolaAroundPointWorkedExample) {
  rs.NV = 1;
  set_param(rs, 1, 0.0, 0.1, 0.0, 0.0, 1e-9);
  reset_probe([](const RunState& r) {
    const double values[] = {10.0, 12.0, 11.0, 20.0};
    return values[r.NITER - 1];
  });
  run_to_limit(4);
  EXPECT_EQ(point(2)[0], 0.1);
  EXPECT_EQ(point(3)[0], -0.1);
  EXPECT_EQ(point(4)[0], -1.0 / 60.0);
}

// f = (x - 0.25)^2 from 0 with step 1: both trials fail, the parabola lands
// exactly on 0.25 and improves, yet the turn counts as a miss; with one free
// parameter that is enough for the reduction, so the next trial is 0.25 + 0.1.
TEST_F(StepitTest, SuccessfulParabolaStillCountsAsMiss) {
  rs.NV = 1;
  set_param(rs, 1, 0.0, 1.0, 0.0, 0.0, 1e-9);
  reset_probe([](const RunState& r) { return (r.X(1) - 0.25) * (r.X(1) - 0.25); });
  run_to_limit(5);
  EXPECT_EQ(point(2)[0], 1.0);
  EXPECT_EQ(point(3)[0], -1.0);
  EXPECT_EQ(point(4)[0], 0.25);
  EXPECT_EQ(point(5)[0], 0.25 + 1.0 / 10.0);
}

// One parameter, values scripted by call number. Cycle 0: the forward trial
// fails, the backward one succeeds (the step turns to -0.5) and expands to
// -1.5; the doubled step fails and the expansion parabola misses. Cycle 1:
// the negative step expands three steps again, so it is doubled to +1 (the
// doubled step is positive whatever its sign); the vein (one free parameter,
// COSMIN 0) tries -6 and its interpolation, both fail. Cycle 2 then steps
// forward by +1 from -3.
TEST_F(StepitTest, BackwardExpansionAndEnlargedNegativeStep) {
  rs.NV = 1;
  set_param(rs, 1, 0.0, 0.5, -100.0, 100.0, 1e-9);
  reset_probe([](const RunState& r) {
    const double values[] = {10, 11, 9, 8, 20, 30, 7, 6, 20, 30, 40, 50, 0};
    return values[r.NITER - 1];
  });
  run_to_limit(13);
  const std::vector<double> expected = {
      0.0, 0.5,
      -0.5,  // better: the step turns
      -1.5,  // x0 - 1, better
      -3.5,  // x0 - 3, worse: parabola through 9, 8, 20 at -0.5, -1.5, -3.5
      -1.5 + ((0.25 * ((4.0 * 9.0 - 3.0 * 8.0) - 20.0)) / ((2.0 * 9.0 - 3.0 * 8.0) + 20.0)) * -2.0,
      -2.0, -3.0, -5.0,
      -3.0 + ((0.25 * ((4.0 * 7.0 - 3.0 * 6.0) - 20.0)) / ((2.0 * 7.0 - 3.0 * 6.0) + 20.0)) * -2.0,
      -6.0,  // vein: XMOVE -1.5 doubled from -3
      // its interpolation with FPRIOR = FTURN = 8, BEST 6, FVAL 40
      -3.0 + ((0.25 * ((4.0 * 8.0 - 3.0 * 6.0) - 40.0)) / ((2.0 * 8.0 - 3.0 * 6.0) + 40.0)) * -3.0,
      -2.0,  // cycle 2: forward by the doubled, positive step
  };
  ASSERT_EQ(probe().points.size(), expected.size());
  for (std::size_t n = 0; n < expected.size(); ++n) {
    SCOPED_TRACE(n + 1);
    EXPECT_EQ(probe().points[n][0], expected[n]);
  }
  EXPECT_EQ(expected[9], -2.6875);  // t = -0.15625 exactly
}

// --- Hand-traced searches ----------------------------------------------------

struct Point2 {
  double x1, x2;
};

struct HandTrace {
  const char* what;
  Point2 start;
  Point2 step;
  bool held_third;             // a third parameter, held, after the two
  const char* count;           // the count line written (twice) to step.out
  std::vector<Point2> points;  // every evaluation, the final one included
};

// The searches on `valley` within [-10, 6] x [-10, 6], smallest steps 0.005.
// Derived by hand from the algorithm; s1, s2, s3 are the steps after the
// first, second and third reduction (1/10, then divided by 10 again).
std::vector<HandTrace> hand_traces() {
  const double s1 = 1.0 / 10.0;
  const double s2 = s1 / 10.0;
  const double s3 = s2 / 10.0;
  // The ending shared by all: the vein reaches the corner (6, 6) clamped,
  // its next doubling and its interpolation are clamped there too (three
  // evaluations at the corner). After the restart every forward trial is out
  // of bounds and every backward trial worse; four reductions (steps 1, s1,
  // s2, s3 before their division; s3 <= 0.005) end the search, and the final
  // evaluation is at the corner.
  const std::vector<Point2> corner = {{6.0, 6.0},      {6.0, 6.0},      {6.0, 6.0},
                                      {5.0, 6.0},      {6.0, 5.0},      {6.0 - s1, 6.0},
                                      {6.0, 6.0 - s1}, {6.0 - s2, 6.0}, {6.0, 6.0 - s2},
                                      {6.0 - s3, 6.0}, {6.0, 6.0 - s3}, {6.0, 6.0}};
  HandTrace a{"parabola, expansions, mid-cycle vein in the third cycle",
              {0.0, 0.0},
              {1.0, 1.0},
              false,
              "    28 FUNCTION COMPUTATIONS",
              {
                  {0.0, 0.0},  // start, f = 0
                  // cycle 0, x1: forward equal to BEST, backward worse; the
                  // parabola goes to 0.5 (f = -0.25): a miss that improves
                  {1.0, 0.0},
                  {-1.0, 0.0},
                  {0.5, 0.0},
                  // x2: forward better, doubled step worse, t = 0 re-evaluates
                  {0.5, 1.0},
                  {0.5, 3.0},
                  {0.5, 1.0},
                  // cycle 1: the same staircase; the drifts (0.5, 0) -> (1, 1)
                  // and (0.5, 1) -> (1, 1) are not aligned enough
                  {1.5, 1.0},
                  {3.5, 1.0},
                  {1.5, 1.0},
                  {1.5, 2.0},
                  {1.5, 4.0},
                  {1.5, 2.0},
                  // cycle 2, x1, then the vein after x1 (aligned drifts (1, 1))
                  {2.5, 2.0},
                  {4.5, 2.0},
                  {2.5, 2.0},
                  // vein from (2.5, 2) with XMOVE (1, 1) doubled: (4.5, 4),
                  // then (8.5, 8) clamped to the corner; the interpolation
                  // (t = 0.5) is clamped there too
                  {4.5, 4.0},
              }};
  a.points.insert(a.points.end(), corner.begin(), corner.end());
  HandTrace b{"expansions with parabola, step enlargement, end-of-cycle vein",
              {0.0, 0.5},
              {0.5, 0.5},
              false,
              "    25 FUNCTION COMPUTATIONS",
              {
                  {0.0, 0.5},
                  // cycle 0, x1: forward better, doubled worse (equal), the
                  // parabola (t = 0.5) lands at 1: VMOVE = 2
                  {0.5, 0.5},
                  {1.5, 0.5},
                  {1.0, 0.5},
                  {1.0, 1.0},
                  {1.0, 2.0},
                  {1.0, 1.5},
                  // cycle 1: the same, and now VMOVE = 2 doubles each step
                  {1.5, 1.5},
                  {2.5, 1.5},
                  {2.0, 1.5},
                  {2.0, 2.0},
                  {2.0, 3.0},
                  {2.0, 2.5},
                  // vein after x2, the last free parameter: (2, 2.5) + 2*(1, 1)
                  {4.0, 4.5},
              }};
  // After the restart the doubled steps (1 instead of 0.5) show in the
  // backward trials (5, 6) and (6, 5) of the corner.
  b.points.insert(b.points.end(), corner.begin(), corner.end());
  // x1 moves two of its steps per turn, x2 one of its own: only x1's step is
  // doubled, and only x1's VLAST is halved, which turns the drift of the
  // cycle before from (2, 1) into (1, 1), aligned with the drift (1, 1) of
  // cycle 1. The held third parameter makes x2, not the last parameter, the
  // last free one, where the end-of-cycle vein is tried.
  HandTrace c{"one step doubled, its earlier drift halved, held last parameter",
              {0.0, 0.5},
              {0.5, 1.0},
              true,
              "    25 FUNCTION COMPUTATIONS",
              {
                  {0.0, 0.5},
                  {0.5, 0.5},
                  {1.5, 0.5},
                  {1.0, 0.5},
                  {1.0, 1.5},
                  {1.0, 3.5},
                  {1.0, 1.5},
                  {1.5, 1.5},
                  {2.5, 1.5},
                  {2.0, 1.5},
                  {2.0, 2.5},
                  {2.0, 4.5},
                  {2.0, 2.5},
                  {4.0, 4.5},
              }};
  c.points.insert(c.points.end(), corner.begin(), corner.end());
  return {a, b, c};
}

TEST_F(StepitTest, HandTracedSearches) {
  for (const HandTrace& h : hand_traces()) {
    SCOPED_TRACE(h.what);
    rs = RunState{};
    trace.str("");
    rs.dir = tmp.path();
    rs.trace = &trace;
    rs.objective = probe_objective;
    rs.NV = h.held_third ? 3 : 2;
    set_param(rs, 1, h.start.x1, h.step.x1, -10.0, 6.0, 0.005);
    set_param(rs, 2, h.start.x2, h.step.x2, -10.0, 6.0, 0.005);
    if (h.held_third) set_param(rs, 3, 7.5, 0.0, 0.0, 0.0, 0.0, 1);
    reset_probe(valley);
    STEPIT(rs);
    const auto& got = probe().points;
    ASSERT_EQ(got.size(), h.points.size());
    for (std::size_t n = 0; n < got.size(); ++n) {
      SCOPED_TRACE("evaluation " + std::to_string(n + 1));
      EXPECT_EQ(got[n][0], h.points[n].x1);
      EXPECT_EQ(got[n][1], h.points[n].x2);
      if (h.held_third) {
        EXPECT_EQ(got[n][2], 7.5);
      }
    }
    EXPECT_EQ(rs.X(1), 6.0);
    EXPECT_EQ(rs.X(2), 6.0);
    EXPECT_EQ(rs.FVAL, -12.0);
    // The count excludes the final evaluation.
    EXPECT_EQ(rs.NITER, static_cast<int>(h.points.size()));
    const std::string count = std::string(h.count) + "\r\n";
    EXPECT_EQ(trace.str().substr(0, 4 + 2 * count.size()), "  \r\n" + count + count);
  }
}

// --- Classic functions ---------------------------------------------------------

double rosenbrock_chain(const RunState& rs) {
  double f = 0.0;
  for (int I = 1; I < rs.NV; ++I) {
    const double a = rs.X(I + 1) - rs.X(I) * rs.X(I);
    const double b = 1.0 - rs.X(I);
    f = f + 100.0 * a * a + b * b;
  }
  return f;
}

TEST_F(StepitTest, ConvergesOnClassicFunctions) {
  struct Case {
    const char* what;
    double (*f)(const RunState&);
    std::vector<double> start, step, lower, upper, stmin;
    std::vector<int> fixed;
    std::vector<double> minimum;
    double tol;  // distance allowed from the minimum, per coordinate
  };
  // Tolerances: the search stops when no free step exceeds its smallest step;
  // on a well-conditioned quadratic the point is then within a few smallest
  // steps of the minimizer (1e-6 is generous for smallest steps near 1e-8).
  // Rosenbrock's curved valley is ill conditioned (curvatures 1 and ~1000),
  // so a point within 1e-4 of (1, ..., 1) is what smallest steps of 1e-9 buy.
  const std::vector<Case> cases = {
      {"coupled shifted quadratic, default steps",
       [](const RunState& r) {
         const double a = r.X(1) - 1.5, b = r.X(2) + 0.75, c = r.X(3) - 4.0;
         return a * a + 2.0 * b * b + 0.5 * c * c + 0.5 * a * b;
       },
       {0.3, 0.2, 1.0},
       {0, 0, 0},
       {0, 0, 0},
       {0, 0, 0},
       {0, 0, 0},
       {0, 0, 0},
       {1.5, -0.75, 4.0},
       1e-6},
      {"Rosenbrock 2-D within [-5, 5]",
       rosenbrock_chain,
       {-1.2, 1.0},
       {0.1, 0.1},
       {-5, -5},
       {5, 5},
       {1e-9, 1e-9},
       {0, 0},
       {1.0, 1.0},
       1e-4},
      {"Rosenbrock 4-D within [-5, 5]",
       rosenbrock_chain,
       {-1.2, 1.0, -1.2, 1.0},
       {0.1, 0.1, 0.1, 0.1},
       {-5, -5, -5, -5},
       {5, 5, 5, 5},
       {1e-9, 1e-9, 1e-9, 1e-9},
       {0, 0, 0, 0},
       {1.0, 1.0, 1.0, 1.0},
       1e-4},
      // x3 is held at 1, so the minimum over x1, x2 is at (2, 1), not at the
      // free minimum (2, 5, 5).
      {"held parameter",
       [](const RunState& r) {
         const double a = r.X(1) - 2.0, b = r.X(2) - r.X(3), c = r.X(3) - 5.0;
         return a * a + b * b + c * c;
       },
       {0.5, 0.5, 1.0},
       {0, 0, 0},
       {0, 0, 0},
       {0, 0, 0},
       {0, 0, 0},
       {0, 0, 1},
       {2.0, 1.0, 1.0},
       1e-6},
      // The minimum at 3 lies beyond the upper bound 2: the search ends at 2.
      {"minimum beyond a bound",
       [](const RunState& r) { return (r.X(1) - 3.0) * (r.X(1) - 3.0); },
       {0.0},
       {0.25},
       {-1},
       {2},
       {1e-9},
       {0},
       {2.0},
       1e-6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rs = RunState{};
    rs.dir = tmp.path();
    rs.trace = &trace;
    rs.objective = probe_objective;
    rs.NV = static_cast<int>(c.start.size());
    for (int J = 1; J <= rs.NV; ++J) {
      const auto j = static_cast<std::size_t>(J - 1);
      set_param(rs, J, c.start[j], c.step[j], c.lower[j], c.upper[j], c.stmin[j], c.fixed[j]);
    }
    reset_probe(c.f);
    STEPIT(rs);
    for (int J = 1; J <= rs.NV; ++J) {
      const auto j = static_cast<std::size_t>(J - 1);
      EXPECT_NEAR(rs.X(J), c.minimum[j], c.tol) << "parameter " << J;
      if (c.fixed[j] != 0) {
        EXPECT_EQ(rs.X(J), c.start[j]);
      } else {
        EXPECT_GE(rs.X(J), rs.XLOWER(J));
        EXPECT_LE(rs.X(J), rs.XUPPER(J));
      }
    }
    // The final evaluation is at the converged point.
    const auto& last = probe().points.back();
    for (int J = 1; J <= rs.NV; ++J) EXPECT_EQ(last[static_cast<std::size_t>(J - 1)], rs.X(J));
    EXPECT_EQ(rs.FVAL, c.f(rs));
  }
}

// A held parameter keeps its start value in every trial, vein trials
// included (the coupled valley of x1 and x3 makes the search use veins), and
// its controls get no defaults.
TEST_F(StepitTest, HeldParameterNeverMoves) {
  rs.NV = 3;
  set_param(rs, 1, 0.5, 0.25, -4.0, 4.0, 1e-9);
  set_param(rs, 2, 2.5, 0.0, 0.0, 0.0, 0.0, 1);
  set_param(rs, 3, -0.5, 0.25, -4.0, 4.0, 1e-9);
  reset_probe([](const RunState& r) {
    const double a = r.X(1) - r.X(3) - 1.0, b = r.X(1) + r.X(3) - r.X(2);
    return a * a + 3.0 * b * b;
  });
  STEPIT(rs);
  for (const auto& p : probe().points) EXPECT_EQ(p[1], 2.5);
  EXPECT_EQ(rs.XSTEP(2), 0.0);
  EXPECT_EQ(rs.XLOWER(2), 0.0);
  EXPECT_EQ(rs.XUPPER(2), 0.0);
  EXPECT_EQ(rs.XSTMIN(2), 0.0);
}

// --- The evaluation limit -------------------------------------------------------

TEST_F(StepitTest, EvaluationLimitPropagatesAtAnyCall) {
  for (int limit : {1, 2, 7, 20}) {
    SCOPED_TRACE(limit);
    rs = RunState{};
    trace.str("");
    console.str("");
    rs.dir = tmp.path();
    rs.trace = &trace;
    rs.console = &console;
    rs.objective = probe_objective;
    rs.NV = 2;
    set_param(rs, 1, 0.0, 1.0, -10.0, 6.0, 0.005);
    set_param(rs, 2, 0.0, 1.0, -10.0, 6.0, 0.005);
    reset_probe(valley);
    run_to_limit(limit);
    EXPECT_EQ(rs.NITER, limit);
    EXPECT_EQ(trace.str(), "  \r\n");
    EXPECT_EQ(console.str(), "");
  }
}

// A limit one above the count at convergence ends the run at the final
// evaluation: the trace has the count lines and the point once.
TEST_F(StepitTest, EvaluationLimitAtTheFinalEvaluation) {
  rs.NV = 2;
  set_param(rs, 1, 0.0, 1.0, -10.0, 6.0, 0.005);
  set_param(rs, 2, 0.0, 1.0, -10.0, 6.0, 0.005);
  reset_probe(valley);
  run_to_limit(28 + 1);
  EXPECT_EQ(rs.NITER, 29);
  const std::string point_lines =
      "\r\n \r\n  0.600000000D+01  0.600000000D+01\r\n\r\nCHISQ =  **********\r\n";
  EXPECT_EQ(trace.str(),
            "  \r\n"
            "    28 FUNCTION COMPUTATIONS\r\n"
            "    28 FUNCTION COMPUTATIONS\r\n" +
                point_lines);
  EXPECT_EQ(console.str(), "  Convergence achieved\r\n");
}

TEST_F(StepitTest, UndefinedStartPropagates) {
  rs.NV = 1;
  set_param(rs, 1, 1.0, 0.1, 0.0, 0.0);
  rs.objective = [](RunState&) {
    throw RunEnd{EndKind::UndefinedStart, "", 0, "undefined at the start"};
  };
  try {
    STEPIT(rs);
    FAIL() << "no end";
  } catch (const RunEnd& end) {
    EXPECT_EQ(end.kind, EndKind::UndefinedStart);
  }
}

}  // namespace
}  // namespace rps
