#include "results/warnings.h"

#include <string>
#include <vector>

#include "model/parameter_layout.h"
#include "report/fit.h"
#include "run/fields.h"

namespace rps {

namespace {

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
