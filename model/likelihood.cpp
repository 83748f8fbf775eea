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
#include <string>
#include <utility>
#include <vector>

#include "model/evaluation_steps.h"
#include "model/ogive.h"
#include "model/parameter_layout.h"
#include "run/fields.h"
#include "run/input_notes.h"
#include "run/ipow.h"
#include "run/parameter_positions.h"
#include "run/run_end.h"

namespace rps {

// 1. X -> HDIFF, XSD, PREV(2), slopes, thresholds (level fastest).
void unpack(RunState& rs) {
  rs.HDIFF = rs.X(kMeanDistancePosition);
  rs.XSD(1) = rs.X(sd_position(1));
  rs.XSD(2) = rs.X(sd_position(2));
  rs.PREV(2) = rs.X(kPrevalencePosition);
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

// --- Why the objective is undefined at the start values -------------------
//
// G^2 = sum of 2 O ln(O / E) over the observed cells is undefined when an
// observed cell's E is 0, negative or not a number. By the steps above that
// happens when
//   - a parameter is not a finite number;
//   - the weights of a latent distribution cannot be normalised, because
//     their sum is 0: its prevalence is 0 (PREV(2) = X(4) of 0 or 1), its
//     standard deviation is 0 (z is infinite or 0/0 at every grid point),
//     or its mean lies more than 10 standard deviations from every grid
//     point (the mean distance is unbounded), and 0/0 makes every weight NaN;
//   - a category probability is negative: thresholds of an item out of
//     order (for a negative slope, in order), or a prevalence outside 0 to 1
//     that gives a distribution negative weight;
//   - a pattern has probability 0 at every grid point with weight: one of
//     its items gives its level no probability there (equal thresholds, or a
//     steep ogive that is 0 or 1 in the floating point wherever there is
//     weight, or a slope of 0, with which every level above the first has
//     the cumulative probability 0.5 and the middle levels none), or its
//     items together leave no such grid point;
//   - an ogive gives no number: a slope so large that slope times distance
//     is infinity times 0.
// The first of these that holds, in this order, is named.

// Position P for the user: its number, meaning and value, and the file and
// line it was read from, when the run read X from a file and X(P) still
// holds what was read there (or what the search made of it: a free start
// value outside its bounds is moved onto the nearer one).
std::string named(const RunState& rs, int P) {
  const double v = rs.X(P);
  std::string text = "parameter " + std::to_string(P) + " (" + parameter_meaning(rs, P);
  const std::string value = std::isnan(v) ? std::string("NaN") : number_text(v);
  if (rs.start_file != nullptr && rs.start_line(P) > 0) {
    const double read = rs.start_read(P);
    const std::string where =
        std::string(rs.start_file) + " line " + std::to_string(rs.start_line(P));
    if (read == v || (std::isnan(read) && std::isnan(v))) {
      text += ", " + where;
    } else if (v == rs.XLOWER(P) || v == rs.XUPPER(P)) {
      text += ", read as " + number_text(read) + " from " + where + ", moved onto its bound";
    }
  }
  return text + ") = " + value;
}

// "a", "a and b", "a, b and c".
std::string listed(const std::vector<std::string>& parts) {
  std::string text;
  for (std::size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) text += k + 1 == parts.size() ? " and " : ", ";
    text += parts[k];
  }
  return text;
}

std::string named_list(const RunState& rs, const std::vector<int>& positions) {
  std::vector<std::string> parts;
  for (int P : positions) parts.push_back(named(rs, P));
  return listed(parts);
}

// The level of item I (1..NTHR) in observed cell N: the items of a full or
// indexed table; a varying panel's raters share item 1, whose level 2
// appears when a case has a positive rating and level 1 when it has fewer
// than NITEMS.
std::vector<std::pair<int, int>> items_of_pattern(const RunState& rs, int N) {
  std::vector<std::pair<int, int>> items;
  if (rs.IVARY == 1) {
    const int k = N - 1;
    if (k > 0) items.emplace_back(1, 2);
    if (k < rs.NITEMS) items.emplace_back(1, 1);
  } else {
    for (int I = 1; I <= rs.NITEMS; ++I) items.emplace_back(I, rs.IPAT(N, I));
  }
  return items;
}

std::string pattern_text(const RunState& rs, int N) {
  std::string text = "observed pattern " + std::to_string(N);
  if (rs.IVARY == 1) {
    return text + " (" + std::to_string(N - 1) +
           (N - 1 == 1 ? " positive rating)" : " positive ratings)");
  }
  text += " (level";
  text += rs.NITEMS > 1 ? "s " : " ";
  for (int I = 1; I <= rs.NITEMS; ++I) {
    if (I > 1) text += ", ";
    text += std::to_string(rs.IPAT(N, I));
  }
  if (rs.NITEMS == 1) return text + " of item 1)";
  return text + (rs.NITEMS == 2 ? " of items 1 and 2)"
                                : " of items 1 to " + std::to_string(rs.NITEMS) + ")");
}

// The slope and the thresholds that bound level J of item I.
std::vector<int> level_parameters(const RunState& rs, int I, int J) {
  std::vector<int> ps = {slope_position(rs, I)};
  if (J >= 2) ps.push_back(threshold_position(rs, I, J));
  if (J <= rs.MC - 1) ps.push_back(threshold_position(rs, I, J + 1));
  return ps;
}

// Why observed cell N has no positive expected frequency, from the weights
// and category probabilities as they stand.
std::string pattern_cause(const RunState& rs, int N) {
  const double E = rs.EXPF(N);
  const std::string head =
      pattern_text(rs, N) +
      (E < 0.0 ? " has a negative expected frequency"
               : (E == 0.0 ? " has expected frequency 0" : " has no valid expected frequency"));
  auto weighted = [&](int L) { return rs.WGT(1, L) + rs.WGT(2, L) != 0.0; };
  const auto items = items_of_pattern(rs, N);
  // A negative category probability: the thresholds around the level are
  // out of order for the item's slope (equal ones give 0 everywhere).
  for (const auto& [I, J] : items) {
    bool negative = false;
    for (int L = 1; L <= rs.NLEV; ++L)
      negative = negative || (weighted(L) && rs.PROB(J, I, L) < 0.0);
    if (!negative || J < 2 || J > rs.MC - 1) continue;
    const int P = threshold_position(rs, I, J);
    const double a = item_slope(rs, I);
    if (a < 0.0) {
      return head + ": with the negative slope of item " + std::to_string(I) +
             " its thresholds must descend, and those for levels " + std::to_string(J) + " and " +
             std::to_string(J + 1) + " ascend, which gives level " + std::to_string(J) +
             " a negative probability: " + named_list(rs, {slope_position(rs, I), P, P + 1});
    }
    return head + ": the thresholds of item " + std::to_string(I) + " for levels " +
           std::to_string(J) + " and " + std::to_string(J + 1) +
           " are out of order, which gives level " + std::to_string(J) +
           " a negative probability: " + named_list(rs, {P, P + 1});
  }
  // An ogive that gives no number: a slope so steep that the product of
  // slope and distance is infinity times 0 at a grid point.
  for (const auto& [I, J] : items) {
    for (int L = 1; L <= rs.NLEV; ++L) {
      if (weighted(L) && std::isnan(rs.PROB(J, I, L))) {
        return head + ": the ogive of item " + std::to_string(I) + " gives level " +
               std::to_string(J) + " no number at the grid point " + number_text(rs.THETA(L)) +
               " (a slope too steep for the floating point): " +
               named_list(rs, level_parameters(rs, I, J));
      }
    }
  }
  // A negative weight: the prevalence outside 0 to 1.
  if (rs.PREV(1) < 0.0 || rs.PREV(2) < 0.0) {
    const int d = rs.PREV(1) < 0.0 ? 1 : 2;
    return head + ": " + named(rs, kPrevalencePosition) + " lies outside 0 to 1, which gives " +
           "latent distribution " + std::to_string(d) + " a negative weight";
  }
  // An item that gives its level no probability wherever there is weight.
  std::vector<std::string> alone;
  std::vector<int> somewhere;  // items whose level has probability 0 at some weighted point
  for (const auto& [I, J] : items) {
    bool any_weight = false, all_zero = true, some_zero = false;
    for (int L = 1; L <= rs.NLEV; ++L) {
      if (!weighted(L)) continue;
      any_weight = true;
      const bool zero = rs.PROB(J, I, L) == 0.0;
      all_zero = all_zero && zero;
      some_zero = some_zero || zero;
    }
    if (any_weight && all_zero) {
      std::string why = "item " + std::to_string(I) + " gives level " + std::to_string(J) +
                        " no probability wherever the latent distributions have weight";
      if (J >= 2 && J <= rs.MC - 1 && rs.THRESH(I, J) == rs.THRESH(I, J + 1)) {
        const int P = threshold_position(rs, I, J);
        why += " (its thresholds for levels " + std::to_string(J) + " and " +
               std::to_string(J + 1) + " are equal): " + named_list(rs, {P, P + 1});
      } else if (item_slope(rs, I) == 0.0) {
        why +=
            " (with a slope of 0 every level above the first has the cumulative probability "
            "0.5): " +
            named_list(rs, level_parameters(rs, I, J));
      } else {
        why += ": " + named_list(rs, level_parameters(rs, I, J));
      }
      alone.push_back(why);
    } else if (some_zero && (somewhere.empty() || somewhere.back() != I)) {
      somewhere.push_back(I);
    }
  }
  if (!alone.empty()) return head + ": " + listed(alone);
  if (E == 0.0) {
    std::vector<int> slopes;
    std::string which;
    const std::vector<int>& from = somewhere;
    if (from.size() >= 2) {
      std::vector<std::string> names;
      for (int I : from) {
        names.push_back(std::to_string(I));
        if (slopes.empty() || slopes.back() != slope_position(rs, I)) {
          slopes.push_back(slope_position(rs, I));
        }
      }
      which = "items " + listed(names) +
              " give their levels probability 0 at different grid points, so that no grid point "
              "with weight gives the whole pattern a probability";
    } else {
      for (const auto& [I, J] : items) {
        if (slopes.empty() || slopes.back() != slope_position(rs, I)) {
          slopes.push_back(slope_position(rs, I));
        }
      }
      which =
          "the product of its items' probabilities falls below the smallest number held at "
          "every grid point";
    }
    return head + ": " + which + " (the ogives are steep: " + named_list(rs, slopes) + ")";
  }
  return head;
}

// Why the model is undefined at the start values, in words, naming the
// parameters that make it so. Forms the weights, the category
// probabilities and the expected frequencies of every cell again by the
// plain steps (the fast evaluation gives the same bits but keeps only the
// observed cells in EXPF); the run stops after this, so nothing depends on
// what the fast evaluation remembered.
std::string undefined_cause(RunState& rs) {
  const std::string head = "the objective is undefined at the start values: ";
  // A parameter that is not a finite number.
  std::vector<int> bad;
  for (int P = 1; P <= rs.NV; ++P) {
    if (!std::isfinite(rs.X(P))) bad.push_back(P);
  }
  if (!bad.empty()) {
    return head + named_list(rs, bad) +
           (bad.size() == 1 ? " is not a finite number" : " are not finite numbers");
  }
  forget_fast_results(rs);
  unpack(rs);
  latent_weights(rs);
  // The weights of a distribution are normalised by their sum, which must
  // not be 0.
  for (int d = 1; d <= 2; ++d) {
    const std::string dist = "latent distribution " + std::to_string(d);
    if (rs.PREV(d) == 0.0) {
      return head + named(rs, kPrevalencePosition) + " leaves " + dist +
             " no weight, and its weights, normalised by their sum 0, are undefined (a "
             "prevalence must lie strictly between 0 and 1)";
    }
    if (rs.XSD(d) == 0.0) {
      return head + named(rs, sd_position(d)) + ": " + dist +
             " has no density at the grid points, so its weights, normalised by their sum 0, "
             "are undefined";
    }
    bool weight = false;
    bool finite = true;
    for (int L = 1; L <= rs.NLEV; ++L) {
      const double z = (rs.THETA(L) - rs.XMU(d)) / rs.XSD(d);
      if (std::fabs(z) <= kWeightCutoff) weight = true;
      if (!std::isfinite(rs.WGT(d, L))) finite = false;
    }
    if (!weight) {
      return head + dist + " has no weight on the latent grid: its mean " + number_text(rs.XMU(d)) +
             " lies more than 10 standard deviations from every grid "
             "point (" +
             number_text(rs.THETA(1)) + " to " + number_text(rs.THETA(rs.NLEV)) +
             "): " + named_list(rs, {kMeanDistancePosition, sd_position(d)});
    }
    if (!finite) {
      return head + "the weights of " + dist + " fall below the smallest number held: " +
             named_list(rs, {kPrevalencePosition, sd_position(d)});
    }
  }
  category_probabilities(rs);
  expected_frequencies(rs);
  // An observed cell whose expected frequency is not positive.
  for (int N = 1; N <= rs.NPAT; ++N) {
    if (rs.OBSF(N) >= kMinObserved && !(rs.EXPF(N) > 0.0 && std::isfinite(rs.EXPF(N)))) {
      return head + pattern_cause(rs, N);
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

void finish_evaluation(RunState& rs) { finish_evaluation(rs, chi_square(rs)); }

void finish_evaluation(RunState& rs, double gsq) {
  // 9. Likelihood-ratio chi-square. Where it is not a number (see above,
  // and a weightless distribution makes every EXPF NaN) the penalty takes
  // its place, so the minimizer never compares against NaN or infinity.
  rs.GSQ = gsq;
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
