/*
 * Builds the text page of a fitted model's detailed statistics and writes it to the run's folder.
 * The figures come almost ready made in FitDetails and the optional BootstrapResult, so the code
 * here is mainly about choosing, wording and aligning them. details_text passes one Text buffer
 * through the section writers in a fixed order, and each appends its lines, so the order of the
 * calls is the order of the page. The small helpers below keep a column's width even where a
 * figure is missing, which holds the tables in line with their typed headings. Sections whose
 * result is absent write nothing, and the section numbers are fixed text, so a page can go from 4
 * to 6.
 */
#include "results/details.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

#include "analysis/information.h"
#include "model/parameter_layout.h"
#include "report/fit.h"
#include "results/rater_names.h"
#include "run/fields.h"
#include "run/file_names.h"
#include "run/files.h"
#include "run/input_notes.h"

namespace rps {

namespace {

// How much the standard errors move when every difference step is halved,
// in percent, as the lines about the information say it.
std::string step_change_text(const InformationResult& info) {
  // step_change is a fraction: 0.00025 becomes 0.025 and reads "at most 0.025", while 0.000004
  // becomes 0.0004 and reads "less than 0.001", since three decimals would show it as 0.000. Both
  // callers ask only when the information is defined.
  const double change = 100.0 * info.step_change;
  return change < 0.001 ? std::string("less than 0.001")
                        : "at most " + trimmed(fmt_fix(change, 30, 3));
}

// The page in the making. The section writers share one object by reference and can only append to
// it, so nothing written earlier is changed by a later section.
class Text {
 public:
  void line(const std::string& s = "") { put_line(out_, s); }
  std::string str() const { return out_.str(); }

