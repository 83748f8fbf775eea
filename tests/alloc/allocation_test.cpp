// Nothing is allocated during an evaluation or during the search: every
// table has a fixed size, and the console line is formatted in place.
// This executable replaces the global operator new to count allocations,
// so it is a test program of its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <random>
#include <sstream>

#include "estimation/stepit.h"
#include "model/fast_likelihood.h"
#include "model/likelihood.h"
#include "tests/support/designs.h"
#include "tests/support/test_support.h"

namespace {
// Counts the allocations of this thread while `counting` is set.
thread_local bool counting = false;
thread_local long allocations = 0;
}  // namespace

void* operator new(std::size_t n) {
  if (counting) ++allocations;
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace rps {
namespace {

// The allocation count when each evaluation of the search began: at the
// first one, and at the two latest.
long at_first = -1, at_before_last = -1, at_last = -1;
void counted_evaluation(RunState& rs) {
  if (at_first < 0) at_first = allocations;
  at_before_last = at_last;
  at_last = allocations;
  objfun_fast(rs);
}

TEST(Allocation, NoneDuringEvaluationsAndTheSearch) {
  const test::Design designs[] = {
      {"8 dichotomous items", 8, 2, 51, 0, 0, 0, 1, 0},
      {"varying panel", 20, 2, 21, 0, 1, 0, 2, 0},
      {"indexed", 5, 3, 21, 1, 0, 1, 3, 60},
  };
  for (const auto& d : designs) {
    SCOPED_TRACE(d.name);
    std::mt19937 gen(5);
    RunState rs;
    test::make_design(rs, d, gen);
    test::simulate_frequencies(rs, 500.0);
    EvalCache cache;
    prepare_fast_evaluation(rs, cache);
    rs.eval_cache = &cache;
    rs.objective = counted_evaluation;
    rs.IFIXED(2) = 1;
    // The console: a stream whose buffer is already large enough.
    std::ostringstream console;
    console.str(std::string(1 << 22, ' '));
    console.seekp(0);
    rs.console = &console;
    std::ostringstream trace;  // step.out is written only at convergence
    rs.trace = &trace;
    test::TempDir dir;
    rs.dir = dir.path();
    counting = true;
    allocations = 0;
    for (int k = 0; k < 50; ++k) {
      rs.X(1) = rs.X(1) + 1e-3;
      OBJFUN(rs);
      objfun_fast(rs);
      objfun_fast(rs);  // nothing changed: all from memory
    }
    counting = false;
    EXPECT_EQ(allocations, 0);
    // The search: step.out and second.mat are opened before its first
    // evaluation, and the trace is written after convergence, before the
    // final evaluation. From the first evaluation to the one before the
    // final one nothing is allocated.
    at_first = at_before_last = at_last = -1;
    counting = true;
    allocations = 0;
    STEPIT(rs);
    counting = false;
    EXPECT_GT(rs.NITER, 100);
    EXPECT_EQ(at_before_last, at_first) << "evaluations: " << rs.NITER;
  }
}

}  // namespace
}  // namespace rps
