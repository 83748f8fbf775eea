// Timings of one likelihood evaluation and of one whole fit for the largest
// designs, the plain evaluation beside the fast one.
//
//   cmake --build build --target rpse_benchmark && build/tests/rpse_benchmark
//
// On a busy machine, repeat and interleave, and read the minima:
//   build/tests/rpse_benchmark --benchmark_repetitions=10
//   --benchmark_enable_random_interleaving=true
//       --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <random>
#include <sstream>
#include <streambuf>
#include <vector>

#include "estimation/stepit.h"
#include "model/fast_likelihood.h"
#include "model/likelihood.h"
#include "tests/support/designs.h"
#include "tests/support/test_support.h"

namespace rps {
namespace {

using test::Design;

const Design kDesigns[] = {
    {"full 8x2 NLEV51 normal", 8, 2, 51, 0, 0, 0, 1, 0},
    {"full 8x2 NLEV51 approx", 8, 2, 51, 0, 0, 0, 2, 0},
    {"full 8x2 NLEV51 logistic", 8, 2, 51, 0, 0, 0, 3, 0},
    {"full 5x3 NLEV51 normal", 5, 3, 51, 0, 0, 0, 1, 0},
    {"full 3x5 NLEV51 normal", 3, 5, 51, 0, 0, 0, 1, 0},
    {"panel 20 NLEV51 normal", 20, 2, 51, 0, 1, 0, 1, 0},
    {"indexed 100 of 6x3 NLEV51 normal", 6, 3, 51, 1, 0, 0, 1, 100},
};

struct Fixture {
  RunState rs;
  std::unique_ptr<EvalCache> cache = std::make_unique<EvalCache>();
  Fixture(const Design& d, bool fast) {
    std::mt19937 gen(2026);
    test::make_design(rs, d, gen);
    if (fast) {
      prepare_fast_evaluation(rs, *cache);
      rs.eval_cache = cache.get();
    }
  }
};

// A console that drops what it is given, so that an evaluation's progress
// line is formatted and written but costs no terminal.
class Discard : public std::streambuf {
 protected:
  int overflow(int c) override { return c; }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

// One evaluation as the minimizer makes them: one coordinate changed since
// the previous call, cycling through all of them; with `console`, also its
// progress line.
void BM_Evaluation(benchmark::State& state, const Design& d, bool fast, bool console) {
  Fixture f(d, fast);
  Discard discard;
  std::ostream out(&discard);
  if (console) f.rs.console = &out;
  const Objective eval = fast ? objfun_fast : OBJFUN;
  eval(f.rs);
  int P = 0;
  double sign = 1.0;
  for (auto _ : state) {
    P = P % f.rs.NV + 1;
    if (P == 1) sign = -sign;
    f.rs.X(P) = f.rs.X(P) + sign * 1e-3;
    eval(f.rs);
    benchmark::DoNotOptimize(f.rs.FVAL);
  }
}

// A whole fit of data simulated from the start vector's neighbourhood.
void BM_Fit(benchmark::State& state, const Design& d, bool fast) {
  test::TempDir dir;
  int evaluations = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Fixture f(d, fast);
    test::simulate_frequencies(f.rs, 1000.0);
    f.rs.X(1) = 0.8;  // start away from the generating values
    f.rs.X(4) = 0.5;
    std::ostringstream trace;
    f.rs.trace = &trace;
    f.rs.dir = dir.path();
    f.rs.IFIXED(2) = 1;  // hold one standard deviation: the scale is then fixed
    f.rs.objective = fast ? objfun_fast : OBJFUN;
    state.ResumeTiming();
    STEPIT(f.rs);
    evaluations = f.rs.NITER;
  }
  state.counters["evaluations"] = evaluations;
}

double smallest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

void register_all() {
  for (const auto& d : kDesigns) {
    for (bool fast : {false, true}) {
      const std::string kind = fast ? "fast" : "plain";
      benchmark::RegisterBenchmark(("evaluation/" + kind + "/" + d.name).c_str(), BM_Evaluation, d,
                                   fast, false)
          ->Unit(benchmark::kMicrosecond)
          ->ComputeStatistics("min", smallest);
    }
  }
  // The progress line's share of an evaluation, on the largest design.
  benchmark::RegisterBenchmark(("evaluation/fast+console/" + std::string(kDesigns[0].name)).c_str(),
                               BM_Evaluation, kDesigns[0], true, true)
      ->Unit(benchmark::kMicrosecond)
      ->ComputeStatistics("min", smallest);
  for (const auto& d : kDesigns) {
    for (bool fast : {false, true}) {
      const std::string kind = fast ? "fast" : "plain";
      benchmark::RegisterBenchmark(("fit/" + kind + "/" + d.name).c_str(), BM_Fit, d, fast)
          ->Unit(benchmark::kMillisecond)
          ->Iterations(1)
          ->ComputeStatistics("min", smallest);
    }
  }
}

}  // namespace
}  // namespace rps

int main(int argc, char** argv) {
  // --baseline-kernels: the full-table kernels of the x86-64 baseline even
  // where the processor has 256-bit registers, to compare the two.
  for (int k = 1; k < argc; ++k) {
    if (std::string(argv[k]) == "--baseline-kernels") rps::use_kernels(rps::Kernels::Baseline);
  }
  rps::register_all();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
