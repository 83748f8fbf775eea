// Warnings after the run, on standard error only: an estimate that ends on
// a bound of its parameter, a model without degrees of freedom, and a table
// so sparse that the chi-square statistics are unreliable. Also the words
// that name each parameter, shared with the JSON results.
#include <cmath>
#include <string>
#include <vector>

#include "report/fit.h"
#include "run/driver_extras.h"
#include "run/fields.h"

namespace rps {

namespace {

// An estimate this close to a bound, relative to the width of the bound
// interval, ends on it. The search never evaluates a coordinate trial on or
// beyond a bound, so an estimate held back by a bound stops within a few of
// its smallest steps of it (each 0.01 / 2 000 000 of the start value),
// unless a vein move put it exactly there; an interior optimum this close
// to a bound is the same thing for every practical purpose.
constexpr double kBoundTolerance = 1e-6;

// A cell whose expected frequency is below this is sparse.
constexpr double kSparseExpected = 1.0;
// Sparse cells in more than one in this many cells make the chi-square
// statistics unreliable.
constexpr int kSparseShareDenominator = 5;

constexpr const char* kPrefix = "rpse: warning: ";

// A number as briefly as the warnings write it: at most 6 decimals,
// trailing zeros dropped (0.5, 0.001, 10).
std::string brief_number(double v) {
  std::string text = fmt_fix(v, 30, 6);
  text.erase(0, text.find_first_not_of(' '));
  if (text.find('.') != std::string::npos) {
    text.erase(text.find_last_not_of('0') + 1);
    if (!text.empty() && text.back() == '.') text.pop_back();
  }
  return text;
}

}  // namespace

// What parameter P means, in the layout of X: the mean distance, the two
// standard deviations, the prevalence, the slopes, then the thresholds item
// by item, level fastest.
std::string parameter_meaning(const RunState& rs, int P) {
  if (P == 1) return "half the distance between the latent means";
  if (P == 2 || P == 3) return "standard deviation of latent distribution " + std::to_string(P - 1);
  if (P == 4) return "prevalence of latent distribution 2";
  if (P <= 4 + rs.NSLOPE) {
    if (rs.IVARY == 1) return "slope shared by the raters";
    if (rs.NSLOPE == 1 && rs.NITEMS > 1) return "slope shared by all items";
    return "slope of item " + std::to_string(P - 4);
  }
  const int t = P - 5 - rs.NSLOPE;  // 0-based place among the thresholds
  const int item = t / (rs.MC - 1) + 1;
  const int level = t % (rs.MC - 1) + 2;
  if (rs.IVARY == 1) return "threshold shared by the raters for level " + std::to_string(level);
  return "threshold of item " + std::to_string(item) + " for level " + std::to_string(level);
}

// The bounds of parameter P as the set-up gave them. The mean distance has
// none; the minimizer replaces its empty interval by very wide bounds of its
// own, which are not bounds of the model.
bool parameter_bounded(const RunState&, int P) { return P != 1; }

// -1 when the estimate of P ends on its lower bound, +1 on its upper bound,
// 0 otherwise (also for the unbounded mean distance).
int bound_reached(const RunState& rs, int P) {
  if (!parameter_bounded(rs, P)) return 0;
  const double lower = rs.XLOWER(P), upper = rs.XUPPER(P);
  const double near = kBoundTolerance * (upper - lower);
  // A held value may lie beyond a bound; that is not on it.
  if (std::fabs(rs.X(P) - lower) <= near) return -1;
  if (std::fabs(upper - rs.X(P)) <= near) return 1;
  return 0;
}

// The warnings of the fitted run, each without its prefix and line end.
std::vector<std::string> run_warnings(const RunSummary& summary) {
  std::vector<std::string> out;
  if (summary.fitted == nullptr) return out;
  const RunState& rs = *summary.fitted;
  // An estimate on a bound: the optimum may lie beyond it, and the
  // likelihood is not flat there, so the fit is a boundary solution. Held
  // parameters are where the user put them and are not reported.
  for (int P = 1; P <= rs.NV; ++P) {
    if (rs.IFIXED(P) != 0) continue;
    const int side = bound_reached(rs, P);
    if (side == 0) continue;
    out.push_back("parameter " + std::to_string(P) + " (" + parameter_meaning(rs, P) +
                  ") ends on its " + (side < 0 ? "lower" : "upper") + " bound " +
                  brief_number(side < 0 ? rs.XLOWER(P) : rs.XUPPER(P)));
  }
  // No degrees of freedom: the model reproduces any table it can, and the
  // chi-square statistics test nothing.
  const FitStatistics f = fit_statistics(rs);
  if (f.DF <= 0) {
    out.push_back("the model has " + std::to_string(f.DF) + " degrees of freedom (" +
                  std::to_string(rs.NCELL) + " cells, " + std::to_string(rs.NPAR) +
                  " estimated parameters); its fit cannot be tested");
  }
  // Sparse cells: the chi-square distribution of G2 and X2 is a large-sample
  // approximation that fails when many expected frequencies are small. The
  // cells counted are the listed ones (for an indexed table, those it lists).
  int sparse = 0;
  for (int N = 1; N <= rs.NPAT; ++N) {
    if (rs.EXPF(N) < kSparseExpected) ++sparse;
  }
  if (sparse * kSparseShareDenominator > rs.NPAT) {
    out.push_back(std::to_string(sparse) + " of " + std::to_string(rs.NPAT) +
                  " cells have an expected frequency below 1; the chi-square statistics and "
                  "their p-values are unreliable");
  }
  return out;
}

void write_warnings(const RunSummary& summary, std::ostream& err) {
  for (const std::string& w : run_warnings(summary)) put_line(err, kPrefix + w);
  err.flush();
}

}  // namespace rps
