// The vein stage on hand-made search states: threshold, gate, history,
// choice of direction, trials with clamping and the interpolation.
#include "estimation/vein.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "run/run_end.h"
#include "tests/estimation/probe.h"

namespace rps {
namespace {

using test::probe;
using test::probe_objective;
using test::reset_probe;
using test::set_param;

struct Point2 {
  double x1, x2;
};

class VeinTest : public ::testing::Test {
 protected:
  // Two parameters within [lower, upper], at (x1, x2) with value `best`; the
  // drift of the last cycle `vmove`, of the cycle before `vlast`, and the
  // moves of the turns `xmove`. FTURN(2) is the value at X - XMOVE.
  void set_state(double lower, double upper, Point2 x, double best, Point2 vlast, Point2 vmove,
                 Point2 xmove, double fturn, int ncycle) {
    rs.NV = 2;
    rs.objective = probe_objective;
    set_param(rs, 1, x.x1, 1.0, lower, upper);
    set_param(rs, 2, x.x2, 1.0, lower, upper);
    w.NFREE = 2;
    w.COSMIN = vein_threshold(2);
    w.BEST = best;
    w.VLAST(1) = vlast.x1;
    w.VLAST(2) = vlast.x2;
    w.VMOVE(1) = vmove.x1;
    w.VMOVE(2) = vmove.x2;
    w.XMOVE(1) = xmove.x1;
    w.XMOVE(2) = xmove.x2;
    w.FTURN(2) = fturn;
    w.NCYCLE = ncycle;
  }
  void add_record(Point2 x, Point2 u, double f) {
    w.NHIST += 1;
    w.HISTX(1, w.NHIST) = x.x1;
    w.HISTX(2, w.NHIST) = x.x2;
    w.HISTU(1, w.NHIST) = u.x1;
    w.HISTU(2, w.NHIST) = u.x2;
    w.HISTF(w.NHIST) = f;
  }
  void expect_points(const std::vector<Point2>& want) {
    const auto& got = probe().points;
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t n = 0; n < got.size(); ++n) {
      SCOPED_TRACE("evaluation " + std::to_string(n + 1));
      EXPECT_EQ(got[n][0], want[n].x1);
      EXPECT_EQ(got[n][1], want[n].x2);
    }
    EXPECT_EQ(w.NCALL, static_cast<int>(want.size()));
  }
  RunState rs;
  StepitWork w;
};

double minus_sum(const RunState& rs) { return -(rs.X(1) + rs.X(2)); }

const double kRootHalf = 1.0 / std::sqrt(2.0);

TEST(VeinThreshold, PinnedValues) {
  struct Case {
    int n;
    double cosmin;
  };
  // Independently computed from the formula in double precision with g =
  // 0.009999990463256836; 2: just under 0.999, 4: about 0.96, 10: about 0.66,
  // 25: about 0.34.
  const Case cases[] = {
      {1, 0.0},
      {2, 0.9987562964947966},
      {3, 0.9930630773049872},
      {4, 0.9602822469568681},
      {10, 0.656187810712036},
      {25, 0.33504768648209843},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    EXPECT_EQ(vein_threshold(c.n), c.cosmin);
  }
}

TEST(VeinThreshold, FallsWithTheNumberOfFreeParametersBelowTheCap) {
  double previous = 1.0;
  for (int n = 2; n <= kMaxParams; ++n) {
    SCOPED_TRACE(n);
    const double c = vein_threshold(n);
    EXPECT_LT(c, previous);
    EXPECT_LT(c, 0.999);
    EXPECT_GT(c, 0.0);
    previous = c;
  }
}

TEST_F(VeinTest, Gate) {
  struct Case {
    const char* what;
    int ncycle;
    bool last;
    Point2 vlast;
    bool opens;
  };
  const Point2 aligned{1.0, 1.0};  // cosine 1 with the drift (1, 1)
  const Point2 skewed{1.0, 0.0};   // cosine 0.707, below the threshold 0.9988
  const Point2 none{0.0, 0.0};     // no drift: no cosine
  const Case cases[] = {
      {"first cycle, not last, aligned", 1, false, aligned, false},
      {"first cycle, last, aligned", 1, true, aligned, true},
      {"first cycle, last, skewed", 1, true, skewed, false},
      {"second cycle, not last, aligned", 2, false, aligned, true},
      {"second cycle, not last, skewed", 2, false, skewed, false},
      {"second cycle, last, skewed", 2, true, skewed, false},
      {"fourth cycle, last, skewed", 4, true, skewed, false},
      {"fifth cycle, last, skewed", 5, true, skewed, true},
      {"fifth cycle, not last, skewed", 5, false, skewed, false},
      {"eighth cycle, last, skewed", 8, true, skewed, true},
      {"fifth cycle, last, no earlier drift", 5, true, none, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rs = RunState{};
    w = StepitWork{};
    set_state(-10.0, 10.0, {0.0, 0.0}, 0.0, c.vlast, {1.0, 1.0}, {1.0, 1.0}, 2.0, c.ncycle);
    reset_probe(minus_sum);
    EXPECT_EQ(vein_stage(rs, w, 2, c.last), c.opens);
    EXPECT_EQ(w.NCALL > 0, c.opens);
    EXPECT_EQ(w.NHIST, c.opens ? 1 : 0);
  }
}

// One free parameter (COSMIN 0) and one held with a displacement of its own.
// From 0 with XMOVE 1 the first trial 2 is clamped onto the bound 1.5 and
// evaluated there (better); the next trial and the interpolation (t = 0.5)
// are clamped onto it as well. The held parameter never moves.
TEST_F(VeinTest, ClampedTrialsAndHeldParameter) {
  set_state(-10.0, 1.5, {0.0, 0.5}, 0.0, {1.0, 0.0}, {1.0, 0.0}, {1.0, 3.0}, 0.0, 1);
  rs.IFIXED(2) = 1;
  rs.XLOWER(2) = 0.0;
  rs.XUPPER(2) = 0.0;
  w.NFREE = 1;
  w.COSMIN = vein_threshold(1);
  w.FTURN(1) = 1.0;
  reset_probe([](const RunState& r) { return -r.X(1); });
  EXPECT_TRUE(vein_stage(rs, w, 1, true));
  expect_points({{1.5, 0.5}, {1.5, 0.5}, {1.5, 0.5}});
  EXPECT_EQ(rs.X(1), 1.5);
  EXPECT_EQ(rs.X(2), 0.5);
  EXPECT_EQ(w.BEST, -1.5);
  EXPECT_EQ(w.XMOVE(1), 2.0);  // 4 after the second doubling, halved after the interpolation
  EXPECT_EQ(w.NGAIN, 1);
  EXPECT_EQ(w.NHIST, 1);
}

// At the minimum of x1^2 + x2^2 the trial 2*XMOVE fails and the
// interpolation (t = 0 here) re-evaluates the base: X and BEST stay, XMOVE is
// halved back, and the record just made is removed again.
TEST_F(VeinTest, FailedDefaultVeinLeavesPointAndDropsItsRecord) {
  set_state(-10.0, 10.0, {0.0, 0.0}, 0.0, {1.0, 0.5}, {1.0, 0.5}, {1.0, 0.5}, 1.25, 2);
  add_record({5.0, 5.0}, {-1.0, 0.0}, 9.0);  // both disagree with the drift,
  add_record({4.0, 4.0}, {0.0, 1.0}, 8.0);   // so only the default vein is tried
  reset_probe([](const RunState& r) { return r.X(1) * r.X(1) + r.X(2) * r.X(2); });
  EXPECT_FALSE(vein_stage(rs, w, 2, true));
  expect_points({{2.0, 1.0}, {0.0, 0.0}});
  EXPECT_EQ(rs.X(1), 0.0);
  EXPECT_EQ(rs.X(2), 0.0);
  EXPECT_EQ(w.BEST, 0.0);
  EXPECT_EQ(w.XMOVE(1), 1.0);
  EXPECT_EQ(w.XMOVE(2), 0.5);
  EXPECT_EQ(w.NHIST, 2);
  EXPECT_EQ(w.HISTF(1), 9.0);
  EXPECT_EQ(w.HISTF(2), 8.0);
}

// A sixteenth record pushes the oldest out. All old directions are
// orthogonal to the drift, so the default vein runs and succeeds.
TEST_F(VeinTest, SixteenthRecordDropsTheOldest) {
  set_state(-10.0, 10.0, {0.0, 0.0}, 0.0, {0.0, 1.0}, {0.0, 1.0}, {0.0, 1.0}, 1.0, 2);
  for (int K = 1; K <= kMaxHist; ++K) {
    add_record({static_cast<double>(K), static_cast<double>(K)}, {1.0, 0.0}, 100.0 + K);
  }
  reset_probe([](const RunState& r) { return -r.X(2); });
  EXPECT_TRUE(vein_stage(rs, w, 2, true));
  expect_points({{0.0, 2.0}, {0.0, 6.0}, {0.0, 10.0}, {0.0, 10.0}, {0.0, 10.0}});
  EXPECT_EQ(w.NHIST, kMaxHist);
  for (int K = 1; K <= kMaxHist - 1; ++K) {
    SCOPED_TRACE(K);
    EXPECT_EQ(w.HISTF(K), 100.0 + (K + 1));
    EXPECT_EQ(w.HISTX(1, K), static_cast<double>(K + 1));
    EXPECT_EQ(w.HISTU(1, K), 1.0);
  }
  // The new record: the point, the unit drift and BEST when it was made.
  EXPECT_EQ(w.HISTX(1, kMaxHist), 0.0);
  EXPECT_EQ(w.HISTX(2, kMaxHist), 0.0);
  EXPECT_EQ(w.HISTU(1, kMaxHist), 0.0);
  EXPECT_EQ(w.HISTU(2, kMaxHist), 1.0);
  EXPECT_EQ(w.HISTF(kMaxHist), 0.0);
  EXPECT_EQ(w.BEST, -10.0);
}

// Record 1 agrees with the drift (1, 1) better than record 2 does, so the
// search continues the line from record 1, (-4, -2), through X = (0, 0):
// XMOVE = 0.5 * (X - HISTX) = (2, 1), doubled to (4, 2) for the first trial.
// Its success empties the history.
TEST_F(VeinTest, OldRecordDirectionAndItsSuccessEmptiesHistory) {
  set_state(-10.0, 10.0, {0.0, 0.0}, 0.0, {1.0, 1.0}, {1.0, 1.0}, {1.0, 1.0}, 2.0, 2);
  add_record({-4.0, -2.0}, {kRootHalf, kRootHalf}, 6.0);
  add_record({-1.0, -1.0}, {1.0, 0.0}, 2.0);
  reset_probe(minus_sum);
  EXPECT_TRUE(vein_stage(rs, w, 2, true));
  expect_points({{4.0, 2.0}, {10.0, 6.0}, {10.0, 10.0}, {10.0, 10.0}, {10.0, 10.0}});
  EXPECT_EQ(w.NHIST, 0);
  EXPECT_EQ(w.IOLD, 1);
  EXPECT_EQ(w.BEST, -20.0);
  EXPECT_EQ(rs.X(1), 10.0);
  EXPECT_EQ(rs.X(2), 10.0);
}

// With one old record (two once the new one is made) only the default vein
// is tried, however well the old record agrees: the first trial is
// X + 2 * XMOVE = (2, 2), not the line through record 1 at (4, 2).
TEST_F(VeinTest, FewerThanThreeRecordsTakeTheDefaultVein) {
  set_state(-10.0, 10.0, {0.0, 0.0}, 0.0, {1.0, 1.0}, {1.0, 1.0}, {1.0, 1.0}, 2.0, 2);
  add_record({-4.0, -2.0}, {kRootHalf, kRootHalf}, 6.0);
  reset_probe(minus_sum);
  rs.MAXFN = 1;
  EXPECT_THROW(vein_stage(rs, w, 2, true), RunEnd);
  ASSERT_EQ(probe().points.size(), 1u);
  EXPECT_EQ(probe().points[0][0], 2.0);
  EXPECT_EQ(probe().points[0][1], 2.0);
}

// Only moves with x1 = 0 help. Records 1 and 2 both agree with the drift
// (0, 1) better than record 3: record 1's line fails without gain while
// record 2 is left, so record 2 is tried next; it fails too, and so does its
// interpolation; then the default vein along the turn moves (0, 1) succeeds.
// The history is kept (the successful move was the default vein).
TEST_F(VeinTest, FailingOldRecordsGiveWayToTheNextAndThenTheDefault) {
  set_state(-10.0, 10.0, {0.0, 0.0}, 0.0, {0.0, 1.0}, {0.0, 1.0}, {0.0, 1.0}, 1.0, 2);
  add_record({2.0, -2.0}, {0.0, 1.0}, 0.0);
  add_record({-2.0, -2.0}, {0.0, 1.0}, 4.0);
  add_record({-1.0, 0.0}, {1.0, 0.0}, 1.0);
  reset_probe([](const RunState& r) { return r.X(1) == 0.0 ? -r.X(2) : 10.0; });
  EXPECT_TRUE(vein_stage(rs, w, 2, true));
  // Record 2: FPRIOR = 0.5 * (4 - 0) + 0 = 2, trial value 10: r = 14 and
  // t = 0.25 * (8 - 10) / 14; the interpolation lies at t * (2, 2).
  const double t = (0.25 * -2.0) / 14.0;
  expect_points({{-2.0, 2.0},
                 {2.0, 2.0},
                 {t * 2.0, t * 2.0},
                 {0.0, 2.0},
                 {0.0, 6.0},
                 {0.0, 10.0},
                 {0.0, 10.0},
                 {0.0, 10.0}});
  EXPECT_EQ(w.NHIST, 4);
  EXPECT_EQ(w.IOLD, 0);
  EXPECT_EQ(w.BEST, -10.0);
  EXPECT_EQ(w.XMOVE(2), 8.0);
}

TEST_F(VeinTest, EnlargedStepIsPositiveAndHalvesTheDriftsOfItsParameter) {
  w.STEP(1) = 0.25;
  w.STEP(2) = -0.75;
  w.VMOVE(2) = -3.0;
  w.VLAST(2) = -2.5;
  w.VMOVE(1) = 4.0;
  w.VLAST(1) = 1.0;
  for (int K = 1; K <= kMaxHist; ++K) {
    w.HISTU(1, K) = 0.5;
    w.HISTU(2, K) = -0.25;
  }
  enlarge_step(w, 2);
  EXPECT_EQ(w.STEP(2), 1.5);
  EXPECT_EQ(w.VMOVE(2), -1.5);
  EXPECT_EQ(w.VLAST(2), -1.25);
  for (int K = 1; K <= kMaxHist; ++K) {
    SCOPED_TRACE(K);
    EXPECT_EQ(w.HISTU(2, K), -0.125);
    EXPECT_EQ(w.HISTU(1, K), 0.5);
  }
  // Parameter 1 is untouched.
  EXPECT_EQ(w.STEP(1), 0.25);
  EXPECT_EQ(w.VMOVE(1), 4.0);
  EXPECT_EQ(w.VLAST(1), 1.0);
}

TEST_F(VeinTest, HalvingTouchesOneComponentOfEverySlot) {
  for (int K = 1; K <= kMaxHist; ++K) {
    w.HISTU(1, K) = K;
    w.HISTU(2, K) = -K;
  }
  w.NHIST = 3;
  halve_history_component(w, 2);
  for (int K = 1; K <= kMaxHist; ++K) {
    SCOPED_TRACE(K);
    EXPECT_EQ(w.HISTU(1, K), static_cast<double>(K));
    EXPECT_EQ(w.HISTU(2, K), -0.5 * K);
  }
  empty_history(w);
  EXPECT_EQ(w.NHIST, 0);
}

}  // namespace
}  // namespace rps
