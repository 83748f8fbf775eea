// Pairs of run states of one design, one evaluated by the plain evaluation
// and one by the fast evaluation, and the comparison of every double that
// an evaluation leaves in the run state, bit for bit.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <random>
#include <vector>

#include "model/evaluation_steps.h"
#include "model/fast_likelihood.h"
#include "model/likelihood.h"
#include "tests/support/designs.h"

namespace rps::test {

inline std::uint64_t b(double v) { return std::bit_cast<std::uint64_t>(v); }

// How an indexed table lists its cells.
enum class Cells {
  Drawn,     // drawn at random, repeats possible (as make_design does)
  Every,     // every cell of MC**NITEMS once, in shuffled order
  OneTwice,  // every cell but one, and one cell twice, shuffled
  Sparse,    // drawn, then all but one in ten left unobserved (as real tables are)
};

struct Case {
  Design design;
  Cells cells;
  FastLayout layout;  // the layout the fast evaluation must choose
};

inline const Case kCases[] = {
    {{"8 dichotomous items, 51 levels", 8, 2, 51, 0, 0, 0, 1, 0}, Cells::Drawn, FastLayout::Full},
    {{"8 dichotomous items, logistic", 8, 2, 51, 0, 0, 0, 3, 0}, Cells::Drawn, FastLayout::Full},
    {{"8 dichotomous items, approximation, 48 levels", 8, 2, 48, 0, 0, 0, 2, 0},
     Cells::Drawn,
     FastLayout::Full},
    {{"5 items, 3 levels, approximation", 5, 3, 31, 0, 0, 0, 2, 0}, Cells::Drawn, FastLayout::Full},
    {{"3 items, 5 levels", 3, 5, 21, 0, 0, 0, 1, 0}, Cells::Drawn, FastLayout::Full},
    {{"4 items, 4 levels, EME", 4, 4, 25, 0, 0, 1, 3, 0}, Cells::Drawn, FastLayout::Full},
    {{"2 items, 3 latent levels (fewer than a block)", 2, 2, 3, 0, 0, 0, 1, 0},
     Cells::Drawn,
     FastLayout::Full},
    {{"one item", 1, 5, 2, 0, 0, 0, 3, 0}, Cells::Drawn, FastLayout::Full},
    {{"varying panel of 20", 20, 2, 51, 0, 1, 0, 1, 0}, Cells::Drawn, FastLayout::Panel},
    {{"varying panel of 16, approximation", 16, 2, 17, 0, 1, 0, 2, 0},
     Cells::Drawn,
     FastLayout::Panel},
    {{"varying panel of 7, logistic", 7, 2, 9, 0, 1, 0, 3, 0}, Cells::Drawn, FastLayout::Panel},
    {{"varying panel of 1", 1, 2, 5, 0, 1, 0, 1, 0}, Cells::Drawn, FastLayout::Panel},
    {{"indexed table of 100 cells", 6, 3, 41, 1, 0, 1, 1, 100}, Cells::Drawn, FastLayout::Tree},
    {{"indexed table of 256 cells, repeats", 8, 2, 11, 1, 0, 0, 2, 256},
     Cells::Drawn,
     FastLayout::Tree},
    {{"indexed table of one cell", 4, 3, 7, 1, 0, 0, 3, 1}, Cells::Drawn, FastLayout::Tree},
    {{"indexed table of every cell, shuffled", 5, 3, 51, 1, 0, 0, 1, 243},
     Cells::Every,
     FastLayout::Full},
    {{"indexed table of every cell but one, one twice", 4, 4, 51, 1, 0, 0, 2, 256},
     Cells::OneTwice,
     FastLayout::Tree},
    {{"sparse full table of 8 items", 8, 2, 21, 0, 0, 0, 1, 0}, Cells::Sparse, FastLayout::Tree},
    {{"sparse full table of 4 items with 4 levels", 4, 4, 31, 0, 0, 0, 3, 0},
     Cells::Sparse,
     FastLayout::Tree},
    {{"sparse indexed table", 6, 3, 21, 1, 0, 0, 2, 200}, Cells::Sparse, FastLayout::Tree},
};

// The design of a case, its indexed cells listed as the case says.
inline void make_case(RunState& rs, const Case& c, std::mt19937& gen) {
  make_design(rs, c.design, gen);
  if (c.cells == Cells::Drawn) return;
  if (c.cells == Cells::Sparse) {
    rs.NCASES = 0.0;
    for (int N = 1; N <= rs.NPAT; ++N) {
      if (gen() % 10 != 0) rs.OBSF(N) = 0.0;
      rs.NCASES = rs.NCASES + rs.OBSF(N);
    }
    return;
  }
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

// Every quantity where it is read: the expected frequencies of the cells
// that enter G² (all of them once complete_expected has run, or when the
// fast evaluation forms them all anyway).
inline void expect_same(const RunState& a, const RunState& f, bool every_cell = false) {
  ASSERT_EQ(b(a.GSQ), b(f.GSQ));
  ASSERT_EQ(b(a.FVAL), b(f.FVAL));
  ASSERT_EQ(a.NITER, f.NITER);
  const bool all = every_cell || f.eval_cache == nullptr || f.eval_cache->every_cell;
  for (int N = 1; N <= a.NPAT; ++N) {
    if (all || a.OBSF(N) >= kMinObserved) {
      ASSERT_EQ(b(a.EXPF(N)), b(f.EXPF(N))) << "EXPF " << N;
    }
  }
  for (int L = 1; L <= a.NLEV; ++L) {
    for (int d = 1; d <= 2; ++d)
      ASSERT_EQ(b(a.WGT(d, L)), b(f.WGT(d, L))) << "WGT " << d << "," << L;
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

}  // namespace rps::test
