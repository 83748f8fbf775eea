#include "report/fit.h"

#include <cmath>

#include "report/report_line.h"
#include "run/fields.h"
#include "run/ipow.h"

namespace rps {

namespace {

// Observed frequencies at or below this do not enter the log-likelihood: the
// single-precision literal 1.0e-6 carried in double (9.999999974752427e-7),
// the same cut-off as the likelihood-ratio chi-square.
constexpr double kMinObserved = static_cast<double>(1.0e-6f);

constexpr const char* kConverged = "   Convergence achieved";
constexpr const char* kNotConverged = "   Convergence not reached";

}  // namespace

// With O(i), E(i) the observed and expected frequency of listed pattern i and
// N the number of cases:
//   LL  = sum over O(i) > 1e-6 of O(i) ln(E(i) / N)
//   X2  = sum of (O(i) - E(i))^2 / E(i)  +  (N - SE),   SE = sum of E(i)
//   AIC = -2 LL + 2 NPAR,   SBC = -2 LL + NPAR ln N,   DF = NCELL - NPAR - 1.
// A table may list only some of the NCELL patterns; each unlisted pattern is
// observed zero times, so its Pearson term is just its expected frequency,
// and together they add N - SE.
// None of this is guarded: a zero expected frequency makes a Pearson term
// (or a logarithm) infinite or NaN, and a non-positive N makes the logarithms
// undefined. Such values reach the fields as they are and print as asterisks.
FitStatistics fit_statistics(const RunState& rs) {
  FitStatistics f;
  for (int i = 1; i <= rs.NPAT; ++i) {
    if (rs.OBSF(i) > kMinObserved) {
      f.LL = f.LL + rs.OBSF(i) * std::log(rs.EXPF(i) / rs.NCASES);
    }
  }
  for (int i = 1; i <= rs.NPAT; ++i) {
    const double D = rs.OBSF(i) - rs.EXPF(i);
    f.X2 = f.X2 + IPOW(D, 2) / rs.EXPF(i);
    f.SE = f.SE + rs.EXPF(i);
  }
  f.X2 = f.X2 + (rs.NCASES - f.SE);
  f.AIC = -2.0 * f.LL + 2.0 * static_cast<double>(rs.NPAR);
  f.SBC = -2.0 * f.LL + static_cast<double>(rs.NPAR) * std::log(rs.NCASES);
  f.DF = rs.NCELL - rs.NPAR - 1;
  return f;
}

void write_fit(const RunState& rs, int flag) {
  const FitStatistics f = fit_statistics(rs);
  report_line(rs, "");
  report_line(rs, "");
  report_line(rs, "2. FIT STATISTICS");
  report_line(rs, "");
  // G2 is printed as the last likelihood evaluation left it, not recomputed.
  report_line(
      rs, "   Likelihood ratio chi-square:      " + fmt_fix(rs.GSQ, 9, 2) + fmt_fix(rs.GSQ, 20, 6));
  report_line(rs,
              "   Pearson chi-square:               " + fmt_fix(f.X2, 9, 2) + fmt_fix(f.X2, 20, 6));
  report_line(rs, "   Number of estimated parameters:   " + fmt_int(rs.NPAR, 6));
  report_line(rs, "   Degrees of freedom:               " + fmt_int(f.DF, 6));
  report_line(rs, "");
  // The ratio only has a meaning with at least one degree of freedom.
  if (f.DF > 0) {
    report_line(rs, "   Pearson chi-square / df:          " +
                        fmt_fix(f.X2 / static_cast<double>(f.DF), 9, 2));
  }
  report_line(rs,
              "   Log-likelihood:                   " + fmt_fix(f.LL, 7, 0) + fmt_fix(f.LL, 22, 6));
  report_line(
      rs, "   AIC:                              " + fmt_fix(f.AIC, 7, 0) + fmt_fix(f.AIC, 22, 6));
  report_line(
      rs, "   Schwarz index:                    " + fmt_fix(f.SBC, 7, 0) + fmt_fix(f.SBC, 22, 6));
  report_line(rs, "");
  report_line(rs, "   STEPIT iterations:                " + fmt_int(rs.NITER, 6));
  if (flag == 1) report_line(rs, kConverged);
  if (flag == 0) report_line(rs, kNotConverged);
}

}  // namespace rps
