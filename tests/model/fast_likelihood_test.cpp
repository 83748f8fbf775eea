// The fast evaluation against the plain one: every double it leaves in the
// run state must be the same, bit for bit, over many parameter vectors of
// every design, moved the way the minimizer moves them.
#include "model/fast_likelihood.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "estimation/stepit.h"
#include "model/fast_ogive.h"
#include "model/likelihood.h"
#include "model/ogive.h"
#include "model/setup.h"
#include "run/driver.h"
#include "run/run_end.h"
#include "tests/support/designs.h"
#include "tests/support/test_support.h"

namespace rps {
namespace {

using test::Design;

std::uint64_t b(double v) { return std::bit_cast<std::uint64_t>(v); }

// How an indexed table lists its cells.
enum class Cells {
  Drawn,        // drawn at random, repeats possible (as make_design does)
  Every,        // every cell of MC**NITEMS once, in shuffled order
  OneTwice,     // every cell but one, and one cell twice, shuffled
};

struct Case {
  Design design;
  Cells cells;
  FastLayout layout;  // the layout the fast evaluation must choose
};

const Case kCases[] = {
    {{"8 dichotomous items, 51 levels", 8, 2, 51, 0, 0, 0, 1, 0}, Cells::Drawn, FastLayout::Full},
    {{"8 dichotomous items, logistic", 8, 2, 51, 0, 0, 0, 3, 0}, Cells::Drawn, FastLayout::Full},
    {{"8 dichotomous items, approximation, 48 levels", 8, 2, 48, 0, 0, 0, 2, 0}, Cells::Drawn,
     FastLayout::Full},
    {{"5 items, 3 levels, approximation", 5, 3, 31, 0, 0, 0, 2, 0}, Cells::Drawn, FastLayout::Full},
    {{"3 items, 5 levels", 3, 5, 21, 0, 0, 0, 1, 0}, Cells::Drawn, FastLayout::Full},
    {{"4 items, 4 levels, EME", 4, 4, 25, 0, 0, 1, 3, 0}, Cells::Drawn, FastLayout::Full},
    {{"2 items, 3 latent levels (fewer than a block)", 2, 2, 3, 0, 0, 0, 1, 0}, Cells::Drawn,
     FastLayout::Full},
    {{"one item", 1, 5, 2, 0, 0, 0, 3, 0}, Cells::Drawn, FastLayout::Full},
    {{"varying panel of 20", 20, 2, 51, 0, 1, 0, 1, 0}, Cells::Drawn, FastLayout::Panel},
    {{"varying panel of 16, approximation", 16, 2, 17, 0, 1, 0, 2, 0}, Cells::Drawn,
     FastLayout::Panel},
    {{"varying panel of 7, logistic", 7, 2, 9, 0, 1, 0, 3, 0}, Cells::Drawn, FastLayout::Panel},
    {{"varying panel of 1", 1, 2, 5, 0, 1, 0, 1, 0}, Cells::Drawn, FastLayout::Panel},
    {{"indexed table of 100 cells", 6, 3, 41, 1, 0, 1, 1, 100}, Cells::Drawn, FastLayout::Tree},
    {{"indexed table of 256 cells, repeats", 8, 2, 11, 1, 0, 0, 2, 256}, Cells::Drawn,
     FastLayout::Tree},
    {{"indexed table of one cell", 4, 3, 7, 1, 0, 0, 3, 1}, Cells::Drawn, FastLayout::Tree},
    {{"indexed table of every cell, shuffled", 5, 3, 51, 1, 0, 0, 1, 243}, Cells::Every,
     FastLayout::Full},
    {{"indexed table of every cell but one, one twice", 4, 4, 51, 1, 0, 0, 2, 256},
     Cells::OneTwice, FastLayout::Tree},
};

// The design of a case, its indexed cells listed as the case says.
void make_case(RunState& rs, const Case& c, std::mt19937& gen) {
  test::make_design(rs, c.design, gen);
  if (c.cells == Cells::Drawn) return;
  std::vector<int> order(static_cast<std::size_t>(rs.NPAT));
  for (int N = 0; N < rs.NPAT; ++N) order[static_cast<std::size_t>(N)] = N;
  std::shuffle(order.begin(), order.end(), gen);
  if (c.cells == Cells::OneTwice) order[0] = order[1];
  for (int N = 1; N <= rs.NPAT; ++N) {
    int cell = order[static_cast<std::size_t>(N - 1)];
    for (int I = rs.NITEMS; I >= 1; --I) {
      rs.IPAT(N, I) = cell % rs.MC + 1;
      cell = cell / rs.MC;
    }
  }
}

void expect_same(const RunState& a, const RunState& f) {
  ASSERT_EQ(b(a.GSQ), b(f.GSQ));
  ASSERT_EQ(b(a.FVAL), b(f.FVAL));
  ASSERT_EQ(a.NITER, f.NITER);
  for (int N = 1; N <= a.NPAT; ++N) ASSERT_EQ(b(a.EXPF(N)), b(f.EXPF(N))) << "EXPF " << N;
  for (int L = 1; L <= a.NLEV; ++L) {
    for (int d = 1; d <= 2; ++d) ASSERT_EQ(b(a.WGT(d, L)), b(f.WGT(d, L))) << "WGT " << d << "," << L;
    for (int I = 1; I <= a.NTHR; ++I) {
      for (int J = 1; J <= a.MC; ++J) {
        ASSERT_EQ(b(a.PROB(J, I, L)), b(f.PROB(J, I, L))) << "PROB " << J << "," << I << "," << L;
      }
    }
  }
}

// A plain and a fast run state of one case, with the same data.
struct Pair {
  RunState plain, fast;
  EvalCache cache;
  explicit Pair(const Case& c) {
    std::mt19937 gen_a(7), gen_f(7);
    make_case(plain, c, gen_a);
    make_case(fast, c, gen_f);
    prepare_fast_evaluation(fast, cache);
    fast.eval_cache = &cache;
  }
  void evaluate() {
    for (int P = 1; P <= plain.NV; ++P) fast.X(P) = plain.X(P);
    OBJFUN(plain);
    objfun_fast(fast);
  }
};

// Random walks of X: mostly one coordinate at a time, as the minimizer's
// turns; now and then the whole vector, as a vein move; sometimes nothing.
void walk(Pair& p, int trials) {
  std::mt19937 gen(11);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  RunState& plain = p.plain;
  for (int trial = 0; trial < trials; ++trial) {
    const int kind = static_cast<int>(gen() % 10);
    if (trial > 0 && kind < 7) {
      const int P = 1 + static_cast<int>(gen() % static_cast<unsigned>(plain.NV));
      plain.X(P) = plain.X(P) + 0.3 * u(gen);
    } else if (trial > 0 && kind < 9) {
      for (int P = 1; P <= plain.NV; ++P) plain.X(P) = plain.X(P) + 0.05 * u(gen);
    }
    if (plain.X(2) < 0.5) plain.X(2) = 0.5;
    if (plain.X(3) < 0.5) plain.X(3) = 0.5;
    if (plain.X(4) < 0.01 || plain.X(4) > 0.99) plain.X(4) = 0.5;
    p.evaluate();
    expect_same(p.plain, p.fast);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

TEST(FastEvaluation, SameBitsAsThePlainEvaluation) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.design.name);
    auto p = std::make_unique<Pair>(c);
    EXPECT_EQ(p->cache.layout, c.layout);
    walk(*p, 400);
    if (HasFatalFailure()) return;
  }
}

// The full layout is compiled for each shape of table, MC levels and
// NITEMS items with MC**NITEMS <= 256; every one of them, with numbers of
// latent levels below, at and beyond a block, and the three ogives.
TEST(FastEvaluation, EveryShapeOfFullTable) {
  const int nlev[] = {51, 2, 5, 8, 13, 3, 4, 21};
  int shape = 0;
  for (int MC = 2; MC <= kMaxLevels; ++MC) {
    for (int K = 1, cells = MC; cells <= kMaxCells; ++K, cells *= MC, ++shape) {
      const std::string name = std::to_string(K) + " items, " + std::to_string(MC) + " levels";
      SCOPED_TRACE(name);
      const Case c{{name.c_str(), K, MC, nlev[shape % 8], 0, 0, 0, 1 + shape % 3, 0}, Cells::Drawn,
                   FastLayout::Full};
      auto p = std::make_unique<Pair>(c);
      EXPECT_EQ(p->cache.layout, FastLayout::Full);
      walk(*p, 60);
      if (HasFatalFailure()) return;
    }
  }
  EXPECT_EQ(shape, 20);
}

// The memory of the fast evaluation must not outlive what it depends on: a
// plain evaluation in between (which rewrites the model quantities), and the
// data (NCASES scales every expected frequency; OBSF enters G^2 only).
TEST(FastEvaluation, NoticesPlainCallsAndNewDataInBetween) {
  const Case c = kCases[0];
  for (const char* change : {"plain call", "NCASES", "OBSF"}) {
    SCOPED_TRACE(change);
    auto p = std::make_unique<Pair>(c);
    p->evaluate();
    const double x0 = p->plain.X(7);
    if (std::string(change) == "plain call") {
      // X0 fast, X1 plain on the fast state, X0 fast again.
      p->fast.X(7) = x0 + 0.25;
      OBJFUN(p->fast);
      p->fast.X(7) = x0;
      objfun_fast(p->fast);
      OBJFUN(p->plain);
      OBJFUN(p->plain);
    } else {
      for (auto* rs : {&p->plain, &p->fast}) {
        for (int N = 1; N <= rs->NPAT; ++N) rs->OBSF(N) = rs->OBSF(N) + (N % 3 == 0 ? 1.0 : 0.0);
        if (std::string(change) == "NCASES") rs->NCASES = rs->NCASES * 1.5;
      }
      p->evaluate();  // the same X as the previous call
    }
    expect_same(p->plain, p->fast);
  }
}

TEST(FastEvaluation, CrossedThresholdsAndFarMeansGiveThePenaltyToo) {
  for (const auto& c : {Case{{"5 items, 3 levels", 5, 3, 21, 0, 0, 0, 1, 0}, Cells::Drawn,
                             FastLayout::Full},
                        Case{{"indexed, 4 items, 3 levels", 4, 3, 21, 1, 0, 0, 2, 30}, Cells::Drawn,
                             FastLayout::Tree}}) {
    SCOPED_TRACE(c.design.name);
    auto p = std::make_unique<Pair>(c);
    p->evaluate();
    // Crossed thresholds of item 2, then a mean far off the grid.
    const int crossed = 4 + p->plain.NSLOPE + 3;
    for (auto change : {std::pair{crossed, 2.0}, std::pair{1, 40.0}}) {
      p->plain.X(change.first) = change.second;
      p->evaluate();
      expect_same(p->plain, p->fast);
      EXPECT_EQ(p->fast.GSQ, kPenalty);
    }
  }
}

// The bits of a value, every NaN counted as one: an undefined argument (which
// no parameter vector the readers accept can produce) leaves an undefined
// value either way, but the sign and payload of a NaN depend on which
// machine instructions the compiler chose, not on the formula.
std::uint64_t same_bits(double v) {
  return std::isnan(v) ? std::bit_cast<std::uint64_t>(std::numeric_limits<double>::quiet_NaN())
                       : std::bit_cast<std::uint64_t>(v);
}

// The ogives over a whole grid give the bits of the point-by-point ones,
// also in the tails (where the exponentials underflow and the values are
// exactly 0, 1 or 2 - ERFCC's reflection), at zero and for infinite or
// undefined arguments.
TEST(FastOgive, SameBitsAsThePointwiseOgives) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<double> x = {0.0,  -0.0,  1e-300, -1e-300, 0.5,   -0.5,   3.0,   -3.0, 8.3,
                           -8.3, 27.0,  -27.0,  40.0,    -40.0, 700.0,  -700.0, inf, -inf,
                           nan,  1e308, -1e308, 2.5e-8,  1.25,  -1.875, 5.75,  -6.5};
  std::mt19937 gen(5);
  std::uniform_real_distribution<double> u(-12.0, 12.0);
  while (x.size() < static_cast<std::size_t>(kMaxLatent)) x.push_back(u(gen));
  const int n = static_cast<int>(x.size());
  struct Item {
    double a, b;
  };
  const Item items[] = {{1.5, -1.0}, {0.3, 0.7}, {-2.0, 0.25}, {12.0, 3.5}, {1e-3, 0.0}, {250.0, -0.1}};
  for (const auto& it : items) {
    SCOPED_TRACE("a = " + std::to_string(it.a) + ", b = " + std::to_string(it.b));
    double phi1[kMaxLatent], phi2[kMaxLatent], logistic[kMaxLatent];
    normal_ogive_levels(x.data(), it.a, it.b, n, phi1);
    approximate_ogive_levels(x.data(), it.a, it.b, n, phi2);
    logistic_ogive_levels(x.data(), it.a, it.b, n, logistic);
    for (int i = 0; i < n; ++i) {
      SCOPED_TRACE("x = " + std::to_string(x[static_cast<std::size_t>(i)]));
      const double xi = x[static_cast<std::size_t>(i)];
      const double err = 1.0 / it.a;
      const double y = (xi - it.b) / err;
      EXPECT_EQ(same_bits(phi1[i]), same_bits(PHI1(y)));
      EXPECT_EQ(same_bits(phi2[i]), same_bits(PHI2(y)));
      EXPECT_EQ(same_bits(logistic[i]), same_bits(logistic_ogive(it.a, it.b, xi)));
    }
  }
}

}  // namespace
}  // namespace rps

