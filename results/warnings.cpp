#include "results/warnings.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "analysis/bootstrap.h"
#include "analysis/fit_details.h"
#include "analysis/grid_check.h"
#include "analysis/trust.h"
#include "model/parameter_layout.h"
#include "report/fit.h"
#include "run/fields.h"
#include "run/file_names.h"
#include "run/limits.h"
#include "run/text.h"

namespace rps {

namespace {

// A cell whose expected frequency is below this is sparse.
constexpr double kSparseExpected = 1.0;
// Sparse cells in more than one in this many cells make the chi-square
// statistics unreliable.
constexpr int kSparseShareDenominator = 5;

constexpr const char* kPrefix = "rpse: warning: ";

// The strongly correlated pairs of estimates that the warning names.
constexpr std::size_t kCorrelatedPairsNamed = 6;

// A best fit reached by fewer converged starts than this may not be the
// best there is.
constexpr int kHandful = 3;
// A latent class with fewer expected cases than this, or a smaller share of
// the cases, has degenerated.
constexpr double kFewCases = 1.0;
constexpr double kSmallShare = 0.01;
// More unfinished bootstrap replicates than one in this many call for a
// warning.
constexpr int kUnfinishedShareDenominator = 10;

// A number with d decimals, without leading blanks.
std::string fixed_number(double v, int d) {
  std::string text = fmt_fix(v, 30, d);
  text.erase(0, text.find_first_not_of(' '));
  return text;
}

// A share as a percentage for the warnings (0.10%, 12.5%).
std::string percent(double share) {
  const double p = 100.0 * share;
  return fixed_number(p, p < 1.0 ? 2 : 1) + "%";
}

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

// The warnings of the latent grid at the estimates of a fit: G² that moves
// on a finer grid, and a distribution with mass on an end point. `fit` names
// the fit ("" for the fit the report describes); a one-class fit has one
// distribution (its two coincide).
void grid_warnings(const GridCheck& c, const std::string& fit, bool one_class,
                   std::vector<std::string>& out) {
  if (!c.warned) return;
  const bool coarse = c.levels < kMaxLatent;
  const std::string grid = "the latent grid of " + std::to_string(c.levels) + " levels (spacing " +
                           brief_number(c.spacing) + ")";
  const std::string remedy =
      coarse ? "set NLEV (line 5 of INPUT.RPS) to " + std::to_string(kMaxLatent) + " and fit again"
             : std::to_string(kMaxLatent) +
                   " levels is the finest grid the program fits on, so the estimates depend on "
                   "the grid, as they do where a class's standard deviation or an item's "
                   "measurement error (1/slope) is not much larger than the spacing: a class "
                   "held near the lower bound 0.5 of its standard deviation, or a slope near its "
                   "upper bound 10; read them with care";
  // At the finest grid the spacing is what it can be, and the range is
  // fixed.
  const std::string end_remedy =
      std::to_string(kMaxLatent) +
      " levels is the finest grid the program fits on and its range is fixed, so the estimates "
      "depend on the grid, as they do for a class so far out or so wide that it reaches an end "
      "(a mean near -10 or +10, or a standard deviation near its upper bound 5); read them with "
      "care";
  if (c.g2_warning) {
    // The distribution that the grid resolves worst.
    int d = 1;
    if (!one_class && c.classes[1].points_within_sd < c.classes[0].points_within_sd) d = 2;
    const int points = c.classes[static_cast<std::size_t>(d - 1)].points_within_sd;
    out.push_back(fit + grid + " integrates the fit poorly: at the estimates G2 is " +
                  fixed_number(c.g2, 4) + " on it and " + fixed_number(c.fine_g2, 4) +
                  " on a grid of " + std::to_string(c.fine_levels) + " levels (difference " +
                  fixed_number(c.difference, 4) + "), and " +
                  (one_class ? std::string("the latent distribution")
                             : "latent distribution " + std::to_string(d)) +
                  " has " + std::to_string(points) +
                  (points == 1 ? " grid point" : " grid points") +
                  " within one standard deviation of its mean; " + remedy);
  }
  if (c.end_warning) {
    for (int d = 1; d <= (one_class ? 1 : 2); ++d) {
      const ClassGridCheck& k = c.classes[static_cast<std::size_t>(d - 1)];
      if (!(k.end_mass > kGridEndMassTolerance)) continue;
      const bool lower = k.lower_end_mass >= k.upper_end_mass;
      out.push_back(fit +
                    (one_class ? std::string("the latent distribution")
                               : "latent distribution " + std::to_string(d)) +
                    " puts " + percent(k.end_mass) + " of its mass on the end point " +
                    (lower ? "-10" : "+10") + " of " + grid +
                    ": the grid's range [-10, 10] cuts it off there; " +
                    (coarse ? remedy : end_remedy));
    }
  }
}

// What lets searches stopped at `limit` run on: the option with twice the
// limit (at most the largest count the option takes).
std::string longer_limit(int limit) {
  const long long twice = 2LL * std::max(limit, 1);
  return "--max-evaluations " + std::to_string(std::min<long long>(twice, INT_MAX));
}

}  // namespace

// The warnings of the fitted run, each without its prefix and line end.
std::vector<std::string> run_warnings(const RunSummary& summary) {
  std::vector<std::string> out;
  if (summary.fitted == nullptr) return out;
  const RunState& rs = *summary.fitted;
  // A RATERS.json that could not be used: the items keep their numbers.
  if (!summary.names_warning.empty()) out.push_back(summary.names_warning);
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
  // The latent grid at the estimates, and at those of the one-class fit.
  if (summary.grid_check != nullptr) grid_warnings(*summary.grid_check, "", false, out);
  if (summary.details != nullptr && summary.details->one_class &&
      summary.details->one_class->fitted) {
    grid_warnings(summary.details->one_class->grid_check, "the one-class fit: ", true, out);
  }
  // The information matrix that the standard errors need is not positive
  // definite: the model is not identified at the estimate.
  if (summary.details != nullptr && !summary.details->information.defined &&
      !summary.details->information.positions.empty()) {
    out.push_back("no standard errors from the information: " +
                  summary.details->information.problem);
  }
  // Nearly confounded estimates: their correlation from the information is
  // beyond ±0.95, the likelihood hardly tells them apart. One line names the
  // pairs, the strongest first, at most kCorrelatedPairsNamed of them.
  if (summary.details != nullptr) {
    std::vector<CorrelatedPair> pairs = strong_correlations(summary.details->information);
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& x, const auto& y) {
      return std::abs(x.correlation) > std::abs(y.correlation);
    });
    if (!pairs.empty()) {
      std::string line = std::to_string(pairs.size()) + (pairs.size() == 1 ? " pair" : " pairs") +
                         " of estimates correlated beyond 0.95 in absolute value (from the "
                         "information), a sign that the model is close to unidentified there: ";
      const std::size_t named = std::min(pairs.size(), kCorrelatedPairsNamed);
      for (std::size_t k = 0; k < named; ++k) {
        line += (k > 0 ? ", " : "") + parameter_name(rs, pairs[k].p) + " and " +
                parameter_name(rs, pairs[k].q) + " " + fixed_number(pairs[k].correlation, 3);
      }
      if (named < pairs.size())
        line += " and " + std::to_string(pairs.size() - named) +
                " more (the covariance matrix of the JSON and the CSV has them all)";
      out.push_back(line);
    }
  }
  // The search stopped before it converged: its last point is a trial of
  // an unfinished search, not an optimum.
  if (summary.flag == 0) {
    if (summary.starts != nullptr) {
      out.push_back("no search converged within the evaluation limit of " +
                    std::to_string(rs.MAXFN) +
                    ": the best G2 is a point of an unfinished search, not an optimum; let the "
                    "searches run longer with " +
                    longer_limit(rs.MAXFN));
    } else {
      out.push_back("the search stopped at the evaluation limit of " + std::to_string(rs.MAXFN) +
                    " before it converged: the estimates are not an optimum; continue from "
                    "START.RPS with IPREV = 1 in line 3 of INPUT.RPS, or allow more "
                    "evaluations with " +
                    longer_limit(rs.MAXFN));
    }
  }
  // Several starts: a best fit that few converged starts reach may have a
  // better one beside it that none reached.
  if (summary.starts != nullptr && summary.flag == 1) {
    // The searches at the best optimum: those that fit the same table.
    const std::vector<StartOutcome>& starts = *summary.starts;
    const std::string best = fmt_fix(starts[summary.best].g2, 14, 4);
    const int converged = count_starts(starts).converged;
    const int same = searches_at_best(starts, summary.best);
    if (converged > 1 && same < kHandful) {
      std::string g2 = best;
      g2.erase(0, g2.find_first_not_of(' '));
      out.push_back("the best fit (G2 " + g2 + ") was reached by only " + std::to_string(same) +
                    " of " + std::to_string(converged) +
                    " converged searches; a better one may exist: try more starts");
    }
  }
  // Several starts: continued searches that the limit stopped ended at
  // points of unfinished searches, and one of them may have been on its
  // way to a better optimum than the best that converged.
  if (summary.starts != nullptr && summary.flag == 1) {
    int stopped = 0;
    for (const StartOutcome& o : *summary.starts) {
      if (!o.failed && !o.converged) ++stopped;
    }
    if (stopped > 0) {
      out.push_back(std::to_string(stopped) + " of " + std::to_string(summary.starts->size()) +
                    " continued searches stopped at the evaluation limit of " +
                    std::to_string(rs.MAXFN) +
                    " before they converged; one of them may reach a better optimum: let them "
                    "finish with " +
                    longer_limit(rs.MAXFN));
    }
  }
  // The standard errors from the information describe only the optimum the
  // fit is in: another optimum nearly as high, a nearly empty class or a
  // much larger bootstrap standard error says that they understate the
  // uncertainty.
  if (summary.trust != nullptr && summary.trust->understated()) {
    std::string line = "the standard errors from the information understate the uncertainty: ";
    for (std::size_t k = 0; k < summary.trust->reasons.size(); ++k)
      line += (k > 0 ? "; " : "") + summary.trust->reasons[k].text;
    out.push_back(line + "; " + trust_remedy());
  }
  // The bootstrap: its replicates refit a model whose own fit did not
  // converge, or many of them did not converge themselves; either way its
  // spread describes unfinished searches as much as the sampling.
  if (summary.bootstrap != nullptr) {
    const BootstrapResult& b = *summary.bootstrap;
    if (summary.flag == 0) {
      out.push_back(
          "the bootstrap refitted the estimates of a search that did not converge; "
          "its standard errors and intervals describe no optimum");
    }
    const int unfinished = b.not_converged + b.failed;
    if (b.replicates > 0 && unfinished * kUnfinishedShareDenominator > b.replicates) {
      out.push_back(std::to_string(unfinished) + " of " + std::to_string(b.replicates) +
                    " bootstrap replicates did not converge (more than 10%); the standard errors "
                    "and intervals rest on the others only and may be too narrow; allow more "
                    "evaluations with " +
                    longer_limit(b.limit > 0 ? b.limit : rs.MAXFN));
    }
  }
  // The two-class search from the one-class estimates ended below the fit
  // the report describes: that fit is a worse optimum.
  if (summary.details != nullptr && summary.details->one_class &&
      summary.details->one_class->main_not_best) {
    const OneClassResult& o = *summary.details->one_class;
    out.push_back("the two-class search from the one-class estimates reaches G2 " +
                  fixed_number(o.g2_from_one, 4) + ", below the G2 " + fixed_number(o.g2_main, 4) +
                  " of the fit that " + kOutputFile +
                  " describes: that fit is not the best two-class fit, and the likelihood ratio "
                  "against one class uses the better one; try more starts with --starts N");
  }
  // The latent class model's best optimum was reached by one start only:
  // a better one may exist.
  if (summary.details != nullptr && summary.details->latent_class &&
      summary.details->latent_class->fitted && summary.details->latent_class->reached <= 1) {
    out.push_back("the latent class model's best log-likelihood was reached by only 1 of " +
                  std::to_string(summary.details->latent_class->starts) +
                  " EM starts; it may not be the maximum");
  }
  // A degenerate solution: one latent class holds almost no cases, so the
  // mixture is in effect one distribution, and the indices of the class
  // mean nothing.
  const double p2 = rs.X(kPrevalencePosition);
  for (int d = 1; d <= 2; ++d) {
    const double share = d == 2 ? p2 : 1.0 - p2;
    const double cases = share * rs.NCASES;
    if (cases < kFewCases || share < kSmallShare) {
      out.push_back("latent distribution " + std::to_string(d) + " holds " + percent(share) +
                    " of the cases (" + fixed_number(cases, 2) +
                    " expected cases): a degenerate solution, in effect a model of one "
                    "distribution");
    }
  }
  // The accuracy indices take distribution 2 as the class with the
  // condition and the upper levels as positive ratings; with the lower
  // mean, distribution 2 is the other class.
  if (rs.IACCUR != 0 && rs.X(kMeanDistancePosition) < 0.0) {
    out.push_back("distribution 2 has the lower latent mean (" +
                  brief_number(rs.X(kMeanDistancePosition)) + " against " +
                  brief_number(-rs.X(kMeanDistancePosition)) +
                  "), so the accuracy indices, which take distribution 2 as the class with the "
                  "condition, describe the other class; to exchange the classes, start from the "
                  "mean distance negated, the two standard deviations exchanged and one minus the "
                  "prevalence");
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
  // A warning may quote the user's text (a name, a file's name): shown
  // escaped, on one short line.
  for (const std::string& w : run_warnings(summary))
    put_line(err, bounded_line(shown(kPrefix + w)));
  err.flush();
}

}  // namespace rps