 private:
  std::ostringstream out_;
};

// A figure in w columns with d decimals, or a word in its place.
std::string num(double v, int w, int d) {
  // Both branches fill the w columns: with w = 13 the substitute is ten blanks and the three
  // characters "  -". w must be at least 3, because a negative count cast to size_t would ask for
  // a huge string; the callers here pass 9 or more. NaN and both infinities take the dash.
  return std::isfinite(v) ? fmt_fix(v, w, d)
                          : std::string(static_cast<std::size_t>(w - 3), ' ') + "  -";
}

// Sets a word right against the edge of its column, as the figures are. A word longer than w is
// kept whole and pushes the rest of the row to the right; the max with 0 keeps the count of blanks
// from going negative.
std::string word(const std::string& s, int w) {
  return std::string(static_cast<std::size_t>(std::max(0, w - static_cast<int>(s.size()))), ' ') +
         s;
}

// The counterpart of word for text columns: blanks are added on the right. Widths are counted in
// bytes.
std::string left(const std::string& s, int w) {
  std::string t = s;
  // The max keeps resize from cutting: a name of 16 characters in a column of 14 stays whole and
  // moves the rest of its row by 2.
  t.resize(static_cast<std::size_t>(std::max(w, static_cast<int>(s.size()))), ' ');
  return t;
}

// The bootstrap's standard error of a parameter or derived quantity, NaN
// when it has none.
template <class Key>
double bootstrap_se(const BootstrapResult* b, const Key& key) {
  // Key is a parameter's number or a derived quantity's name, and the matching overload of
  // bootstrap_statistic is chosen by its type. A run without bootstrap (null b) and a key without
  // a statistic both end as NaN, which num then prints as a dash.
  const BootstrapStatistic* s = b != nullptr ? bootstrap_statistic(*b, key) : nullptr;
  return s != nullptr ? s->se : std::numeric_limits<double>::quiet_NaN();
}

// The bootstrap's transformed normal 95% interval of a derived quantity and
// its scale, as BOOTSTRAP.RPS gives them ("-" where it has none).
std::string bootstrap_interval(const BootstrapResult* b, const std::string& name) {
  // Either way the result is 11 + 11 + 7 + 11 + 11 = 51 columns, the widths of the headings from
  // "TN 2.5%" to "ST 97.5%" in standard_errors. Change both together.
  const BootstrapStatistic* s = b != nullptr ? bootstrap_statistic(*b, name) : nullptr;
  if (s == nullptr)
    return num(std::numeric_limits<double>::quiet_NaN(), 11, 6) +
           num(std::numeric_limits<double>::quiet_NaN(), 11, 6) + word("-", 7) +
           num(std::numeric_limits<double>::quiet_NaN(), 11, 6) +
           num(std::numeric_limits<double>::quiet_NaN(), 11, 6);
  // Each bound goes through num on its own, so a studentized bound that is not finite shows a dash
  // while the transformed normal interval and the scale still stand.
  return num(s->tn_lower, 11, 6) + num(s->tn_upper, 11, 6) +
         word(interval_scale_name(s->scale), 7) + num(s->st_lower, 11, 6) + num(s->st_upper, 11, 6);
}

// The item whose own rater a derived quantity describes, from its name
// ("R(2)", "SE(2,3)"): 0 for V and for the quantities of a slope that
// several items share.
int derived_rater(const RunState& rs, const std::string& name) {
  // Without a bracket, as in "V", there is no number to read and the answer is 0, which the caller
  // takes as "no rater to name".
  const std::size_t open = name.find('(');
  if (rs.IVARY == 1 || open == std::string::npos) return 0;
  const std::string kind = name.substr(0, open);
  // With fewer slopes than items the number in the brackets counts slopes and not items, so it
  // must not be looked up among the raters.
  if ((kind == "1/SLOPE" || kind == "R" || kind == "R2") && rs.NSLOPE != rs.NITEMS) return 0;
  if (kind == "PREV") return 0;  // the prevalence PREV(2) is no rater's
  int i = 0;
  // Reads the digits after the bracket up to the first other character: "SE(2,3)" stops at the
  // comma and gives 2, and "SP(12,3)" gives 1, then 10 * 1 + 2 = 12. The level after the comma is
  // never read.
  for (std::size_t k = open + 1; k < name.size() && name[k] >= '0' && name[k] <= '9'; ++k) {
    i = 10 * i + (name[k] - '0');
  }
  // A number beyond the items names no rater, so it becomes 0 as well and cannot reach the lookup
  // of names.
  return i <= rs.NITEMS ? i : 0;
}

// The raters' names of RATERS.json that DETAILS.RPS shows; none for a
// varying panel, whose raters are not told apart.
struct Names {
  // A reference and not a copy: the vector must outlive this object. details_text keeps both
  // vectors it may refer to alive until the page is done.
  const std::vector<std::string>& all;
  bool any() const { return !all.empty(); }
  // Rater I's name as shown, or "" without names.
  std::string of(int I) const { return shown_rater(all, I); }
};

// The raters by number and name, when RATERS.json names them.
void rater_key(Text& t, const Names& n, int items) {
  // Without names the page gets no key at all, not even a heading or a blank line.
  if (!n.any()) return;
  t.line("   The raters, as RATERS.json names them:");
  for (int I = 1; I <= items; ++I) t.line("   " + fmt_int(I, 4) + "  " + n.of(I));
  t.line("");
}

// Words laid out in lines of at most 80 columns, the first starting with
// `first`, the others with `indent`.
void wrapped(Text& t, const std::string& text, const std::string& first,
             const std::string& indent) {
  std::string line = first;
  // True while the current line holds only its prefix. The first word then goes in without a blank
  // before it and without a test of its length, so a word too long for any line still gets placed
  // and the loop moves on.
  bool empty = true;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    const std::string w = text.substr(at, end - at);
    // The 1 is the blank before the word: a line of 74 characters takes a word of 5 (74 + 1 + 5 =
    // 80), but a word of 6 makes 81 and starts the next line.
    if (!empty && line.size() + 1 + w.size() > 80) {
      t.line(line);
      line = indent;
      empty = true;
    }
    line += (empty ? "" : " ") + w;
    empty = false;
    // Steps over the blank. After the last word this is one past the end of the text, which ends
    // the loop.
    at = end + 1;
  }
  // Writes the last line, which the loop leaves pending. An empty text writes nothing, its prefix
  // included.
  if (!empty) t.line(line);
}

// Why these standard errors understate the uncertainty, when they do.
void understated(Text& t, const TrustVerdict* trust) {
  // The verdict is optional (null by default), and one that finds nothing understated adds no
  // lines.
  if (trust == nullptr || !trust->understated()) return;
  t.line("");
  t.line("   These standard errors understate the uncertainty: they describe only the");
  t.line("   optimum the fit is in, and");
  // The full stop is added here, so a reason's text comes without one. The dash prefix and the
  // indent are both 7 characters long, which sets the further lines of a reason under its first
  // word.
  for (const TrustReason& r : trust->reasons) wrapped(t, r.text + ".", "     - ", "       ");
  wrapped(t, "So " + trust_remedy() + ".", "   ", "   ");
}

// Writes section 1: the explanation, a table of the parameters by number, then a table of the
// derived quantities by name. The bootstrap columns and the raters' names are each added only when
// present, the names at the end of the row so that the columns before them do not move.
void standard_errors(Text& t, const RunState& rs, const FitDetails& d, const BootstrapResult* b,
                     const Names& n, const TrustVerdict* trust) {
  const InformationResult& info = d.information;
  t.line("1. STANDARD ERRORS FROM THE OBSERVED INFORMATION");
  t.line("");
  t.line("   The standard error of an estimate is the square root of the diagonal of the");
  t.line("   inverse of the observed information, the Hessian of -log L at the estimate");
  t.line("   (by central differences of the likelihood). It describes the estimate's");
  t.line("   sampling spread in large samples. A held parameter and one on a bound have");
  t.line("   none. The report's \"measurement error\" (1/slope) is not a standard error.");
  // An undefined information does not end the section: both tables are still written, so the
  // estimates remain visible. role and se are indexed for the parameters in that case too, hence
  // role must hold NV entries whether or not the information is defined.
  if (!info.defined) {
    t.line("");
    t.line("   Not available: " + info.problem + ".");
  } else {
    t.line("   With every difference step halved the standard errors change by " +
           step_change_text(info) + "%.");
  }
  understated(t, trust);
  t.line("");
  const bool boot = b != nullptr;
  t.line("   No.  Parameter      Estimate   Std. error" +
         std::string(boot ? "   Bootstrap SE" : "") + "   Meaning");
  for (int P = 1; P <= rs.NV; ++P) {
    // Parameters are numbered from 1 as in the report, while the vectors of the information start
    // at 0.
    const auto k = static_cast<std::size_t>(P - 1);
    std::string se;
    // Each case yields 13 columns, the width of "   Std. error" in the heading. A held parameter
    // and one on a bound have no standard error, so the reason stands in its place and se[k] is
    // not read for them.
    switch (info.role[k]) {
      case InformationRole::Held: se = word("held", 13); break;
      case InformationRole::OnBound: se = word("on a bound", 13); break;
      case InformationRole::Estimated: se = num(info.se[k], 13, 6); break;
    }
    std::string row = "  " + fmt_int(P, 4) + "  " + left(parameter_name(rs, P), 11) +
                      fmt_fix(rs.X(P), 12, 6) + se;
    if (boot) row += num(bootstrap_se(b, P), 15, 6);
    // 0 marks a parameter that belongs to no single rater; it gets its meaning without a name.
    const int rater = parameter_rater(rs, P);
    t.line(row + "   " + parameter_meaning(rs, P) +
           (n.any() && rater > 0 ? " (" + n.of(rater) + ")" : ""));
  }
  t.line("");
  t.line("   Derived quantities, by the delta method: V the latent trait variance,");
  t.line("   1/SLOPE the measurement error, R and R2 the latent correlations, T the mean");
  t.line("   threshold, SE(i,c) and SP(i,c) the sensitivity and specificity of rater i");
  t.line("   calling a case positive at level c or above, PREV(2) the prevalence, PV+(i,c)");
  t.line("   and PV-(i,c) the predictive values, PC(i,c) the proportion correct; for a");
  t.line("   varying panel RSE(r) ... RPC(r) those of the rule \"at least r positive ratings\".");
  // How the IRT metric follows from the model's slope a and thresholds b.
  t.line(logistic_metric(rs)
             ? "   IRT metric, trait standardized (mean M, variance V), ALPHAL = 1.7*ALPHA:"
             : "   IRT metric, the trait standardized over both classes (mean M, variance V):");
  t.line("   ALPHA = a*sqrt(V), LAMBDA = ALPHA/sqrt(1+ALPHA^2) = R, BETA = (b-M)/sqrt(V).");
  if (boot) {
    t.line("   TN 2.5%, TN 97.5%: the bootstrap's transformed normal 95% interval, normal on");
    t.line("   the Scale (z Fisher's z, logit, log, none) with the replicates' spread there");
    t.line("   and mapped back, so that it stays in range (BOOTSTRAP.RPS says how).");
    t.line("   ST 2.5%, ST 97.5%: the studentized (bootstrap-t) 95% interval on the same");
    t.line("   Scale: each replicate's t = (g(replicate) - g(estimate)) / its own standard");
    t.line("   error there, from the information at its estimates; the interval is");
    t.line("   g(estimate) - t(97.5%) s to g(estimate) - t(2.5%) s, s the Std. error on the");
    t.line("   Scale, mapped back.");
    t.line("   Replicates without a positive definite information (left out of it): " +
           std::to_string(b->information_undefined) + " of " + std::to_string(b->converged) +
           " converged.");
  }
  t.line("");
  t.line("   Quantity          Estimate   Std. error" +
         std::string(boot ? "   Bootstrap SE    TN 2.5%   TN 97.5%  Scale    ST 2.5%   ST 97.5%"
                          : "") +
         (n.any() ? "   Rater" : ""));
  // Written in the order in which the information lists them. The bootstrap's figures are found by
  // the same name, so a quantity that the bootstrap does not know under exactly this name shows
  // dashes.
  for (const DerivedError& e : info.derived) {
    std::string row = "   " + left(e.name, 14) + fmt_fix(e.estimate, 12, 6) + num(e.se, 13, 6);
    if (boot) row += num(bootstrap_se(b, e.name), 15, 6) + bootstrap_interval(b, e.name);
    // A derived quantity carries no rater's number, only its name, so the rater is read out of the
    // name. Without names to show the question is not asked.
    const int rater = n.any() ? derived_rater(rs, e.name) : 0;
    if (rater > 0) row += "   " + n.of(rater);
    t.line(row);
  }
}

void criteria(Text& t, const FitDetails& d) {
  // The figures are only printed here; the formulas in the labels must stay in step with the code
  // that computes them. By those labels, with N = 118 a parameter costs ln 118 = 4.77 in BIC but
  // ln(120/24) = ln 5 = 1.61 in the adjusted one.
  const InformationCriteria& c = d.criteria;
  t.line("");
  t.line("");
  t.line("2. INFORMATION CRITERIA");
  t.line("");
  t.line("   Smaller is better when models of the same data are compared; k free");
  t.line("   parameters, N cases, log L = sum of O ln(E/N) over the observed cells.");
  t.line("");
  t.line("   Log-likelihood:          " + fmt_fix(c.log_likelihood, 14, 4));
  t.line("   Free parameters k:       " + fmt_int(c.parameters, 14));
  t.line("   AIC = -2 log L + 2k:     " + fmt_fix(c.aic, 14, 4));
  t.line("   BIC = -2 log L + k ln N: " + fmt_fix(c.bic, 14, 4));
  t.line("   Adjusted BIC:            " + fmt_fix(c.adjusted_bic, 14, 4) +
         "   (-2 log L + k ln((N + 2)/24))");
}

void classification(Text& t, const FitDetails& d) {
  const ClassificationQuality& q = d.classification;
  t.line("");
  t.line("");
  t.line("3. CLASSIFICATION");
  t.line("");
  t.line("   Each case is assigned to its most likely latent distribution given its");
  t.line("   pattern. The entropy R2 is 1 when every case is assigned without doubt and");
  t.line("   0 when the posterior says no more than a coin would.");
  t.line("");
  t.line("   Entropy R2:" + fmt_fix(q.entropy_r2, 10, 4));
  t.line("");
  t.line("   Expected numbers of cases by true and assigned distribution:");
  t.line("");
  t.line("                      assigned 1    assigned 2");
  // table[k][m] has the true distribution as its row and the assigned one as its column, both from
  // 0, so the diagonal holds the cases expected to be assigned rightly.
  for (int k = 0; k < 2; ++k) {
    t.line("   distribution " + std::to_string(k + 1) + "   " + fmt_fix(q.table[k][0], 12, 2) +
           "  " + fmt_fix(q.table[k][1], 12, 2));
  }
  t.line("");
  t.line("   Mean posterior probability of the assigned distribution, among the cases");
  // Through num, so that a mean which is not finite prints as a dash.
  t.line("   assigned to it:" + num(q.mean_posterior[0], 9, 4) + " (1)" +
         num(q.mean_posterior[1], 9, 4) + " (2)");
}

void residuals(Text& t, const RunState& rs, const FitDetails& d, const Names& n) {
  t.line("");
  t.line("");
  t.line("4. RESIDUALS");
  t.line("");
  t.line("   Standardized residual of a cell: (O - E) / sqrt(E); beyond about 2 in size");
  t.line("   a cell fits worse than chance alone would explain.");
  t.line("");
  t.line(rs.IVARY == 1 ? "   Cell  Positive    Observed    Expected   Residual"
                       : "   Cell  Levels      Observed    Expected   Residual");
  for (int c = 1; c <= rs.NPAT; ++c) {
    std::string levels;
    // For a varying panel a cell is a count of positive ratings, starting at 0: cell 1 is no
    // positive rating, cell 4 is three. Otherwise the levels are strung together, and ratings 2,
    // 3, 1 read "231".
    if (rs.IVARY == 1) {
      levels = std::to_string(c - 1);
    } else {
      for (int i = 1; i <= rs.NITEMS; ++i) levels += std::to_string(rs.IPAT(c, i));
    }
    // The residual goes through num because it may not be finite, as when the expected frequency
    // it is divided by is 0. A pattern of more than 8 levels is shown whole and moves its row to
    // the right.
    t.line("  " + fmt_int(c, 5) + "  " + left(levels, 8) + fmt_fix(rs.OBSF(c), 12, 2) +
           fmt_fix(rs.EXPF(c), 12, 4) + num(d.residuals[static_cast<std::size_t>(c - 1)], 11, 3));
  }
  // The rest of the section is about pairs only, so a design without them ends here.
  if (d.pairs.empty()) return;
  t.line("");
  t.line("   Pairs of raters, the worst fitting first: the observed two-way table of the");
  t.line("   pair against the model's, and its Pearson statistic (with two raters, the");
  t.line("   table's own).");
  t.line("");
  t.line(std::string("   Raters     Pearson") + (n.any() ? "   Names" : ""));
  // The pairs are printed in the order they are stored; the "worst fitting first" of the text
  // rests on FitDetails having sorted them.
  for (const PairResidual& p : d.pairs) {
    t.line("   " + fmt_int(p.i, 2) + " and" + fmt_int(p.j, 2) + fmt_fix(p.pearson, 12, 4) +
           (n.any() ? "   " + n.of(p.i) + " and " + n.of(p.j) : ""));
  }
  // "Raters 1 (rows)", or with names "Raters 1 Ames (rows)".
  const auto rater = [&n](int I) { return std::to_string(I) + (n.any() ? " " + n.of(I) : ""); };
  for (const PairResidual& p : d.pairs) {
    t.line("");
    t.line("   Raters " + rater(p.i) + " (rows) and " + rater(p.j) +
           " (columns): observed / expected");
    // The tables are stored flat, row after row, with MC cells a row. With MC = 3 the cell of
    // level 2 in the row and level 3 in the column is a = 1, b2 = 2, index 1 * 3 + 2 = 5.
    const auto mc = static_cast<std::size_t>(rs.MC);
    for (std::size_t a = 0; a < mc; ++a) {
      std::string row = "   " + fmt_int(static_cast<long long>(a + 1), 3);
      for (std::size_t b2 = 0; b2 < mc; ++b2) {
        row +=
            fmt_fix(p.observed[a * mc + b2], 9, 1) + " /" + fmt_fix(p.expected[a * mc + b2], 8, 2);
      }
      t.line(row);
    }
  }
}

// Writes the comparison of one class with two as far as it goes: a failed fit stops after its
// reason, and models that are not nested stop after the two G2.
void one_class(Text& t, const FitDetails& d) {
  if (!d.one_class) return;
  const OneClassResult& o = *d.one_class;
  t.line("");
  t.line("");
  t.line("5. ONE LATENT CLASS OR TWO");
  t.line("");
  t.line("   The one-class model holds the mean distance at 0, both standard deviations");
  t.line("   equal and the prevalence; LR = G2(one class) - G2(two classes), where the");
  t.line("   two-class G2 is the lower of the fit of OUTPUT.RPS and of a two-class search");
  t.line("   from the one-class estimates, so that LR is never negative. Its chi-square");
  t.line("   approximation does not hold (under one class the prevalence is not");
  t.line("   identified), so its p-value comes from a parametric bootstrap under the");
  t.line("   one-class fit (--bootstrap B).");
  t.line("");
  if (!o.fitted) {
    t.line("   Not available: " + o.problem + ".");
    return;
  }
  t.line("   G2, one class:   " + fmt_fix(o.g2_one, 14, 4) + "   (" +
         std::to_string(o.parameters_one) + " free parameters" +
         (o.converged ? "" : ", not converged") + ")");
  t.line("   G2, two classes: " + fmt_fix(o.g2_two, 14, 4) + "   (" +
         std::to_string(o.parameters_two) + " free parameters)");
  // Must come before the LR line: without nesting the difference of the two G2 has no meaning as a
  // test, so neither LR nor a p-value may be shown.
  if (!o.nested) {
    t.line("");
    t.line("   The models are not nested: in the two-class model");
    t.line("   " + o.not_nested + ",");
    t.line("   so the difference of the two G2 is no likelihood-ratio test.");
    return;
  }
  // Explains why the two-class G2 above can differ from the one in the report: LR is taken from
  // the better of the two fits, here the search that started from the one-class estimates.
  if (o.main_not_best) {
    t.line("   (the two-class search from the one-class estimates; the fit that OUTPUT.RPS");
    t.line("   describes has G2 " + trimmed(fmt_fix(o.g2_main, 30, 4)) +
           " and is not the best two-class fit)");
  }
  t.line("   LR:              " + fmt_fix(o.lr, 14, 4));
  // Tested first because without replicates there is no p-value to print. Otherwise the line gives
  // three counts: those that reach LR, those used because both fits converged, and those drawn.
  if (o.replicates == 0) {
    t.line("   Bootstrap p-value: not computed (give --bootstrap B)");
  } else {
    t.line("   Bootstrap p-value:" + num(o.p_bootstrap, 13, 4) + "   (" +
           std::to_string(o.lr_at_least) + " of " + std::to_string(o.used) +
           " replicates with both fits converged reach LR; " + std::to_string(o.replicates) +
           " drawn)");
  }
}

// The one-class model itself: its fit statistics, counting its own free
// parameters, its estimates with their standard errors from its observed
// information, and every rater's level probabilities over the latent grid
// at the trait values -3 to 3 of the grid's standard deviations.
void one_class_model(Text& t, const FitDetails& d, const Names& n) {
  // state is tested apart from one_class because a result can lack a fitted state. One that has it
  // must have details as well, which are read just below without a test of their own.
  if (!d.one_class || !d.one_class->state) return;
  const OneClassResult& o = *d.one_class;
  // From here on rs is the one-class state and not the main fit, so NV, X, PROB and the grid are
  // all those of the one-class model.
  const RunState& rs = *o.state;
  const InformationResult& info = o.details->information;
  const InformationCriteria& c = o.details->criteria;
  // Worked out from the one-class state itself, so X2 and the degrees of freedom belong to this
  // model and its own parameter count.
  const FitStatistics f = fit_statistics(rs);
  t.line("");
  t.line("   THE ONE-CLASS MODEL");
  t.line("");
  t.line("   Its fit, with k its own free parameters (the held latent ones not counted):");
  t.line("");
  t.line("   G2:                      " + fmt_fix(rs.GSQ, 14, 4));
  t.line("   X2:                      " + num(f.X2, 14, 4));
  t.line("   Degrees of freedom:      " + fmt_int(f.DF, 14));
  t.line("   Log-likelihood:          " + fmt_fix(c.log_likelihood, 14, 4));
  t.line("   Free parameters k:       " + fmt_int(c.parameters, 14));
  t.line("   AIC:                     " + fmt_fix(c.aic, 14, 4));
  t.line("   BIC:                     " + fmt_fix(c.bic, 14, 4));
  t.line("   Adjusted BIC:            " + fmt_fix(c.adjusted_bic, 14, 4));
  t.line("");
  t.line("   Its estimates, with standard errors from its own observed information:");
  if (!info.defined) {
    t.line("   not available: " + info.problem + ".");
  } else {
    t.line("   with every difference step halved they change by " + step_change_text(info) + "%.");
  }
  t.line("");
  t.line("   No.  Parameter      Estimate   Std. error   Meaning");
  for (int P = 1; P <= rs.NV; ++P) {
    const auto k = static_cast<std::size_t>(P - 1);
    std::string se;
    switch (info.role[k]) {
      case InformationRole::Held: se = word("held", 13); break;
      case InformationRole::OnBound: se = word("on a bound", 13); break;
      case InformationRole::Estimated: se = num(info.se[k], 13, 6); break;
    }
    const int rater = parameter_rater(rs, P);
    t.line("  " + fmt_int(P, 4) + "  " + left(parameter_name(rs, P), 11) + fmt_fix(rs.X(P), 12, 6) +
           se + "   " + parameter_meaning(rs, P) +
           (n.any() && rater > 0 ? " (" + n.of(rater) + ")" : ""));
  }
  // The grid points nearest to the trait values -3..3 standard deviations
  // from the latent mean (the JSON's one_class.model_curves gives them all).
  const double mean = rs.XMU(1), sd = rs.XSD(1);
  std::vector<int> at;
  // Seven targets, each searched over the whole grid, so at holds seven indexes from left to
  // right. A grid that ends short of a target gives its end point: with points from -2 to 2, mean
  // 0 and sd 1, the targets 2 and 3 both show the point 2.
  for (int z = -3; z <= 3; ++z) {
    const double target = mean + z * sd;
    int best = 1;
    for (int L = 2; L <= rs.NLEV; ++L) {
      // Of two points about equally near (a trait value halfway between
      // two grid points), the one nearer the mean, so that the columns lie
      // symmetrically about it.
      const double here = std::abs(rs.THETA(L) - target), there = std::abs(rs.THETA(best) - target);
      // Equal distances can differ by rounding, hence a tolerance relative to the grid step. With
      // points 0.5 apart, mean 0 and sd 0.75, the target 0.75 keeps 0.5 against 1.0, and -0.75
      // gives up -1.0 for -0.5. A plain "less than" would keep -1.0, the first one met, and the
      // columns would be lopsided.
      const bool tie = std::abs(here - there) <= 1e-9 * rs.DTHETA;
      if ((!tie && here < there) ||
          (tie && std::abs(rs.THETA(L) - mean) < std::abs(rs.THETA(best) - mean)))
        best = L;
    }
    at.push_back(best);
  }
  t.line("");
  t.line("   Each rater's level probabilities at the grid points nearest to the latent");
  t.line("   mean and 1, 2, 3 standard deviations either side:");
  t.line("");
  std::string head = "   Rater  Level ";
  for (const int L : at) head += fmt_fix(rs.THETA(L), 9, 3);
  t.line(head);
  // Runs over the rating functions (NTHR), not the items. A varying panel's rows carry no rater
  // number, as its raters are not told apart.
  for (int I = 1; I <= rs.NTHR; ++I) {
    for (int J = 1; J <= rs.MC; ++J) {
      std::string row =
          "   " + (J == 1 && rs.IVARY != 1 ? fmt_int(I, 5) : std::string(5, ' ')) + fmt_int(J, 7);
      // PROB takes the level first, then the rater, then the grid point. Down the levels of one
      // rater a column therefore adds up to 1, apart from rounding.
      for (const int L : at) row += fmt_fix(rs.PROB(J, I, L), 9, 4);
      if (J == 1 && n.any() && rs.IVARY != 1) row += "   " + n.of(I);
      t.line(row);
    }
  }
}

// A probability of the latent class model with its standard error, or the
// word "boundary" in its place.
std::string class_probability_text(const ClassProbability& p) {
  // Always 20 columns, 10 for the estimate and 10 for the error or the word, so that the two
  // classes line up side by side.
  return fmt_fix(p.estimate, 10, 4) + (p.boundary ? word("boundary", 10) : num(p.se, 10, 4));
}

// Writes section 6: the latent class model's estimates, then its fit statistics beside those of
// the latent-trait model, whose state is rs. Nothing is written when this model was not asked for
// or computed.
void latent_class(Text& t, const RunState& rs, const FitDetails& d) {
  if (!d.latent_class) return;
  const LatentClassResult& r = *d.latent_class;
  t.line("");
  t.line("");
  t.line("6. THE LATENT CLASS MODEL BESIDE THIS ONE");
  t.line("");
  t.line("   The two-class latent class model: each case is in class 1 or 2, and within");
  t.line("   a class the raters are independent, each giving its levels with");
  t.line("   probabilities of its own, free in each class" +
         std::string(rs.IVARY == 1 ? " (a varying panel: one probability" : "") +
         (rs.IVARY == 1 ? "" : "."));
  // Finishes the sentence that the line before leaves open in its bracket for a varying panel; the
  // two texts must be changed together.
  if (rs.IVARY == 1) t.line("   of a positive rating per class, shared by the panel's raters).");
  t.line("   Fitted by maximum likelihood with EM from " + std::to_string(r.starts) +
         " random starts (seed " + std::to_string(r.seed) + ").");
  t.line("");
  if (!r.fitted) {
    t.line("   Not fitted: " + r.problem + ".");
    return;
  }
  t.line("   The best log-likelihood was reached by " + std::to_string(r.reached) + " of the " +
         std::to_string(r.starts) + " starts" +
         (r.reached <= 1 ? "; reached only once, it may not be the maximum." : "."));
  // Only a note: the estimates reached so far are still shown below.
  if (!r.converged) {
    t.line("   The EM of the best start stopped after " + std::to_string(r.iterations) +
           " iterations before its rise fell below 1e-13.");
  }
  t.line("   Standard errors from the observed information of the free parameters");
  t.line("   (the Hessian of log L, formed analytically); that of a rater's first level");
  t.line("   off the boundary is the one of 1 minus its other levels. \"boundary\": an");
  t.line("   estimate below 1e-6 or above 1 - 1e-6, held there, with no standard error.");
  t.line("   Class 2 is the class whose raters give the higher levels more often, as");
  t.line("   distribution 2 of the latent-trait model.");
  // Does not end the section either, since the estimates and the comparison hold without standard
  // errors.
  if (!r.se_defined) t.line("   No standard errors: " + r.se_problem + ".");
  t.line("");
  t.line("   Class sizes:     class 1" + class_probability_text(r.class_size[0]) + "    class 2" +
         class_probability_text(r.class_size[1]));
  t.line("");
  t.line("   Rater      Level   Class 1        SE   Class 2        SE");
  for (int i = 1; i <= r.raters; ++i) {
    for (int j = 1; j <= r.levels; ++j) {
      const std::string who =
          j > 1 ? "" : (rs.IVARY == 1 ? std::string("panel") : "rater " + std::to_string(i));
      t.line("   " + left(who, 10) + fmt_int(j, 6) +
             class_probability_text(class_probability(r, 1, i, j)) +
             class_probability_text(class_probability(r, 2, i, j)));
    }
  }
  // With two levels these are figures already in the table above, read under another name:
  // sensitivity is P(level 2) in class 2 and specificity P(level 1) in class 1. With more levels
  // there is no single cut between negative and positive, so the table is left out.
  if (r.levels == 2) {
    t.line("");
    t.line("   Sensitivity (level 2 in class 2) and specificity (level 1 in class 1):");
    t.line("");
    t.line("   Rater      Sensitivity        SE   Specificity        SE");
    for (int i = 1; i <= r.raters; ++i) {
      const std::string who = rs.IVARY == 1 ? std::string("panel") : "rater " + std::to_string(i);
      t.line("   " + left(who, 10) + "  " + class_probability_text(class_probability(r, 2, i, 2)) +
             "  " + class_probability_text(class_probability(r, 1, i, 1)));
    }
  }
  t.line("");
  t.line("                          Latent class    Latent trait");
  // Takes finished texts, so that counts and decimals share the same columns. The widths 3 + 20 +
  // 15 and then 16 end under the last letters of the two headings.
  const auto row = [&](const std::string& name, const std::string& a, const std::string& b) {
    t.line("   " + left(name, 20) + word(a, 15) + word(b, 16));
  };
  const FitStatistics f = fit_statistics(rs);
  // Formatted wide and then trimmed, since row does the aligning; a value that is not finite comes
  // out as a bare "-".
  const auto fix = [](double v) { return trimmed(num(v, 30, 4)); };
  row("Log-likelihood", fix(r.log_likelihood), fix(r.trait.log_likelihood));
  row("Free parameters k", std::to_string(r.parameters), std::to_string(r.trait.parameters));
  row("G2", fix(r.g2), fix(r.trait_g2));
  row("X2", fix(r.x2), fix(f.X2));
  row("Degrees of freedom", std::to_string(r.df), std::to_string(r.trait_df));
  row("AIC", fix(r.aic), fix(r.trait.aic));
  row("BIC", fix(r.bic), fix(r.trait.bic));
  row("Adjusted BIC", fix(r.adjusted_bic), fix(r.trait.adjusted_bic));
  t.line("");
  if (rs.IVARY == 1) {
    t.line("   k of the latent class model: its own free parameters, 3 (a class size and");
    t.line("   a probability per class); of the latent-trait model: the report's count,");
  } else {
    // One class size, and for each of 2 classes and R raters MC - 1 free levels, the last
    // following from the sum of 1. Three raters with two levels give 1 + 2 * 3 * 1 = 7; their
    // table has 8 cells, so df = 8 - 1 - 7 = 0 and the note at the end of this section appears.
    t.line("   k of the latent class model: its own free parameters, 1 + 2 R (MC - 1) =");
    t.line("   " + std::to_string(r.parameters) + " for R = " + std::to_string(r.raters) +
           " raters of MC = " + std::to_string(r.levels) + " levels; of the latent-trait");
    t.line("   model: the report's count,");
  }
  t.line("   the free positions of the parameter vector (held ones not counted). The");
  t.line("   criteria are those of section 2. The models are not nested, so no");
  t.line("   likelihood-ratio test compares them: the smaller criterion is the better.");
  t.line("   Both count the cells as the report does: G2 over the listed cells observed");
  t.line("   more than 1e-6 times, X2 over the listed cells plus N minus their expected");
  t.line("   frequencies, df = NCELL - 1 - k over every possible cell.");
  if (rs.INDEXD == 1 && rs.IVARY != 1) {
    t.line("   An indexed table: a cell it does not list was observed 0 times; it adds");
    t.line("   nothing to log L and G2 and its expected frequency to X2.");
  }
  if (r.df == 0) {
    t.line("   The latent class model has 0 degrees of freedom (as many free parameters");
    t.line("   as the table has independent cells): its fit cannot be tested.");
  }
}

}  // namespace