namespace rps {
namespace {

// Whole fits: the program's files are the same whichever evaluation the
// search uses.
TEST(FastEvaluation, WholeFitsWriteTheSameFiles) {
  for (const char* example : {"examples/pathologists", "examples/neurologists", "examples/neurosis"}) {
    SCOPED_TRACE(example);
    test::TempDir plain_dir, fast_dir;
    for (const auto* dir : {&plain_dir, &fast_dir}) {
      for (const char* f : {"INPUT.RPS", "DATA.RPS"}) {
        std::filesystem::copy_file(test::source_path(std::string(example) + "/" + f), *dir / f);
      }
    }
    std::ostringstream plain_console, fast_console;
    RunState plain;
    plain.dir = plain_dir.path();
    plain.console = &plain_console;
    plain.objective = OBJFUN;
    RunState fast;
    fast.dir = fast_dir.path();
    fast.console = &fast_console;
    EXPECT_EQ(RPSE(plain), RPSE(fast));
    EXPECT_EQ(plain_console.str(), fast_console.str());
    for (const char* f : {"OUTPUT.RPS", "START.RPS", "step.out"}) {
      EXPECT_EQ(test::read_file(plain_dir / f), test::read_file(fast_dir / f)) << f;
    }
  }
}

// Whole searches on designs the examples leave out (an indexed table, three
// or more levels, the other ogives, a large panel): the same console, the
// same trace and the same final state, whichever evaluation the search
// calls. The searches are cut at an evaluation limit to keep the test short.
TEST(FastEvaluation, WholeSearchesFollowTheSamePath) {
  const Case cases[] = {
      {{"indexed table of 60 cells, 5 items", 5, 3, 21, 1, 0, 0, 1, 60}, Cells::Drawn,
       FastLayout::Tree},
      {{"8 dichotomous items, logistic", 8, 2, 21, 0, 0, 0, 3, 0}, Cells::Drawn, FastLayout::Full},
      {{"5 items, 3 levels, approximation", 5, 3, 15, 0, 0, 1, 2, 0}, Cells::Drawn,
       FastLayout::Full},
      {{"varying panel of 20", 20, 2, 51, 0, 1, 0, 1, 0}, Cells::Drawn, FastLayout::Panel},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.design.name);
    test::TempDir plain_dir, fast_dir;
    auto p = std::make_unique<Pair>(c);
    std::ostringstream console[2], trace[2];
    int n = 0;
    for (RunState* rs : {&p->plain, &p->fast}) {
      test::simulate_frequencies(*rs, 1000.0);
      rs->X(1) = 0.8;  // start away from the generating values
      rs->X(4) = 0.5;
      rs->IFIXED(2) = 1;
      rs->MAXFN = 1500;
      rs->console = &console[n];
      rs->trace = &trace[n];
      rs->dir = n == 0 ? plain_dir.path() : fast_dir.path();
      rs->objective = n == 0 ? OBJFUN : objfun_fast;
      ++n;
    }
    int ends[2] = {-1, -1};
    n = 0;
    for (RunState* rs : {&p->plain, &p->fast}) {
      try {
        STEPIT(*rs);
        ends[n] = 0;
      } catch (const RunEnd& end) {
        ends[n] = 1 + static_cast<int>(end.kind);
      }
      ++n;
    }
    EXPECT_EQ(ends[0], ends[1]);
    EXPECT_GT(p->plain.NITER, 50);
    EXPECT_EQ(console[0].str(), console[1].str());
    EXPECT_EQ(trace[0].str(), trace[1].str());
    for (int P = 1; P <= p->plain.NV; ++P) EXPECT_EQ(b(p->plain.X(P)), b(p->fast.X(P))) << "X " << P;
    expect_same(p->plain, p->fast);
  }
}

}  // namespace
}  // namespace rps
