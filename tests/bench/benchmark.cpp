// Timings of one likelihood evaluation and of one whole fit for the largest
// designs, the plain evaluation beside the fast one; and (scaling/) of the
// fast evaluation and fit of designs of every kind and size, to tell how the
// time of a fit grows with the cells and the latent levels.
//
//   cmake --build build --target rpse_benchmark && build/tests/rpse_benchmark
//
// On a busy machine, repeat and interleave, and read the minima:
//   build/tests/rpse_benchmark --benchmark_repetitions=10
//   --benchmark_enable_random_interleaving=true
//       --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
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

// How the time of one fit grows with the design: the number of raters and
// of levels (so of cells) of full tables, the cells listed in an indexed
// table, the size of a varying panel, and the latent levels NLEV.
const Design kScaling[] = {
    {"full 2x2 NLEV21", 2, 2, 21, 0, 0, 0, 1, 0},
    {"full 4x2 NLEV21", 4, 2, 21, 0, 0, 0, 1, 0},
    {"full 6x2 NLEV21", 6, 2, 21, 0, 0, 0, 1, 0},
    {"full 8x2 NLEV21", 8, 2, 21, 0, 0, 0, 1, 0},
    {"full 3x3 NLEV21", 3, 3, 21, 0, 0, 0, 1, 0},
    {"full 5x3 NLEV21", 5, 3, 21, 0, 0, 0, 1, 0},
    {"full 2x4 NLEV21", 2, 4, 21, 0, 0, 0, 1, 0},
    {"full 4x4 NLEV21", 4, 4, 21, 0, 0, 0, 1, 0},
    {"full 3x5 NLEV21", 3, 5, 21, 0, 0, 0, 1, 0},
    {"full 8x2 NLEV11", 8, 2, 11, 0, 0, 0, 1, 0},
    {"full 8x2 NLEV31", 8, 2, 31, 0, 0, 0, 1, 0},
    {"full 8x2 NLEV41", 8, 2, 41, 0, 0, 0, 1, 0},
    {"full 8x2 NLEV51", 8, 2, 51, 0, 0, 0, 1, 0},
    {"full 4x4 NLEV51", 4, 4, 51, 0, 0, 0, 1, 0},
    {"indexed 25 of 6x3 NLEV21", 6, 3, 21, 1, 0, 0, 1, 25},
    {"indexed 50 of 6x3 NLEV21", 6, 3, 21, 1, 0, 0, 1, 50},
    {"indexed 100 of 6x3 NLEV21", 6, 3, 21, 1, 0, 0, 1, 100},
    {"indexed 200 of 6x3 NLEV21", 6, 3, 21, 1, 0, 0, 1, 200},
    {"panel 5 NLEV21", 5, 2, 21, 0, 1, 0, 1, 0},
    {"panel 10 NLEV21", 10, 2, 21, 0, 1, 0, 1, 0},
    {"panel 20 NLEV21", 20, 2, 21, 0, 1, 0, 1, 0},
    {"panel 20 NLEV51", 20, 2, 51, 0, 1, 0, 1, 0},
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
// progress line. Each coordinate moves between two values, so that the
// values that the fast evaluation keeps come back every second cycle.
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

// The same, with every coordinate moved to a value it has not had for
// hundreds of cycles (offsets from a table of a prime length, within 1e-3
// of its start): what the search itself mostly asks, as it seldom comes
// back to the exact bits of a point it has evaluated, so nothing kept is
// taken again.
void BM_EvaluationNewPoints(benchmark::State& state, const Design& d, bool fast) {
  Fixture f(d, fast);
  const Objective eval = fast ? objfun_fast : OBJFUN;
  eval(f.rs);
  constexpr int kOffsets = 1009;
  std::vector<double> offset(kOffsets);
  for (int k = 0; k < kOffsets; ++k) offset[static_cast<std::size_t>(k)] = 1e-3 * std::sin(k + 1.0);
  std::vector<double> start(static_cast<std::size_t>(f.rs.NV) + 1);
  for (int P = 1; P <= f.rs.NV; ++P) start[static_cast<std::size_t>(P)] = f.rs.X(P);
  int P = 0;
  std::size_t k = 0;
  for (auto _ : state) {
    P = P % f.rs.NV + 1;
    k = (k + 1) % kOffsets;
    f.rs.X(P) = start[static_cast<std::size_t>(P)] + offset[k];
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

// The floor of one evaluation of the full table of 8 dichotomous items on 51
// latent levels: its products (766 a latent level: 254 prefixes, 256 with
// the last item, 256 with the number of cases) at the processor's peak,
// kept in registers, four to a 256-bit register where the processor has
// them; and its logarithms (one per observed cell, 171 in the benchmark's
// table) as independent calls of the library.
constexpr int kFloorProducts = 766 * 51;
constexpr int kFloorLogarithms = 171;

using Four = double __attribute__((vector_size(32)));
using Two = double __attribute__((vector_size(16)));

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
// n products in kAccumulators independent registers of type V.
template <typename V, int kAccumulators>
[[gnu::always_inline]] inline double products_at_peak(int n) {
  constexpr int width = sizeof(V) / sizeof(double);
  V a[kAccumulators];
  for (int k = 0; k < kAccumulators; ++k) a[k] = V{} + (1.0 + 1e-9 * k);
  const V m = V{} + 0.9999999;
  for (int i = 0; i < n; i += width * kAccumulators) {
    for (int k = 0; k < kAccumulators; ++k) a[k] = a[k] * m;
  }
  double s = 0.0;
  for (int k = 0; k < kAccumulators; ++k) {
    for (int l = 0; l < width; ++l) s = s + a[k][l];
  }
  return s;
}
#pragma GCC diagnostic pop

[[gnu::target("avx2,no-fma")]] double wide_products(int n) { return products_at_peak<Four, 12>(n); }
double baseline_products(int n) { return products_at_peak<Two, 12>(n); }

void BM_Floor(benchmark::State& state) {
  const bool wide = wide_kernels_chosen();
  double x[kFloorLogarithms];
  for (int i = 0; i < kFloorLogarithms; ++i) x[i] = 1.0 + 0.37 * i;
  for (auto _ : state) {
    double s = wide ? wide_products(kFloorProducts) : baseline_products(kFloorProducts);
    for (int i = 0; i < kFloorLogarithms; ++i) s = s + std::log(x[i]);
    benchmark::DoNotOptimize(s);
    benchmark::ClobberMemory();
  }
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
  for (const auto& d : kDesigns) {
    for (bool fast : {false, true}) {
      const std::string kind = fast ? "fast" : "plain";
      benchmark::RegisterBenchmark(("new-points/" + kind + "/" + d.name).c_str(),
                                   BM_EvaluationNewPoints, d, fast)
          ->Unit(benchmark::kMicrosecond)
          ->ComputeStatistics("min", smallest);
    }
  }
  // The progress line's share of an evaluation, on the largest design.
  benchmark::RegisterBenchmark(("evaluation/fast+console/" + std::string(kDesigns[0].name)).c_str(),
                               BM_Evaluation, kDesigns[0], true, true)
      ->Unit(benchmark::kMicrosecond)
      ->ComputeStatistics("min", smallest);
  // What the arithmetic of the largest design's evaluation needs at least.
  benchmark::RegisterBenchmark(("floor/" + std::string(kDesigns[0].name)).c_str(), BM_Floor)
      ->Unit(benchmark::kMicrosecond)
      ->ComputeStatistics("min", smallest);
  // One fit, as the program makes it, and one evaluation of each design
  // of the scaling table.
  for (const auto& d : kScaling) {
    benchmark::RegisterBenchmark(("scaling/fit/" + std::string(d.name)).c_str(), BM_Fit, d, true)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->ComputeStatistics("min", smallest);
    benchmark::RegisterBenchmark(("scaling/evaluation/" + std::string(d.name)).c_str(),
                                 BM_Evaluation, d, true, false)
        ->Unit(benchmark::kMicrosecond)
        ->ComputeStatistics("min", smallest);
  }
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
  // --baseline-kernels: the kernels of the x86-64 baseline even where the
  // processor has 256-bit registers, to compare the two.
  for (int k = 1; k < argc; ++k) {
    if (std::string(argv[k]) == "--baseline-kernels") rps::use_kernels(rps::Kernels::Baseline);
  }
  rps::register_all();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
