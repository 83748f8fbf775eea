/*
 * Turns the counts, tests and statistics of a finished bootstrap into one fixed-width text and
 * stores it in the folder of the run. bootstrap_table builds the text in a string stream, from the
 * replicate counts through the fit test and the tables to the closing notes. The numbers come
 * ready from the BootstrapResult; the fitted state gives just the title and the folder. table_head
 * and table_row share the width constants, so a changed width moves headings and values together,
 * but a head and its rows have to be given the same tn.
 */
#include "results/bootstrap_table.h"

#include <cmath>
#include <sstream>

#include "run/fields.h"
#include "run/file_names.h"
#include "run/files.h"

namespace rps {

namespace {

// Widths of the table of statistics.
constexpr int kPosWidth = 4;
constexpr int kNameWidth = 12;
constexpr int kValueWidth = 12;
constexpr int kValueDecimals = 4;
// The column takes one blank more than this: table_head adds it to the width, table_row writes it
// with blanks(1).
constexpr int kBoundWidth = 8;
constexpr int kScaleWidth = 7;
constexpr int kLabelWidth = 37;  // labels of single values, as in the report

// Text of w characters or more comes back whole, never cut, so an overlong entry pushes the rest
// of its line to the right.
std::string right(const std::string& s, int w) {
  const auto n = static_cast<int>(s.size());
  return n >= w ? s : blanks(w - n) + s;
}
std::string left(const std::string& s, int w) {
  const auto n = static_cast<int>(s.size());
  return n >= w ? s : s + blanks(w - n);
}
// The three leading blanks count towards the 37: "Seed:" becomes 3 + 5 characters and 29 blanks,
// and its value field starts in column 38.
std::string labelled(const std::string& label) { return left("   " + label, kLabelWidth); }

// The head of a table: with `tn` the transformed normal interval and its
// scale stand in the place of the replicates on a bound (derived quantities
// have no bounds).
void table_head(std::ostream& t, const std::string& first, bool tn = false) {
  // Two characters short of the column, so that right() leaves a gap between neighbouring rules.
  const std::string dash(kValueWidth - 2, '-');
  put_line(t, blanks(3) + left(first, kPosWidth + 2 + kNameWidth) + right("Estimate", kValueWidth) +
                  right("Mean", kValueWidth) + right("Std. error", kValueWidth) +
                  right("2.5%", kValueWidth) + right("97.5%", kValueWidth) +
                  (tn ? right("TN 2.5%", kValueWidth) + right("TN 97.5%", kValueWidth) +
                            right("Scale", kScaleWidth)
                      : right("On bound", kBoundWidth + 1)));
  // The first rule is as long as its heading, nine dashes under "Parameter", while the column
  // keeps its 18 characters.
  put_line(t, blanks(3) + left(std::string(first.size(), '-'), kPosWidth + 2 + kNameWidth) +
                  right(dash, kValueWidth) + right(dash, kValueWidth) + right(dash, kValueWidth) +
                  right(dash, kValueWidth) + right(dash, kValueWidth) +
                  (tn ? right(dash, kValueWidth) + right(dash, kValueWidth) +
                            right(std::string(kScaleWidth - 2, '-'), kScaleWidth)
                      : right(std::string(kBoundWidth, '-'), kBoundWidth + 1)));
}

// One row: position (parameters), name, estimate, mean, standard error, the
// interval and, for a bounded parameter, the replicates on a bound; with
// `tn` the transformed normal interval and its scale in their place.
void table_row(std::ostream& t, const BootstrapStatistic& s, bool tn = false) {
  std::string line = blanks(3);
  // Without a positive position the four columns stay blank, so the name still starts in column
  // 10.
  line += s.position > 0 ? fmt_int(s.position, kPosWidth) : blanks(kPosWidth);
  line += blanks(2) + left(s.name, kNameWidth);
  // The order has to match the headings in table_head. The text before takes 3 + 4 + 2 + 12 = 21
  // columns, so the five values end in column 81. A NaN or infinite value prints as asterisks.
  for (const double v : {s.estimate, s.mean, s.se, s.lower, s.upper}) {
    line += fmt_fix(v, kValueWidth, kValueDecimals);
  }
  // tn is tested first, so with it no bound count is written. A row with neither ends after the
  // percentile interval and leaves "On bound" empty.
  if (tn) {
    line += fmt_fix(s.tn_lower, kValueWidth, kValueDecimals);
    line += fmt_fix(s.tn_upper, kValueWidth, kValueDecimals);
    line += right(interval_scale_name(s.scale), kScaleWidth);
  } else if (s.bounded) {
    line += blanks(1) + fmt_int(s.on_bound, kBoundWidth);
  }
  put_line(t, line);
}

}  // namespace

std::string bootstrap_table(const RunState& fitted, const BootstrapResult& r) {
  std::ostringstream t;
  put_line(t, "RPSE -- parametric bootstrap");
  put_line(t, "");
  put_line(t, "TITLE:  " + fitted.TITLE);
  put_line(t, "");
  put_line(t, "");
  put_line(t, "1. REPLICATES");
  put_line(t, "");
  put_line(t, labelled("Replicate tables:") + fmt_int(r.replicates, 10));
  // right() keeps a seed of more than ten digits whole; such a seed only makes the line longer.
  put_line(t, labelled("Seed:") + right(std::to_string(r.seed), 10));
  // The number screened is derived from the number continued: with screened = 5 the line says 40
  // screened, 5 continued. The closing notes repeat the factor 8, so both places have to change
  // together.
  if (r.starts > 1) {
    put_line(t, labelled("Searched as --starts:") + fmt_int(r.starts, 10) + "   (" +
                    std::to_string(8 * r.screened) + " screened, " + std::to_string(r.screened) +
                    " continued, the estimate and " + std::to_string(r.optima) +
                    (r.optima == 1 ? " other optimum)" : " other optima)"));
  }
  put_line(t, labelled("Cases per table:") + fmt_int(r.cases, 10));
  put_line(t, labelled("Cells of the multinomial:") + fmt_int(r.cells, 10));
  put_line(t, "");
  put_line(t, labelled("Converged:") + fmt_int(r.converged, 10));
  put_line(t, labelled("Not converged:") + fmt_int(r.not_converged, 10));
  put_line(t, labelled("Failed:") + fmt_int(r.failed, 10));
  put_line(t, labelled("Distributions exchanged back:") + fmt_int(r.swapped, 10));
  put_line(t, labelled("Evaluations per replicate:") + fmt_fix(r.evaluations, 10, 1));
  put_line(t, "");
  put_line(t, "");
  put_line(t, "2. FIT TEST");
  put_line(t, "");
  // The same label width and the same two fields as in section 2 of the report, so the two lines
  // can be compared directly.
  put_line(t,
           labelled("Likelihood ratio chi-square:") + fmt_fix(r.g2, 9, 2) + fmt_fix(r.g2, 20, 6));
  put_line(t, labelled("Degrees of freedom:") + fmt_int(r.df, 6));
  // A p-value that is not finite is given in words, where fmt_fix would print asterisks. The words
  // bring their own two leading blanks, as no field width pads them.
  put_line(t, labelled("Asymptotic p-value (chi-square):") +
                  (std::isfinite(r.p_asymptotic) ? fmt_fix(r.p_asymptotic, 9, 4)
                                                 : std::string("  not available (df <= 0)")));
  put_line(t, labelled("Bootstrap p-value:") + (std::isfinite(r.p_bootstrap)
                                                    ? fmt_fix(r.p_bootstrap, 9, 4)
                                                    : std::string("  not available")));
  // The count is set against the converged replicates, not r.replicates, because the others have
  // no part in the p-value.
  put_line(t, labelled("Replicates with G2 >= observed:") + fmt_int(r.g2_at_least, 6) + " of" +
                  fmt_int(r.converged, 7));
  put_line(t, "");
  table_head(t, "Statistic");
  table_row(t, r.g2_statistic);
  put_line(t, "");
  put_line(t, "");
  put_line(t, "3. FREE PARAMETERS");
  put_line(t, "");
  table_head(t, "Parameter");
  for (const auto& s : r.parameters) table_row(t, s);
  put_line(t, "");
  put_line(t, "");
  put_line(t, "4. DERIVED QUANTITIES");
  put_line(t, "");
  // Head and rows both get true; if just one of them did, the last columns would stand under the
  // wrong headings.
  table_head(t, "Quantity", true);
  for (const auto& s : r.derived) table_row(t, s, true);
  put_line(t, "");
  // The names explained here are typed by hand, while the rows print the name stored in each
  // statistic, so a renamed quantity needs its legend changed too.
  put_line(t,
           "   V: latent trait variance; 1/SLOPE: measurement error; R, R2: latent correlations");
  put_line(t, "   with a trait of variance V and of variance 1; T: mean threshold of an item.");
  put_line(t, "   Rater i calling a case positive at level c or above: SE(i,c) sensitivity,");
  put_line(t, "   SP(i,c) specificity, PV+(i,c) and PV-(i,c) predictive values of a positive and");
  put_line(t, "   a negative rating, PC(i,c) proportion correct; PREV(2) the prevalence of");
  put_line(t, "   distribution 2 (the positive cases). A varying panel's rule \"at least r");
  put_line(t, "   positive ratings\": RSE(r), RSP(r), RPV+(r), RPV-(r), RPC(r).");
  put_line(t, "   TN: the transformed normal 95% interval g^-1(g(Estimate) -+ 1.96 s), s the");
  put_line(t, "   standard deviation of g over the replicates, on the Scale g: z Fisher's");
  put_line(t, "   z = atanh of a correlation, logit of a probability, log of a positive");
  put_line(t, "   quantity, none for T; its ends stay within the range of the quantity. It is");
  put_line(t, "   undefined (asterisks) where g is: a replicate or the estimate at exactly 0");
  put_line(t, "   or 1 (a correlation at 1). Measured on simulated tables, the percentile");
  put_line(t, "   interval holds its level better for the prevalence and the accuracy indices;");
  put_line(t, "   neither holds it for every latent correlation (docs/search-and-bootstrap.md).");
  put_line(t, "");
  put_line(t, "");
  put_line(t,
           "   Each table is a multinomial sample of the cases over the cells of the design with");
  put_line(t,
           "   the fitted probabilities EXPF / NCASES (an indexed table: its listed cells and one");
  // Both branches continue the sentence left open above and end in "the standard", which the lines
  // after them complete. A change to either has to keep both joins.
  if (r.starts > 1) {
    put_line(t,
             "   cell for all unlisted patterns), fitted again with the same parameters held by");
    put_line(t, "   the search in two stages (" + std::to_string(8 * r.screened) +
                    " starts for the table, the estimates first, each searched");
    put_line(t, "   briefly, the " + std::to_string(r.screened) +
                    " most promising continued) and by searches to convergence from");
    // The parentheses make the text after them follow either alternative; without them + would
    // bind to the second one alone, and the line for 1 other optimum would lose its ending.
    put_line(t,
             (r.optima == 1 ? std::string("   the estimates and from the 1 other distinct optimum")
                            : "   the estimates and from each of the " + std::to_string(r.optima) +
                                  " other distinct optima") +
                 " that --starts " + std::to_string(r.starts));
    put_line(t, "   found in the data; the replicate's fit is the search of lowest G2.");
    put_line(t, "   Only converged replicates enter the statistics: the standard");
  } else {
    put_line(t,
             "   cell for all unlisted patterns), fitted again from the estimates with the same");
    put_line(t, "   parameters held. Only converged replicates enter the statistics: the standard");
  }
  put_line(t, "   error is their standard deviation (divisor n - 1), the interval their 2.5 and");
  put_line(t, "   97.5 percentiles; the p-value is their share with G2 at least the observed one.");
  put_line(t, "   A replicate whose latent distributions came out exchanged (closer to the fit in");
  put_line(t, "   HDIFF, XSD(1), XSD(2), PREV(2) after exchanging them) is exchanged back.");
  return t.str();
}

// The text is complete before replace_file is called, so an exception while formatting leaves the
// file of an earlier run as it was.
void write_bootstrap_table(const RunState& fitted, const BootstrapResult& result) {
  replace_file(fitted.dir / kBootstrapFile, bootstrap_table(fitted, result), kBootstrapFile);
}

}  // namespace rps
