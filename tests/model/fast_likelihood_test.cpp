// The fast evaluation against the plain one: every double it leaves in the
// run state must be the same, bit for bit, over many parameter vectors of
// every design, moved the way the minimizer moves them.
#include "model/fast_likelihood.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <iostream>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "model/fast_ogive.h"
#include "model/likelihood.h"
#include "model/ogive.h"
#include "model/setup.h"
#include "run/run_end.h"
#include "tests/support/designs.h"
#include "tests/support/fast_pairs.h"

namespace rps {
namespace {

using test::b;
using test::Case;
using test::Cells;
using test::expect_same;
using test::kCases;
using test::Pair;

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
    // Now and then the search ends here: every cell as the plain
    // evaluation has it.
    if (trial % 50 == 49) {
      complete_expected(p.fast);
      expect_same(p.plain, p.fast, true);
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

// The kernels of both widths where the processor has the wide ones: the
// baseline's, then the wide ones (Automatic chooses them).
std::vector<Kernels> both_kernels() {
  std::vector<Kernels> k{Kernels::Baseline};
  if (wide_kernels_available()) k.push_back(Kernels::Automatic);
  return k;
}

struct KernelsUsed {
  explicit KernelsUsed(Kernels k) { use_kernels(k); }
  ~KernelsUsed() { use_kernels(Kernels::Automatic); }
};

// The two widths are two kernels: the baseline's where asked for, the wide
// ones otherwise (where the processor has them).
TEST(FastEvaluation, TheKernelsOfBothWidthsAreChosenAsAsked) {
  if (!wide_kernels_available()) GTEST_SKIP() << "no AVX2 here: only the baseline kernels";
  const Case c = kCases[0];
  FullExpected chosen[2];
  for (int k = 0; k < 2; ++k) {
    const KernelsUsed used(k == 0 ? Kernels::Baseline : Kernels::Automatic);
    auto p = std::make_unique<Pair>(c);
    ASSERT_EQ(p->cache.layout, FastLayout::Full);
    chosen[k] = p->cache.full_expected;
  }
  EXPECT_NE(chosen[0], chosen[1]);
}

TEST(FastEvaluation, SameBitsAsThePlainEvaluation) {
  if (!wide_kernels_available()) std::cout << "only the baseline kernels: no AVX2 here\n";
  for (const Kernels k : both_kernels()) {
    SCOPED_TRACE(k == Kernels::Baseline ? "baseline kernels" : "wide kernels");
    const KernelsUsed used(k);
    for (const auto& c : kCases) {
      SCOPED_TRACE(c.design.name);
      auto p = std::make_unique<Pair>(c);
      EXPECT_EQ(p->cache.layout, c.layout);
      walk(*p, 400);
      if (HasFatalFailure()) return;
    }
  }
}

// The full layout is compiled for each shape of table, MC levels and
// NITEMS items with MC**NITEMS <= 256; every one of them, with numbers of
// latent levels below, at and beyond a block, and the three ogives.
TEST(FastEvaluation, EveryShapeOfFullTable) {
  for (const Kernels k : both_kernels()) {
    SCOPED_TRACE(k == Kernels::Baseline ? "baseline kernels" : "wide kernels");
    const KernelsUsed used(k);
    const int nlev[] = {51, 2, 5, 8, 13, 3, 4, 21};
    int shape = 0;
    for (int MC = 2; MC <= kMaxLevels; ++MC) {
      for (int K = 1, cells = MC; cells <= kMaxCells; ++K, cells *= MC, ++shape) {
        const std::string name = std::to_string(K) + " items, " + std::to_string(MC) + " levels";
        SCOPED_TRACE(name);
        const Case c{{name.c_str(), K, MC, nlev[shape % 8], 0, 0, 0, 1 + shape % 3, 0},
                     Cells::Drawn,
                     FastLayout::Full};
        auto p = std::make_unique<Pair>(c);
        EXPECT_EQ(p->cache.layout, FastLayout::Full);
        walk(*p, 60);
        if (HasFatalFailure()) return;
      }
    }
    EXPECT_EQ(shape, 20);
  }
}

// The panel's evaluation is compiled for each size from 1 to 20 raters (the
// rows of powers, the vectors of cells and the cell left over past them);
// every one of them, on grids that end inside a vector and on a whole
// number of them, with the three ogives.
TEST(FastEvaluation, EveryPanelSize) {
  for (const Kernels k : both_kernels()) {
    SCOPED_TRACE(k == Kernels::Baseline ? "baseline kernels" : "wide kernels");
    const KernelsUsed used(k);
    const int nlev[] = {51, 2, 3, 8, 5, 21, 4, 13};
    for (int raters = 1; raters <= kMaxPanel; ++raters) {
      const std::string name = "panel of " + std::to_string(raters);
      SCOPED_TRACE(name);
      const Case c{{name.c_str(), raters, 2, nlev[raters % 8], 0, 1, 0, 1 + raters % 3, 0},
                   Cells::Drawn,
                   FastLayout::Panel};
      auto p = std::make_unique<Pair>(c);
      EXPECT_EQ(p->cache.layout, FastLayout::Panel);
      walk(*p, 60);
      if (HasFatalFailure()) return;
    }
  }
}

// Sets of exponentials, ogive values and panel powers found again.
std::uint64_t sets_reused(const EvalCache& c) {
  std::uint64_t n = 0;
  for (const Memo& m : c.density_memo) n += m.reused;
  for (const Memo& m : c.level_memo) n += m.reused;
  return n;
}

// A direct search's moves along one coordinate: x + h, x - h, back to x
// exactly, now and then taking x + h; now and then one coordinate through
// more values than are kept, each coming back after the others have pushed
// it out; now and then a whole vector, as a vein move. The exponentials, the
// ogive values and the panel's powers of values that come back are those
// of an earlier call, and must give the bits of forming them again.
void back_and_forth(Pair& p, int trials) {
  std::mt19937 gen(23);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  RunState& plain = p.plain;
  auto check = [&] {
    p.evaluate();
    expect_same(p.plain, p.fast);
  };
  check();
  for (int trial = 0; trial < trials && !::testing::Test::HasFatalFailure(); ++trial) {
    const int P = 1 + static_cast<int>(gen() % static_cast<unsigned>(plain.NV));
    const double x0 = plain.X(P);
    const double h = 0.01 * (1.0 + std::fabs(x0)) * (0.5 + 0.5 * std::fabs(u(gen)));
    const int kind = static_cast<int>(gen() % 8);
    if (kind < 5) {
      for (const double x : {x0 + h, x0 - h, x0}) {
        plain.X(P) = x;
        check();
        if (::testing::Test::HasFatalFailure()) return;
      }
      if (kind < 2) {
        plain.X(P) = x0 + h;
        check();
      }
    } else if (kind < 7) {
      // Six values, twice over: each is pushed out by the others before it
      // comes back, unless the kept sets hold it.
      for (int round = 0; round < 2; ++round) {
        for (int k = 0; k < 6 && !::testing::Test::HasFatalFailure(); ++k) {
          plain.X(P) = x0 + (k % 2 == 0 ? k : -k) * 0.5 * h;
          check();
        }
      }
      plain.X(P) = x0;
      check();
    } else {
      for (int Q = 1; Q <= plain.NV; ++Q) plain.X(Q) = plain.X(Q) + 0.02 * u(gen);
      if (plain.X(4) < 0.01 || plain.X(4) > 0.99) plain.X(4) = 0.5;
      check();
    }
    if (plain.X(2) < 0.5) plain.X(2) = 0.5;
    if (plain.X(3) < 0.5) plain.X(3) = 0.5;
  }
  complete_expected(p.fast);
  expect_same(p.plain, p.fast, true);
}

TEST(FastEvaluation, ValuesThatComeBackGiveTheSameBits) {
  for (const Kernels k : both_kernels()) {
    SCOPED_TRACE(k == Kernels::Baseline ? "baseline kernels" : "wide kernels");
    const KernelsUsed used(k);
    for (const auto& c : kCases) {
      SCOPED_TRACE(c.design.name);
      auto p = std::make_unique<Pair>(c);
      back_and_forth(*p, 25);
      if (HasFatalFailure()) return;
      // The walk came back to values whose sets were still kept.
      EXPECT_GT(sets_reused(p->cache), 0u);
    }
  }
}

// The kept sets belong to the data and the model quantities they were
// formed for: new observed cells lay the panel's powers out again, and a
// plain evaluation in between rewrites what the fast one would take again.
// Each change comes between a value and its return.
TEST(FastEvaluation, KeptSetsDoNotOutliveNewCellsOrPlainCalls) {
  for (const Kernels k : both_kernels()) {
    SCOPED_TRACE(k == Kernels::Baseline ? "baseline kernels" : "wide kernels");
    const KernelsUsed used(k);
    for (const auto& c :
         {Case{{"sparse panel of 20", 20, 2, 51, 0, 1, 0, 1, 0}, Cells::Sparse, FastLayout::Panel},
          Case{{"sparse panel of 6", 6, 2, 9, 0, 1, 0, 3, 0}, Cells::Sparse, FastLayout::Panel},
          Case{{"sparse table of 6 items", 6, 2, 21, 0, 0, 0, 1, 0},
               Cells::Sparse,
               FastLayout::Tree}}) {
      SCOPED_TRACE(c.design.name);
      for (const char* change : {"observed cells", "plain call"}) {
        SCOPED_TRACE(change);
        auto p = std::make_unique<Pair>(c);
        ASSERT_EQ(p->cache.layout, c.layout);
        for (const int P : {5, 1, 6, 2}) {
          const double x0 = p->plain.X(P);
          p->evaluate();
          p->plain.X(P) = x0 + 0.0625;
          p->evaluate();
          if (std::string(change) == "plain call") {
            p->fast.X(P) = x0 - 0.25;
            OBJFUN(p->fast);
            OBJFUN(p->plain);  // counts the evaluation on both
          } else {
            for (auto* rs : {&p->plain, &p->fast}) {
              for (int N = 1 + P % 3; N <= rs->NPAT; N += 3) {
                rs->OBSF(N) = rs->OBSF(N) > 0.0 ? 0.0 : 2.0;
              }
              rs->NCASES = 0.0;
              for (int N = 1; N <= rs->NPAT; ++N) rs->NCASES = rs->NCASES + rs->OBSF(N);
            }
          }
          p->plain.X(P) = x0;
          p->evaluate();
          expect_same(p->plain, p->fast);
          if (HasFatalFailure()) return;
        }
        complete_expected(p->fast);
        expect_same(p->plain, p->fast, true);
      }
    }
  }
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

// A tree or panel of the observed cells is laid out again when other cells
// come to be observed (or cease to be), so that G² never misses a cell;
// and once the search ends every cell is there.
TEST(FastEvaluation, ObservedCellsThatChangeRebuildTheTree) {
  for (const auto& c :
       {Case{{"sparse full table", 6, 2, 21, 0, 0, 0, 1, 0}, Cells::Sparse, FastLayout::Tree},
        Case{{"sparse panel of 20", 20, 2, 21, 0, 1, 0, 1, 0}, Cells::Sparse, FastLayout::Panel},
        Case{{"sparse panel of 11", 11, 2, 7, 0, 1, 0, 3, 0}, Cells::Sparse, FastLayout::Panel}}) {
    SCOPED_TRACE(c.design.name);
    auto p = std::make_unique<Pair>(c);
    ASSERT_EQ(p->cache.layout, c.layout);
    ASSERT_FALSE(p->cache.every_cell);
    p->evaluate();
    for (int step = 0; step < 3; ++step) {
      for (auto* rs : {&p->plain, &p->fast}) {
        for (int N = 1 + step; N <= rs->NPAT; N += 5) {
          rs->OBSF(N) = rs->OBSF(N) > 0.0 ? 0.0 : 3.0;
        }
        rs->NCASES = 0.0;
        for (int N = 1; N <= rs->NPAT; ++N) rs->NCASES = rs->NCASES + rs->OBSF(N);
      }
      p->evaluate();
      expect_same(p->plain, p->fast);
      p->plain.X(5) = p->plain.X(5) + 0.125;  // the item moves: new powers
      p->evaluate();
      expect_same(p->plain, p->fast);
    }
    complete_expected(p->fast);
    expect_same(p->plain, p->fast, true);
  }
}

TEST(FastEvaluation, CrossedThresholdsAndFarMeansGiveThePenaltyToo) {
  for (const auto& c :
       {Case{{"5 items, 3 levels", 5, 3, 21, 0, 0, 0, 1, 0}, Cells::Drawn, FastLayout::Full},
        Case{{"indexed, 4 items, 3 levels", 4, 3, 21, 1, 0, 0, 2, 30},
             Cells::Drawn,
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
// Both widths of the ogives over the grid, at the awkward points too.
TEST(FastOgive, SameBitsAsThePointwiseOgives) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<double> x = {0.0,  -0.0,  1e-300, -1e-300, 0.5,   -0.5,   3.0,    -3.0, 8.3,
                           -8.3, 27.0,  -27.0,  40.0,    -40.0, 700.0,  -700.0, inf,  -inf,
                           nan,  1e308, -1e308, 2.5e-8,  1.25,  -1.875, 5.75,   -6.5};
  std::mt19937 gen(5);
  std::uniform_real_distribution<double> u(-12.0, 12.0);
  while (x.size() < static_cast<std::size_t>(kMaxLatent)) x.push_back(u(gen));
  const int n = static_cast<int>(x.size());
  struct Item {
    double a, b;
  };
  const Item items[] = {{1.5, -1.0}, {0.3, 0.7},  {-2.0, 0.25},
                        {12.0, 3.5}, {1e-3, 0.0}, {250.0, -0.1}};
  for (const Kernels k : both_kernels()) {
    SCOPED_TRACE(k == Kernels::Baseline ? "baseline kernels" : "wide kernels");
    const KernelsUsed used(k);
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
}

}  // namespace
}  // namespace rps
