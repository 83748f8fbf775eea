// OBJFUN, the plain evaluation of the objective: every model quantity at X,
// the expected frequencies, then G^2. The fast evaluation in
// fast_likelihood.cpp takes the same steps and forms every value by the
// same operations in the same order.
//
// The steps of an evaluation, as the comments below number them:
//   1. Unpack X into the model quantities.
//   2. The density factors 1 / (sqrt(2 pi) sd) of the two distributions.
//   3. The unnormalised weights at the grid points, and their sums.
//   4. The weights rescaled so that those of distribution d sum to PREV(d).
//   5. The probability of each level or above, through the chosen ogive.
//   6. The category probabilities, differences of adjacent levels.
//   7. The expected frequencies of a full or indexed table.
//   8. The expected frequencies of a varying panel.
//   9. G^2, or the penalty where it is undefined.
//   10. The count and the console line; a model undefined at the start
//       values ends the run.
//   11. The evaluation limit ends the run.
#include "model/likelihood.h"

#include <cmath>

#include "model/evaluation_steps.h"
#include "model/ogive.h"
#include "model/parameter_layout.h"
#include "run/fields.h"
#include "run/ipow.h"
#include "run/run_end.h"

namespace rps {

// 1. X -> HDIFF, XSD, PREV(2), slopes, thresholds (level fastest).
void unpack(RunState& rs) {
  rs.HDIFF = rs.X(1);
  rs.XSD(1) = rs.X(2);
  rs.XSD(2) = rs.X(3);
  rs.PREV(2) = rs.X(4);
  for (int I = 1; I <= rs.NSLOPE; ++I) rs.SLOPE(I) = rs.X(slope_position(rs, I));
  for (int I = 1; I <= rs.NTHR; ++I) {
    for (int J = 2; J <= rs.MC; ++J) rs.THRESH(I, J) = rs.X(threshold_position(rs, I, J));
  }
  rs.XMU(1) = -rs.HDIFF;
  rs.XMU(2) = rs.HDIFF;
  rs.PREV(1) = 1.0 - rs.PREV(2);
}

// 2.-4. Joint weights of distribution d and grid point L: the normal density
// at THETA(L) times PREV(d) and DTHETA, cut off beyond 10 standard
// deviations, then rescaled so that the weights of d sum to PREV(d). The
// factors of step 3 cancel in step 4; they stay because they are part of the
// computation's history and its bits. A distribution whose mean lies more
// than 10 standard deviations from every grid point has S(d) = 0: the
// rescaling then divides by zero and its weights become NaN.
void latent_weights(RunState& rs) {
  // 2. Density factors 1 / (sqrt(2 pi) sd).
  double R[2];
  for (int d = 1; d <= 2; ++d) {
    R[d - 1] = 1.0 / (std::sqrt(2.0 * kPi) * rs.XSD(d));
  }
  // 3. Unnormalised weights and their sums.
  double S[2] = {0.0, 0.0};
  for (int L = 1; L <= rs.NLEV; ++L) {
    for (int d = 1; d <= 2; ++d) {
      const double z = (rs.THETA(L) - rs.XMU(d)) / rs.XSD(d);
      if (std::fabs(z) <= kWeightCutoff) {
        const double dens = std::exp(-(z * z * 0.5));
        rs.WGT(d, L) = ((rs.PREV(d) * R[d - 1]) * dens) * rs.DTHETA;
      } else {
        rs.WGT(d, L) = 0.0;
      }
      S[d - 1] = S[d - 1] + rs.WGT(d, L);
    }
  }
  // 4. Normalise: WGT(d, L) = (PREV(d) / S(d)) * WGT(d, L).
  for (int L = 1; L <= rs.NLEV; ++L) {
    for (int d = 1; d <= 2; ++d) {
      rs.WGT(d, L) = (rs.PREV(d) / S[d - 1]) * rs.WGT(d, L);
    }
  }
}

namespace {

// The slope of item I: under EME every item shares the one slope.
double item_slope(const RunState& rs, int I) { return rs.IEME == 1 ? rs.SLOPE(1) : rs.SLOPE(I); }

// 5. The probability of a response at the level of threshold b or above,
// at trait level theta, through the chosen ogive of slope a.
double level_or_above(const RunState& rs, double a, double b, double theta) {
  if (rs.IOGIVE == 1 || rs.IOGIVE == 2) {
    // The normal ogives take the distance in units of the measurement
    // error 1/a, formed first.
    const double err = 1.0 / a;
    const double y = (theta - b) / err;
    return rs.IOGIVE == 1 ? PHI1(y) : PHI2(y);
  }
  return logistic_ogive(a, b, theta);
}

// 5.-6. PROB(J, I, L) of item I: first the probability of level J or above
// through the chosen ogive, then the differences of adjacent cumulative
// values. Nothing keeps an item's thresholds ascending: crossed thresholds
// give negative category probabilities.
void item_probabilities(RunState& rs, int I) {
  const double a = item_slope(rs, I);
  for (int L = 1; L <= rs.NLEV; ++L) {
    const double theta = rs.THETA(L);
    for (int J = 2; J <= rs.MC; ++J) {
      rs.PROB(J, I, L) = level_or_above(rs, a, rs.THRESH(I, J), theta);
    }
  }
  for (int L = 1; L <= rs.NLEV; ++L) {
    rs.PROB(1, I, L) = 1.0 - rs.PROB(2, I, L);
    for (int J = 2; J <= rs.MC - 1; ++J) {
      rs.PROB(J, I, L) = rs.PROB(J, I, L) - rs.PROB(J + 1, I, L);
    }
  }
}

void category_probabilities(RunState& rs) {
  for (int I = 1; I <= rs.NTHR; ++I) item_probabilities(rs, I);
}

// 7. Full or indexed table: EXPF(N) = NCASES * sum over L of
// (WGT(1,L) + WGT(2,L)) * prod over I of PROB(IPAT(N,I), I, L).
void expected_table(RunState& rs) {
  for (int N = 1; N <= rs.NPAT; ++N) {
    rs.EXPF(N) = 0.0;
    for (int L = 1; L <= rs.NLEV; ++L) {
      double T = rs.WGT(1, L) + rs.WGT(2, L);
      for (int I = 1; I <= rs.NITEMS; ++I) {
        T = T * rs.PROB(rs.IPAT(N, I), I, L);
      }
      rs.EXPF(N) = T * rs.NCASES + rs.EXPF(N);
    }
  }
}

// 8. Varying panel: cell N holds the cases with k = N-1 positive ratings of
// NITEMS, all raters sharing item 1's probabilities, so its probability at L
// is C(NITEMS, k) p^k (1-p)^(NITEMS-k) with p = PROB(2, 1, L).
void expected_panel(RunState& rs) {
  for (int N = 1; N <= rs.NPAT; ++N) {
    const int k = N - 1;
    rs.EXPF(N) = 0.0;
    for (int L = 1; L <= rs.NLEV; ++L) {
      double T = rs.WGT(1, L) + rs.WGT(2, L);
      const double Q = k == 0 ? 1.0 : IPOW(rs.PROB(2, 1, L), k);
      const double R = k == rs.NITEMS ? 1.0 : IPOW(rs.PROB(1, 1, L), rs.NITEMS - k);
      T = (T * Q) * R;
      rs.EXPF(N) = (T * static_cast<double>(rs.NCOMB(N))) * rs.NCASES + rs.EXPF(N);
    }
  }
}

// 9. G^2 = sum over observed cells of 2 O ln(O / E), in pattern order. An
// expected frequency of zero gives +inf, a negative one NaN.
double chi_square(const RunState& rs) {
  double G = 0.0;
  for (int N = 1; N <= rs.NPAT; ++N) {
    if (rs.OBSF(N) >= kMinObserved) {
      G = G + (rs.OBSF(N) + rs.OBSF(N)) * std::log(rs.OBSF(N) / rs.EXPF(N));
    }
  }
  return G;
}

constexpr int kProgressWidth = 27;

void progress_into(char* line, int niter, double fval) {
  line[0] = ' ';
  int_into(line + 1, niter, 5);
  for (int i = 6; i < 11; ++i) line[i] = ' ';
  fix_into(line + 11, fval, 16, 8);
}

// Why the model is undefined at the quantities of the latest evaluation, in
// words (which distribution has no weight on the grid, which item's
// thresholds are not ascending, or which observed pattern has expected
// frequency 0).
std::string undefined_cause(const RunState& rs) {
  const std::string head = "the objective is undefined at the start values: ";
  // A distribution whose mean is more than 10 standard deviations from every
  // grid point has no weight to normalise.
  for (int d = 1; d <= 2; ++d) {
    bool weight = false;
    for (int L = 1; L <= rs.NLEV; ++L) {
      const double z = (rs.THETA(L) - rs.XMU(d)) / rs.XSD(d);
      if (std::fabs(z) <= kWeightCutoff) weight = true;
    }
    if (!weight) {
      return head + "latent distribution " + std::to_string(d) +
             " has no weight on the latent grid (its mean is more than 10 standard "
             "deviations from every grid point)";
    }
  }
  // Thresholds out of order give zero or negative category probabilities.
  for (int I = 1; I <= rs.NTHR; ++I) {
    for (int J = 2; J <= rs.MC - 1; ++J) {
      if (!(rs.THRESH(I, J) < rs.THRESH(I, J + 1))) {
        const int P = threshold_position(rs, I, J);
        return head + "the thresholds of item " + std::to_string(I) +
               " are not strictly ascending (parameters " + std::to_string(P) + " and " +
               std::to_string(P + 1) + ")";
      }
    }
  }
  // Otherwise an observed cell whose expected frequency is zero (a product
  // of probabilities below the smallest double) or not a number.
  for (int N = 1; N <= rs.NPAT; ++N) {
    if (rs.OBSF(N) >= kMinObserved && !(rs.EXPF(N) > 0.0 && std::isfinite(rs.EXPF(N)))) {
      std::string what = "observed pattern " + std::to_string(N);
      if (rs.IVARY == 1) {
        what += " (" + std::to_string(N - 1) +
                (N - 1 == 1 ? " positive rating)" : " positive ratings)");
      }
      if (rs.EXPF(N) == 0.0) return head + what + " has expected frequency 0";
      return head + what + " has no valid expected frequency";
    }
  }
  return head + "the likelihood-ratio chi-square is not a finite number";
}

}  // namespace

std::string progress_line(int niter, double fval) {
  char line[kProgressWidth];
  progress_into(line, niter, fval);
  return std::string(line, kProgressWidth);
}

double category_probability(const RunState& rs, int I, int J, double theta) {
  // The cumulative values of levels J and J + 1, each as step 5 forms it,
  // and their difference as step 6 forms it.
  const double a = item_slope(rs, I);
  if (J == 1) return 1.0 - level_or_above(rs, a, rs.THRESH(I, 2), theta);
  const double at_or_above = level_or_above(rs, a, rs.THRESH(I, J), theta);
  if (J == rs.MC) return at_or_above;
  return at_or_above - level_or_above(rs, a, rs.THRESH(I, J + 1), theta);
}

void OBJFUN(RunState& rs) {
  // The fast evaluation's memory no longer matches the model quantities.
  forget_fast_results(rs);
  // 1. Unpack the parameter vector.
  unpack(rs);
  // 2.-4. Joint weights of latent distribution and trait level.
  latent_weights(rs);
  // 5.-6. Category probabilities of every item at every grid point.
  category_probabilities(rs);
  // 7.-8. Expected frequencies.
  expected_frequencies(rs);
  finish_evaluation(rs);
}

void expected_frequencies(RunState& rs) {
  if (rs.IVARY == 1) {
    expected_panel(rs);
  } else {
    expected_table(rs);
  }
}

void finish_evaluation(RunState& rs) {
  // 9. Likelihood-ratio chi-square. Where it is not a number (see above,
  // and a weightless distribution makes every EXPF NaN) the penalty takes
  // its place, so the minimizer never compares against NaN or infinity.
  rs.GSQ = chi_square(rs);
  const bool undefined = !std::isfinite(rs.GSQ);
  if (undefined) rs.GSQ = kPenalty;
  rs.FVAL = rs.GSQ;
  // 10. Count and trace, without allocating.
  rs.NITER = rs.NITER + 1;
  if (rs.console != nullptr) {
    char line[kProgressWidth];
    progress_into(line, rs.NITER, rs.FVAL);
    put_line(*rs.console, std::string_view(line, kProgressWidth));
  }
  // An undefined objective at the start values would leave the search
  // nothing to compare with; the run stops with the cause.
  if (undefined && rs.NITER == 1) {
    throw RunEnd{EndKind::UndefinedStart, "", 0, undefined_cause(rs)};
  }
  // 11. Evaluation limit: the driver writes the report with flag 0.
  if (rs.NITER >= rs.MAXFN) throw RunEnd{EndKind::LimitReached, "", 0, ""};
}

}  // namespace rps