// The bootstrap, the names and the trust verdict are optional: null pointers and an empty list
// simply leave their columns and lines out. The text is returned without touching a file, and
// write_details puts it on disk.
std::string details_text(const RunState& fitted, const FitDetails& details,
                         const BootstrapResult* bootstrap,
                         const std::vector<std::string>& rater_names, const TrustVerdict* trust) {
  // Must be declared before names and live as long, because names only refers to it. Both sides of
  // the choice below are const vectors, so the reference binds to one of them and not to a
  // temporary copy.
  const std::vector<std::string> none;
  const Names names{fitted.IVARY == 1 ? none : rater_names};
  Text t;
  std::string title = fitted.TITLE;
  // Cuts the blanks at the end. For a title of blanks only, find_last_not_of returns npos, and
  // npos + 1 wraps to 0, so the whole title is erased.
  title.erase(title.find_last_not_of(' ') + 1);
  t.line("DETAILS OF THE FIT: " + title);
  t.line("");
  rater_key(t, names, fitted.NITEMS);
  standard_errors(t, fitted, details, bootstrap, names, trust);
  criteria(t, details);
  classification(t, details);
  residuals(t, fitted, details, names);
  one_class(t, details);
  // Has to follow one_class directly: its heading has no number and reads as part of section 5. It
  // names raters through the same list as the main fit, so the one-class state must number its
  // raters alike.
  one_class_model(t, details, names);
  latent_class(t, fitted, details);
  return t.str();
}

void write_details(const RunState& fitted, const FitDetails& details,
                   const BootstrapResult* bootstrap, const std::vector<std::string>& rater_names,
                   const TrustVerdict* trust) {
  // The whole text is composed before replace_file is called, so an exception while composing
  // leaves an earlier page as it was.
  replace_file(fitted.dir / kDetailsFile,
               details_text(fitted, details, bootstrap, rater_names, trust), kDetailsFile);
}

}  // namespace rps
