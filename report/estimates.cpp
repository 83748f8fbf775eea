#include "report/estimates.h"

#include <cmath>

#include "report/report_line.h"
#include "run/fields.h"
#include "run/ipow.h"

namespace rps {

namespace {

constexpr int kModelDistributions = 2;  // the model is a two-class mixture

// a. The two latent distributions, the distance between their means and the
// variance of the latent trait.
void write_distributions(RunState& rs, const LatentMoments& m) {
  report_line(rs, "   a. Latent distribution parameters   ");
  report_line(rs, "");
  report_line(rs, "      Distri-      Preva-               Standard  ");
  report_line(rs, "      bibution     lence       Mean     deviation ");
  report_line(rs, "      --------    -------    --------   --------- ");
  // Whatever the control file gave as the number of distributions (section 1
  // printed it), the model has two, and both are listed.
  rs.NDIST = kModelDistributions;
  for (int d = 1; d <= rs.NDIST; ++d) {
    report_line(rs, " " + fmt_int(d, 9) + blanks(2) + fmt_fix(rs.PREV(d), 12, 3) +
                        fmt_fix(rs.XMU(d), 12, 3) + fmt_fix(rs.XSD(d), 11, 3));
  }
  report_line(rs, "");
  report_line(rs, "      Difference between means:" + fmt_fix(2.0 * rs.HDIFF, 9, 3));
  report_line(rs, "      Latent trait variance:   " + fmt_fix(m.V, 9, 3));
}

// b. One row per slope. With slope a the error variance on the latent scale
// is E = 1/a^2, so an item's latent correlation with the trait of variance V
// is R = sqrt(V / (V + E)), and R2 = sqrt(1 / (1 + E)) is the correlation the
// same item would have with a trait of variance 1.
// A slope held at zero has no reciprocal: 1/a is infinite and prints as
// asterisks, while E is infinite too and R and R2 take their limit 0.
void write_slopes(const RunState& rs, const LatentMoments& m) {
  report_line(rs, "   b. Measurement error parameter(s) ");
  report_line(rs, "");
  report_line(rs, "                          Measure-   Latent ");
  report_line(rs, "      Item/     Slope     ment       corre- ");
  report_line(rs, std::string("      rater    (alpha)    error      lation ") + "     Rho2");
  report_line(rs, std::string("      -----    -------    -------    ------ ") +
                      "    ------                   ");
  for (int i = 1; i <= rs.NSLOPE; ++i) {
    const SlopeQuantities q = slope_quantities(rs, m, i);
    // Both kinds of row end the slope in column 21.
    const std::string label = rs.NSLOPE > 1 ? " " + fmt_int(i, 9) + fmt_fix(rs.SLOPE(i), 11, 3)
                                            : blanks(7) + "all " + fmt_fix(rs.SLOPE(i), 10, 3);
    report_line(rs, label + fmt_fix(q.error, 11, 3) + fmt_fix(q.R, 11, 3) + fmt_fix(q.R2, 11, 3));
  }
}

// c. One row per threshold, then, with more than two levels, the mean
// threshold of each item.
void write_thresholds(const RunState& rs) {
  report_line(rs, "   c. Threshold parameters     ");
  report_line(rs, "");
  report_line(rs, "      Item/      Rating                ");
  report_line(rs, std::string("      rater      level      Threshold  ") + "    Label");
  report_line(
      rs, std::string("      -----      ------      --------  ") + "    -------------------------");
  for (int i = 1; i <= rs.NTHR; ++i) {
    for (int k = 2; k <= rs.MC; ++k) {
      // The shared thresholds of a varying panel sit one column further left.
      const std::string label =
          rs.IVARY == 1 ? blanks(7) + "all" + fmt_int(k, 10) : " " + fmt_int(i, 9) + fmt_int(k, 11);
      report_line(rs, label + fmt_fix(rs.THRESH(i, k), 15, 3));
    }
  }
  // A varying panel always has two levels, so the mean rows only ever
  // follow a table with one threshold item per item.
  if (rs.MC > 2) {
    report_line(rs, "");
    for (int i = 1; i <= rs.NITEMS; ++i) {
      report_line(rs,
                  " " + fmt_int(i, 9) + blanks(8) + "mean" + fmt_fix(mean_threshold(rs, i), 14, 3));
    }
  }
}

}  // namespace

SlopeQuantities slope_quantities(const RunState& rs, const LatentMoments& m, int i) {
  const double V = m.V;
  const double E = 1.0 / IPOW(rs.SLOPE(i), 2);
  SlopeQuantities q;
  q.error = 1.0 / rs.SLOPE(i);
  q.R = std::sqrt(V / (V + E));
  q.R2 = std::sqrt(1.0 / (1.0 + E));
  return q;
}

double mean_threshold(const RunState& rs, int i) {
  // T(i), the mean of the item's MC - 1 thresholds, term by term.
  const double levels = static_cast<double>(rs.MC - 1);
  double T = 0.0;
  for (int k = 2; k <= rs.MC; ++k) T = T + rs.THRESH(i, k) / levels;
  return T;
}

// With prevalences P(d), means mu(d) and standard deviations s(d):
//   M = P(2) mu(2) + P(1) mu(1)
//   W = P(2) s(2)^2 + P(1) s(1)^2
//   B = P(2) (mu(2) - M)^2 + P(1) (mu(1) - M)^2
//   V = B + W  (the law of total variance).
LatentMoments latent_moments(const RunState& rs) {
  LatentMoments m;
  m.M = rs.PREV(2) * rs.XMU(2) + rs.PREV(1) * rs.XMU(1);
  m.W = rs.PREV(2) * IPOW(rs.XSD(2), 2) + rs.PREV(1) * IPOW(rs.XSD(1), 2);
  m.B = rs.PREV(2) * IPOW(rs.XMU(2) - m.M, 2) + rs.PREV(1) * IPOW(rs.XMU(1) - m.M, 2);
  m.V = m.B + m.W;
  return m;
}

void write_estimates(RunState& rs) {
  report_line(rs, "");
  report_line(rs, "");
  report_line(rs, "3. PARAMETER ESTIMATES");
  report_line(rs, "");
  const LatentMoments m = latent_moments(rs);
  write_distributions(rs, m);
  report_line(rs, "");
  report_line(rs, "");
  write_slopes(rs, m);
  report_line(rs, "");
  report_line(rs, "");
  write_thresholds(rs);
}

}  // namespace rps
