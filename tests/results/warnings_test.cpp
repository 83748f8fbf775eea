// Warnings after the run: an estimate on a bound of a free parameter, named
// by its number, its meaning and the bound; a model without degrees of
// freedom; a table with too many sparse cells. One line each on standard
// error, and nothing else of the run changes.
#include "results/warnings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/bootstrap.h"
#include "analysis/fit_details.h"
#include "analysis/grid_check.h"
#include "analysis/run_summary.h"
#include "analysis/trust.h"
#include "model/parameter_layout.h"
#include "run/run_end.h"
#include "tests/support/test_support.h"

namespace rps {
namespace {

using test::read_file;
using test::run_rpse;
using test::TempDir;

namespace fs = std::filesystem;

// A fitted state of `nitems` items with `mc` levels (or a varying panel),
// with the set-up's bounds, every estimate well inside them, df > 0 and no
// sparse cell; the cases below change one thing each.
RunState fitted(int nitems, int mc, int ieme, int ivary) {
  RunState rs;
  rs.NITEMS = nitems;
  rs.MC = mc;
  rs.IEME = ieme;
  rs.IVARY = ivary;
  rs.NSLOPE = (ieme == 1 || ivary == 1) ? 1 : nitems;
  rs.NTHR = ivary == 1 ? 1 : nitems;
  rs.NV = 4 + rs.NSLOPE + rs.NTHR * (mc - 1);
  rs.NCELL = 1;
  for (int I = 1; I <= nitems; ++I) rs.NCELL *= mc;
  if (ivary == 1) rs.NCELL = nitems + 1;
  // Some parameters held, as small designs need, to leave a degree of freedom.
  rs.NPAR = std::min(rs.NV, rs.NCELL - 2);
  rs.NPAT = rs.NCELL;
  for (int N = 1; N <= rs.NPAT; ++N) {
    rs.OBSF(N) = 10.0;
    rs.EXPF(N) = 10.0;
  }
  rs.NCASES = 10.0 * rs.NPAT;
  const auto bounds = [&rs](int P, double lo, double hi, double x) {
    rs.XLOWER(P) = lo;
    rs.XUPPER(P) = hi;
    rs.X(P) = x;
  };
  rs.X(1) = 1.0;  // the mean distance is unbounded
  bounds(2, 0.5, 5.0, 1.0);
  bounds(3, 0.5, 5.0, 1.0);
  bounds(4, static_cast<double>(0.001f), static_cast<double>(0.999f), 0.4);
  for (int P = 5; P <= 4 + rs.NSLOPE; ++P) bounds(P, static_cast<double>(0.01f), 10.0, 1.5);
  for (int P = 5 + rs.NSLOPE; P <= rs.NV; ++P) bounds(P, -10.0, 10.0, 0.1 * P);
  return rs;
}

std::string warnings_of(const RunState& rs) {
  RunSummary summary;
  summary.fitted = &rs;
  summary.status = 0;
  summary.flag = 1;
  std::ostringstream err;
  write_warnings(summary, err);
  return err.str();
}

TEST(Warnings, EstimatesOnBoundsNamedByMeaning) {
  struct Case {
    const char* name;
    int nitems, mc, ieme, ivary;
    int P;                 // parameter put on a bound
    bool upper;            // which one
    bool held;             // held parameters are where the user put them: no warning
    const char* expected;  // the whole standard error
  };
  const Case cases[] = {
      {"sd 1 low", 2, 4, 0, 0, 2, false, false,
       "rpse: warning: parameter 2 (standard deviation of latent distribution 1) ends on its "
       "lower bound 0.5\r\n"},
      {"sd 2 high", 2, 4, 0, 0, 3, true, false,
       "rpse: warning: parameter 3 (standard deviation of latent distribution 2) ends on its "
       "upper bound 5\r\n"},
      // A prevalence on its bound leaves the other class almost empty.
      {"prevalence low", 3, 2, 0, 0, 4, false, false,
       "rpse: warning: parameter 4 (prevalence of latent distribution 2) ends on its lower "
       "bound 0.001\r\n"
       "rpse: warning: latent distribution 2 holds 0.10% of the cases (0.08 expected cases): a "
       "degenerate solution, in effect a model of one distribution\r\n"},
      {"prevalence high", 3, 2, 0, 0, 4, true, false,
       "rpse: warning: parameter 4 (prevalence of latent distribution 2) ends on its upper "
       "bound 0.999\r\n"
       "rpse: warning: latent distribution 1 holds 0.10% of the cases (0.08 expected cases): a "
       "degenerate solution, in effect a model of one distribution\r\n"},
      {"slope of item 3", 4, 2, 0, 0, 7, true, false,
       "rpse: warning: parameter 7 (slope of item 3) ends on its upper bound 10\r\n"},
      {"slope low", 4, 2, 0, 0, 5, false, false,
       "rpse: warning: parameter 5 (slope of item 1) ends on its lower bound 0.01\r\n"},
      {"shared slope", 4, 3, 1, 0, 5, true, false,
       "rpse: warning: parameter 5 (slope shared by all items) ends on its upper bound 10\r\n"},
      {"panel slope", 6, 2, 0, 1, 5, false, false,
       "rpse: warning: parameter 5 (slope shared by the raters) ends on its lower bound "
       "0.01\r\n"},
      // 2 items, 4 levels: thresholds 7..9 of item 1, 10..12 of item 2.
      {"threshold", 2, 4, 0, 0, 11, false, false,
       "rpse: warning: parameter 11 (threshold of item 2 for level 3) ends on its lower bound "
       "-10\r\n"},
      {"EME threshold", 4, 3, 1, 0, 8, true, false,
       "rpse: warning: parameter 8 (threshold of item 2 for level 2) ends on its upper bound "
       "10\r\n"},
      {"panel threshold", 6, 2, 0, 1, 6, true, false,
       "rpse: warning: parameter 6 (threshold shared by the raters for level 2) ends on its "
       "upper bound 10\r\n"},
      {"held on a bound", 2, 4, 0, 0, 2, false, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunState rs = fitted(c.nitems, c.mc, c.ieme, c.ivary);
    rs.X(c.P) = c.upper ? rs.XUPPER(c.P) : rs.XLOWER(c.P);
    if (c.held) {
      rs.IFIXED(c.P) = 1;
      rs.NPAR -= 1;
    }
    EXPECT_EQ(warnings_of(rs), c.expected);
  }
}

// Where an estimate ends "on" a bound: within a millionth of the width of
// its interval (the search stops short of a bound by a few of its smallest
// steps), and a held value beyond a bound is not on it.
TEST(Warnings, HowCloseIsOnABound) {
  struct Case {
    double x;  // value of parameter 3, bounds [0.5, 5]
    bool held;
    bool warned;
  };
  const Case cases[] = {
      {0.5, false, true},        {0.5 + 4.4e-6, false, true}, {0.5 + 4.6e-6, false, false},
      {5.0 - 1e-7, false, true}, {1.0, false, false},         {0.2, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.x);
    RunState rs = fitted(2, 2, 0, 0);
    rs.X(3) = c.x;
    rs.IFIXED(3) = c.held ? 1 : 0;
    EXPECT_EQ(!warnings_of(rs).empty(), c.warned);
  }
  // The mean distance has no bounds, however large it gets.
  RunState rs = fitted(2, 2, 0, 0);
  rs.X(1) = 1e60;
  EXPECT_EQ(warnings_of(rs), "");
}

TEST(Warnings, DegreesOfFreedomAndSparseCells) {
  struct Case {
    const char* name;
    int npar;    // estimated parameters of 2 items at 4 levels (16 cells)
    int sparse;  // cells with expected frequency below 1
    const char* expected;
  };
  const Case cases[] = {
      {"df 4, none sparse", 11, 0, ""},
      {"df 0", 15, 0,
       "rpse: warning: the model has 0 degrees of freedom (16 cells, 15 estimated parameters); "
       "its fit cannot be tested\r\n"},
      {"df -2", 17, 0,
       "rpse: warning: the model has -2 degrees of freedom (16 cells, 17 estimated parameters); "
       "its fit cannot be tested\r\n"},
      // 3 of 16 is less than a fifth, 4 of 16 more.
      {"3 sparse", 11, 3, ""},
      {"4 sparse", 11, 4,
       "rpse: warning: 4 of 16 cells have an expected frequency below 1; the chi-square "
       "statistics and their p-values are unreliable\r\n"},
      {"both", 15, 16,
       "rpse: warning: the model has 0 degrees of freedom (16 cells, 15 estimated parameters); "
       "its fit cannot be tested\r\n"
       "rpse: warning: 16 of 16 cells have an expected frequency below 1; the chi-square "
       "statistics and their p-values are unreliable\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunState rs = fitted(2, 4, 0, 0);
    rs.NPAR = c.npar;
    for (int N = 1; N <= c.sparse; ++N) rs.EXPF(N) = 0.999;
    EXPECT_EQ(warnings_of(rs), c.expected);
  }
  // Exactly a fifth is not more than a fifth: 2 of the 10 listed cells of
  // an indexed table.
  RunState rs = fitted(2, 4, 0, 0);
  rs.NPAT = 10;
  rs.EXPF(1) = rs.EXPF(2) = 0.5;
  EXPECT_EQ(warnings_of(rs), "");
  rs.EXPF(3) = 0.5;
  EXPECT_NE(warnings_of(rs), "");
}

// The warnings about the search and the solution, each on a fixture that
// triggers it and on its near miss.
TEST(Warnings, SearchAndSolution) {
  const auto outcome = [](int number, bool converged, double g2) {
    StartOutcome o;
    o.number = number;
    o.converged = converged;
    o.g2 = g2;
    return o;
  };
  struct Case {
    const char* name;
    std::function<void(RunState&, RunSummary&, std::vector<StartOutcome>&)> set;
    const char* says;  // in the warnings; empty: no warning at all
  };
  const Case cases[] = {
      {"plain run stopped at the limit",
       [](RunState& rs, RunSummary& s, std::vector<StartOutcome>&) {
         rs.MAXFN = 500;
         s.flag = 0;
       },
       "the search stopped at the evaluation limit of 500 before it converged: the estimates "
       "are not an optimum; continue from START.RPS with IPREV = 1 in line 3 of INPUT.RPS, or "
       "allow more evaluations with --max-evaluations 1000"},
      {"no start converged",
       [&](RunState& rs, RunSummary& s, std::vector<StartOutcome>& st) {
         rs.MAXFN = 40;
         s.flag = 0;
         st = {outcome(1, false, 9.0), outcome(2, false, 8.0)};
       },
       "no search converged within the evaluation limit of 40: the best G2 is a point of an "
       "unfinished search, not an optimum; let the searches run longer with --max-evaluations "
       "80"},
      {"some continued searches stopped beside a converged best",
       [&](RunState& rs, RunSummary& s, std::vector<StartOutcome>& st) {
         rs.MAXFN = 48400;
         st = {outcome(1, true, 5.0), outcome(2, false, 4.0), outcome(3, true, 5.0),
               outcome(4, true, 5.0), outcome(5, false, 7.0)};
         s.best = 0;
       },
       "2 of 5 continued searches stopped at the evaluation limit of 48400 before they "
       "converged; one of them may reach a better optimum: let them finish with "
       "--max-evaluations 96800"},
      {"best fit reached by 2 of 5 converged starts",
       [&](RunState&, RunSummary& s, std::vector<StartOutcome>& st) {
         st = {outcome(1, true, 5.0), outcome(2, true, 5.00001), outcome(3, true, 6.0),
               outcome(4, true, 6.0), outcome(5, true, 6.0),     outcome(6, false, 1.0)};
         s.best = 0;
       },
       "the best fit (G2 5.0000) was reached by only 2 of 5 converged searches; a better one may "
       "exist: try more starts"},
      {"best fit reached by 3 converged starts",
       [&](RunState&, RunSummary& s, std::vector<StartOutcome>& st) {
         st = {outcome(1, true, 5.0), outcome(2, true, 5.0), outcome(3, true, 5.0)};
         s.best = 1;
       },
       ""},
      {"a class of less than one case",
       [](RunState& rs, RunSummary&, std::vector<StartOutcome>&) {
         rs.NCASES = 40.0;
         rs.X(4) = 0.02;
       },
       "latent distribution 2 holds 2.0% of the cases (0.80 expected cases): a degenerate "
       "solution, in effect a model of one distribution"},
      {"a class of less than 1% of many cases",
       [](RunState& rs, RunSummary&, std::vector<StartOutcome>&) {
         rs.NCASES = 5000.0;
         rs.X(4) = 0.995;
       },
       "latent distribution 1 holds 0.50% of the cases (25.00 expected cases): a degenerate"},
      {"a small class of enough cases",
       [](RunState& rs, RunSummary&, std::vector<StartOutcome>&) {
         rs.NCASES = 5000.0;
         rs.X(4) = 0.02;
       },
       ""},
      {"distribution 2 lower, with accuracy indices",
       [](RunState& rs, RunSummary&, std::vector<StartOutcome>&) {
         rs.IACCUR = 1;
         rs.X(1) = -1.25;
       },
       "distribution 2 has the lower latent mean (-1.25 against 1.25), so the accuracy indices, "
       "which take distribution 2 as the class with the condition, describe the other class; to "
       "exchange the classes, start from the mean distance negated, the two standard deviations "
       "exchanged and one minus the prevalence"},
      {"bootstrap of an unfinished fit",
       [](RunState& rs, RunSummary& s, std::vector<StartOutcome>&) {
         static BootstrapResult b;
         b.replicates = 10;
         b.converged = 10;
         rs.MAXFN = 500;
         s.flag = 0;
         s.bootstrap = &b;
       },
       "the search stopped at the evaluation limit of 500"},
      {"bootstrap with 2 of 10 replicates unfinished",
       [](RunState&, RunSummary& s, std::vector<StartOutcome>&) {
         static BootstrapResult b;
         b.replicates = 10;
         b.converged = 8;
         b.not_converged = 1;
         b.failed = 1;
         b.limit = 10000;
         s.bootstrap = &b;
       },
       "2 of 10 bootstrap replicates did not converge (more than 10%); the standard errors and "
       "intervals rest on the others only and may be too narrow; allow more evaluations with "
       "--max-evaluations 20000"},
      {"bootstrap with 1 of 10 replicates unfinished",
       [](RunState&, RunSummary& s, std::vector<StartOutcome>&) {
         static BootstrapResult b;
         b.replicates = 10;
         b.converged = 9;
         b.not_converged = 1;
         s.bootstrap = &b;
       },
       ""},
      {"distribution 2 lower, no accuracy indices",
       [](RunState& rs, RunSummary&, std::vector<StartOutcome>&) { rs.X(1) = -1.25; }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunState rs = fitted(2, 4, 0, 0);
    RunSummary summary;
    summary.fitted = &rs;
    summary.status = 0;
    summary.flag = 1;
    std::vector<StartOutcome> starts;
    c.set(rs, summary, starts);
    if (!starts.empty()) summary.starts = &starts;
    const std::vector<std::string> w = run_warnings(summary);
    if (std::string(c.says).empty()) {
      EXPECT_TRUE(w.empty()) << (w.empty() ? "" : w[0]);
    } else {
      ASSERT_GE(w.size(), 1u);
      EXPECT_EQ(w[0].rfind(c.says, 0), 0u) << w[0];
    }
  }
}

// The check of the latent grid: a G2 that moves on the finer grid, and a
// class with mass on an end point, each with what to do: a finer grid
// below 51 levels, else that the estimates depend on the grid. The
// one-class fit's check is named as such; a check that did not warn says
// nothing.
TEST(Warnings, LatentGrid) {
  struct Case {
    const char* name;
    int levels;
    double difference;
    double end_mass;  // of distribution 2 on the point +10
    bool one_class;
    std::vector<std::string> says;  // the start of each grid warning, in order
  };
  const std::string coarse_remedy = "; set NLEV (line 5 of INPUT.RPS) to 51 and fit again";
  const Case cases[] = {
      {"adequate", 51, 0.05, 0.001, false, {}},
      {"coarse",
       21,
       9.4681,
       0.0,
       false,
       {"the latent grid of 21 levels (spacing 1) integrates the fit poorly: at the estimates G2 "
        "is 6.3394 on it and 15.8075 on a grid of 41 levels (difference 9.4681), and latent "
        "distribution 2 has 1 grid point within one standard deviation of its mean" +
        coarse_remedy}},
      {"finest grid, G2 moves",
       51,
       -0.5,
       0.0,
       false,
       {"the latent grid of 51 levels (spacing 0.4) integrates the fit poorly"}},
      {"end point",
       31,
       0.0,
       0.02,
       false,
       {"latent distribution 2 puts 2.0% of its mass on the end point +10 of the latent grid of "
        "31 levels (spacing 0.666667): the grid's range [-10, 10] cuts it off there" +
        coarse_remedy}},
      {"end point of the finest grid",
       51,
       0.0,
       0.018,
       false,
       {"latent distribution 2 puts 1.8% of its mass on the end point +10 of the latent grid of "
        "51 levels (spacing 0.4): the grid's range [-10, 10] cuts it off there; 51 levels is the "
        "finest grid the program fits on and its range is fixed"}},
      {"one class",
       21,
       -0.6241,
       0.0,
       true,
       {"the one-class fit: the latent grid of 21 levels (spacing 1) integrates the fit poorly"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunState rs = fitted(2, 2, 0, 0);
    GridCheck g;
    g.levels = c.levels;
    g.spacing = 20.0 / (c.levels - 1);
    g.g2 = 6.3394;
    g.fine_levels = 2 * c.levels - 1;
    g.fine_g2 = g.g2 + c.difference;
    g.difference = c.difference;
    g.classes[0].points_within_sd = 3;
    g.classes[1].points_within_sd = 1;
    g.classes[1].upper_end_mass = g.classes[1].end_mass = c.end_mass;
    g.g2_warning = std::fabs(c.difference) > kGridG2Tolerance;
    g.end_warning = c.end_mass > kGridEndMassTolerance;
    g.warned = g.g2_warning || g.end_warning;
    RunSummary summary;
    summary.fitted = &rs;
    summary.status = 0;
    summary.flag = 1;
    FitDetails details;
    if (c.one_class) {
      details.one_class.emplace();
      details.one_class->fitted = true;
      details.one_class->grid_check = g;
      summary.details = &details;
    } else {
      summary.grid_check = &g;
    }
    std::vector<std::string> grid;
    for (const std::string& w : run_warnings(summary)) {
      if (w.find("grid") != std::string::npos) grid.push_back(w);
    }
    ASSERT_EQ(grid.size(), c.says.size());
    for (std::size_t k = 0; k < grid.size(); ++k) {
      EXPECT_EQ(grid[k].rfind(c.says[k], 0), 0u) << grid[k];
      const bool finest = c.levels == 51;
      EXPECT_EQ(
          grid[k].find("51 levels is the finest grid the program fits on") != std::string::npos,
          finest)
          << grid[k];
      EXPECT_EQ(grid[k].ends_with(coarse_remedy), !finest) << grid[k];
    }
  }
}

// The two neurologists' plain run (51 latent levels) ends with the first
// slope on its upper bound: one warning on standard error, after the console
// lines on standard output, which stay as they were; no warning on the
// neurosis panel.
// The standard errors that understate the uncertainty: one line with every
// condition that holds, joined by "; ", and the advice; none when none holds.
TEST(Warnings, StandardErrorsThatUnderstateTheUncertainty) {
  const RunState rs = fitted(3, 2, 0, 0);
  RunSummary summary;
  summary.fitted = &rs;
  summary.status = 0;
  summary.flag = 1;
  TrustInputs in;
  in.prevalence = 0.4;
  TrustVerdict verdict = judge_trust(in);
  summary.trust = &verdict;
  std::ostringstream quiet;
  write_warnings(summary, quiet);
  EXPECT_EQ(quiet.str(), "");

  in.searched = true;
  in.g2 = 4.0;
  in.optima = {5.5};
  in.prevalence = 0.985;
  verdict = judge_trust(in);
  std::ostringstream err;
  write_warnings(summary, err);
  EXPECT_EQ(err.str(),
            "rpse: warning: the standard errors from the information understate the "
            "uncertainty: the search found 1 other optimum within 3 of the fit's G2 4.0000: G2 "
            "5.5000 (1.5000 above); distribution 1 has a prevalence of 0.0150 (below 0.02); " +
                trust_remedy() + "\r\n");
}

// Estimates whose correlation from the information is beyond ±0.95: one
// line names the pairs, the strongest first, by the parameters' names; none
// at 0.95 itself, none when the matrix is not defined; beyond six pairs the
// rest are counted.
TEST(Warnings, StronglyCorrelatedEstimates) {
  const RunState rs = fitted(3, 2, 0, 0);
  RunSummary summary;
  summary.fitted = &rs;
  summary.status = 0;
  summary.flag = 1;
  FitDetails details;
  InformationResult& info = details.information;
  const auto correlated = [&](const std::vector<int>& positions,
                              const std::vector<std::vector<double>>& r) {
    info.defined = true;
    info.positions = positions;
    info.covariance.clear();
    const std::size_t n = positions.size();
    for (std::size_t p = 0; p < n; ++p) {
      for (std::size_t q = 0; q < n; ++q)
        info.covariance.push_back(r[p][q] * (1.0 + 0.5 * static_cast<double>(p)) *
                                  (1.0 + 0.5 * static_cast<double>(q)));
    }
    std::vector<std::string> strong;
    for (const std::string& w : run_warnings(summary)) {
      if (w.find("correlated") != std::string::npos) strong.push_back(w);
    }
    return strong;
  };
  summary.details = &details;
  // Correlations -0.96 (1,4), 0.95 (1,5: not beyond), 0.98 (4,5).
  auto strong = correlated({1, 4, 5}, {{1, -0.96, 0.95}, {-0.96, 1, 0.98}, {0.95, 0.98, 1}});
  ASSERT_EQ(strong.size(), 1u);
  const std::string head =
      " of estimates correlated beyond 0.95 in absolute value (from the information), a sign "
      "that the model is close to unidentified there: ";
  EXPECT_EQ(strong[0], "2 pairs" + head + parameter_name(rs, 4) + " and " + parameter_name(rs, 5) +
                           " 0.980, " + parameter_name(rs, 1) + " and " + parameter_name(rs, 4) +
                           " -0.960");
  // Eight parameters all correlated 0.99: 28 pairs, six named.
  std::vector<std::vector<double>> all(8, std::vector<double>(8, 0.99));
  for (int k = 0; k < 8; ++k) all[k][k] = 1.0;
  strong = correlated({1, 4, 5, 6, 7, 8, 9, 10}, all);
  ASSERT_EQ(strong.size(), 1u);
  EXPECT_EQ(strong[0].rfind("28 pairs" + head, 0), 0u) << strong[0];
  EXPECT_TRUE(strong[0].ends_with(
      " and 22 more (the covariance matrix of the JSON and the CSV has them all)"))
      << strong[0];
  info.defined = false;
  info.problem = "not positive definite";
  for (const std::string& w : run_warnings(summary))
    EXPECT_EQ(w.find("correlated"), std::string::npos) << w;
}

TEST(Warnings, AfterARealRun) {
  for (const auto& [example, expected] :
       {std::pair<const char*, const char*>{
            "neurologists",
            "rpse: warning: parameter 5 (slope of item 1) ends on its upper bound 10\r\n"},
        std::pair<const char*, const char*>{"neurosis", ""}}) {
    SCOPED_TRACE(example);
    TempDir dir;
    for (const char* f : {"INPUT.RPS", "DATA.RPS"}) {
      fs::copy_file(test::source_path(std::string("examples/") + example + "/" + f), dir / f);
    }
    const auto r = run_rpse(dir.path());
    EXPECT_EQ(r.status, kExitConverged);
    EXPECT_EQ(r.err, expected);
    EXPECT_EQ(r.out.find("rpse:"), std::string::npos);
    EXPECT_EQ(r.out.substr(r.out.size() - 2), "\r\n");
  }
}

}  // namespace
}  // namespace rps
