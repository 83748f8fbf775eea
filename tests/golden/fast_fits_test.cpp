// Whole fits and whole searches with the plain and with the fast
// evaluation: the same files, the same console, the same path of the
// search, bit for bit.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>

#include "driver/driver.h"
#include "estimation/stepit.h"
#include "model/fast_likelihood.h"
#include "model/likelihood.h"
#include "run/run_end.h"
#include "tests/support/designs.h"
#include "tests/support/fast_pairs.h"
#include "tests/support/test_support.h"

namespace rps {
namespace {

using test::b;
using test::Case;
using test::Cells;
using test::expect_same;
using test::Pair;

// Whole fits: the program's files are the same whichever evaluation the
// search uses.
TEST(FastEvaluation, WholeFitsWriteTheSameFiles) {
  for (const char* example :
       {"examples/pathologists", "examples/neurologists", "examples/neurosis"}) {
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
      {{"indexed table of 60 cells, 5 items", 5, 3, 21, 1, 0, 0, 1, 60},
       Cells::Drawn,
       FastLayout::Tree},
      {{"8 dichotomous items, logistic", 8, 2, 21, 0, 0, 0, 3, 0}, Cells::Drawn, FastLayout::Full},
      {{"5 items, 3 levels, approximation", 5, 3, 15, 0, 0, 1, 2, 0},
       Cells::Drawn,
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
    for (int P = 1; P <= p->plain.NV; ++P)
      EXPECT_EQ(b(p->plain.X(P)), b(p->fast.X(P))) << "X " << P;
    expect_same(p->plain, p->fast);
  }
}

}  // namespace
}  // namespace rps
