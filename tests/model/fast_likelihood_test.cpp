// The fast evaluation against the plain one: every double it leaves in the
// run state must be the same, bit for bit, over many parameter vectors of
// every design, moved the way the minimizer moves them.
#include "model/fast_likelihood.h"

#include <gtest/gtest.h>

#include <bit>
#include <random>
#include <sstream>

#include "model/likelihood.h"
#include "model/setup.h"
#include "run/driver.h"
#include "run/run_end.h"
#include "tests/support/designs.h"
#include "tests/support/test_support.h"

namespace rps {
namespace {

using test::Design;
using test::make_design;

const Design kDesigns[] = {
    {"8 dichotomous items, 51 levels", 8, 2, 51, 0, 0, 0, 1, 0},
    {"8 dichotomous items, logistic", 8, 2, 51, 0, 0, 0, 3, 0},
    {"5 items, 3 levels, approximation", 5, 3, 31, 0, 0, 0, 2, 0},
    {"3 items, 5 levels", 3, 5, 21, 0, 0, 0, 1, 0},
    {"4 items, 4 levels, EME", 4, 4, 25, 0, 0, 1, 3, 0},
    {"varying panel of 20", 20, 2, 51, 0, 1, 0, 1, 0},
    {"indexed table of 100 cells", 6, 3, 41, 1, 0, 1, 1, 100},
    {"indexed table of 256 cells, repeats", 8, 2, 11, 1, 0, 0, 2, 256},
    {"one item", 1, 5, 2, 0, 0, 0, 3, 0},
};

std::uint64_t b(double v) { return std::bit_cast<std::uint64_t>(v); }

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

TEST(FastEvaluation, SameBitsAsThePlainEvaluation) {
  for (const auto& d : kDesigns) {
    SCOPED_TRACE(d.name);
    std::mt19937 gen_a(7), gen_f(7);
    RunState plain, fast;
    make_design(plain, d, gen_a);
    make_design(fast, d, gen_f);
    EvalCache cache;
    prepare_fast_evaluation(fast, cache);
    fast.eval_cache = &cache;
    std::mt19937 gen(11);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int trial = 0; trial < 400; ++trial) {
      // Mostly one coordinate at a time, as the minimizer's turns; now and
      // then the whole vector, as a vein move; sometimes nothing at all.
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
      for (int P = 1; P <= plain.NV; ++P) fast.X(P) = plain.X(P);
      OBJFUN(plain);
      objfun_fast(fast);
      expect_same(plain, fast);
      if (HasFatalFailure()) return;
    }
  }
}

TEST(FastEvaluation, CrossedThresholdsAndFarMeansGiveThePenaltyToo) {
  const Design d = {"5 items, 3 levels", 5, 3, 21, 0, 0, 0, 1, 0};
  std::mt19937 gen_a(3), gen_f(3);
  RunState plain, fast;
  make_design(plain, d, gen_a);
  make_design(fast, d, gen_f);
  EvalCache cache;
  prepare_fast_evaluation(fast, cache);
  fast.eval_cache = &cache;
  OBJFUN(plain);
  objfun_fast(fast);
  // Crossed thresholds of item 2, then a mean far off the grid.
  for (auto change : {std::pair{10, 2.0}, std::pair{1, 40.0}}) {
    plain.X(change.first) = change.second;
    fast.X(change.first) = change.second;
    OBJFUN(plain);
    objfun_fast(fast);
    expect_same(plain, fast);
  }
  EXPECT_EQ(fast.GSQ, kPenalty);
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

}  // namespace
}  // namespace rps
