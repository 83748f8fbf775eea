#include "report/accuracy.h"

#include <string>
#include <vector>

#include "report/report_line.h"
#include "run/fields.h"
#include "run/ipow.h"
#include "run/limits.h"

namespace rps {

namespace {

// IACCUR value that asks for the decision-rule table of a varying panel.
constexpr int kDecisionRules = -999;

// Se, Sp, Pv+ and Pv- in eight columns each and PC in nine, the fields of
// table a (after a 30-column label, so Se fills columns 31..38 and PC 63..71)
// and of the unanimous-panel table.
std::string indices_fields(const AccuracyIndices& a) {
  return fmt_fix(a.Se, 8, 3) + fmt_fix(a.Sp, 8, 3) + fmt_fix(a.PvPlus, 8, 3) +
         fmt_fix(a.PvMinus, 8, 3) + fmt_fix(a.PC, 9, 3);
}

// The indices of a rule whose true positive and true negative probabilities
// are TP and TN, and which calls a share POS of all cases positive and NEG
// negative. A prevalence held at 0, or a rule that calls no case positive,
// leaves a quotient undefined; it prints as asterisks.
AccuracyIndices indices_from(const RunState& rs, double TP, double TN, double POS, double NEG) {
  AccuracyIndices a;
  a.Se = TP / rs.PREV(2);
  a.Sp = TN / rs.PREV(1);
  a.PvPlus = TP / POS;
  a.PvMinus = TN / NEG;
  a.PC = rs.PREV(2) * a.Se + rs.PREV(1) * a.Sp;
  return a;
}

}  // namespace

// Indices of item i classifying cases positive at levels c..MC. Summed over
// the trait levels l, with PP(l) and PN(l) the item's probabilities of a
// positive and a negative rating there:
//   TP = sum WGT(2,l) PP(l),   TN = sum WGT(1,l) PN(l),
//   POS = sum (WGT(1,l) + WGT(2,l)) PP(l),   NEG likewise with PN(l);
//   Se = TP / PREV(2), Sp = TN / PREV(1), Pv+ = TP / POS, Pv- = TN / NEG.
AccuracyIndices item_indices(const RunState& rs, int i, int c) {
  double TP = 0.0, TN = 0.0, POS = 0.0, NEG = 0.0;
  for (int l = 1; l <= rs.NLEV; ++l) {
    double PP = 0.0;
    for (int j = c; j <= rs.MC; ++j) PP = PP + rs.PROB(j, i, l);
    double PN = 0.0;
    for (int j = 1; j <= c - 1; ++j) PN = PN + rs.PROB(j, i, l);
    const double both = rs.WGT(1, l) + rs.WGT(2, l);
    TP = TP + rs.WGT(2, l) * PP;
    TN = TN + rs.WGT(1, l) * PN;
    POS = POS + both * PP;
    NEG = NEG + both * PN;
  }
  return indices_from(rs, TP, TN, POS, NEG);
}

AccuracyIndices mean_indices(const RunState& rs, int c) {
  // The sums run over the items in order; each is divided by NITEMS once.
  AccuracyIndices sum;
  for (int i = 1; i <= rs.NTHR; ++i) {
    const AccuracyIndices a = item_indices(rs, i, c);
    sum.Se = sum.Se + a.Se;
    sum.Sp = sum.Sp + a.Sp;
    sum.PvPlus = sum.PvPlus + a.PvPlus;
    sum.PvMinus = sum.PvMinus + a.PvMinus;
    sum.PC = sum.PC + a.PC;
  }
  const double n = static_cast<double>(rs.NITEMS);
  AccuracyIndices mean;
  mean.Se = sum.Se / n;
  mean.Sp = sum.Sp / n;
  mean.PvPlus = sum.PvPlus / n;
  mean.PvMinus = sum.PvMinus / n;
  mean.PC = sum.PC / n;
  return mean;
}

// The decision rules of a varying panel of N raters sharing one rating
// function, p(l) = PROB(2,1,l) positive and q(l) = PROB(1,1,l) negative.
//   F(k,d) = C(N,k) sum over l of WGT(d,l) p(l)^k q(l)^(N-k)
// is the probability that a case of distribution d gets exactly k positive
// ratings. The rule "at least r positive" then has TN = F(0,1) + ... +
// F(r-1,1) and FN = F(0,2) + ... + F(r-1,2), both sums growing from one rule
// to the next. FP = PREV(1) - TN and TP = PREV(2) - FN may come out as tiny
// negative residues of exact zeros; they print as 0.000.
std::vector<AccuracyIndices> decision_rule_indices(const RunState& rs) {
  const int N = rs.NITEMS;
  Fixed2<double, kMaxComb, 2> F;  // F(k+1, d), k = 0..N
  for (int k = 0; k <= N; ++k) {
    for (int d = 1; d <= 2; ++d) {
      double S = 0.0;
      for (int l = 1; l <= rs.NLEV; ++l) {
        const double p = rs.PROB(2, 1, l);
        const double q = rs.PROB(1, 1, l);
        S = S + (rs.WGT(d, l) * IPOW(p, k)) * IPOW(q, N - k);
      }
      F(k + 1, d) = static_cast<double>(rs.NCOMB(k + 1)) * S;
    }
  }
  // No positive rating required: every case is called positive.
  std::vector<AccuracyIndices> rules;
  AccuracyIndices all;
  all.Se = 1.0;
  all.Sp = 0.0;
  all.PvPlus = rs.PREV(2);
  all.PvMinus = 0.0;
  all.PC = rs.PREV(2);
  rules.push_back(all);
  double TN = 0.0, FN = 0.0;
  for (int r = 1; r <= N + 1; ++r) {
    TN = TN + F(r, 1);  // adds F(r-1, 1)
    FN = FN + F(r, 2);
    const double FP = rs.PREV(1) - TN;
    const double TP = rs.PREV(2) - FN;
    AccuracyIndices a;
    a.Se = TP / rs.PREV(2);
    a.Sp = TN / rs.PREV(1);
    // With all N + 1 ratings required no case is called positive.
    a.PvPlus = r <= N ? TP / (TP + FP) : 0.0;
    a.PvMinus = TN / (TN + FN);
    a.PC = rs.PREV(2) * a.Se + rs.PREV(1) * a.Sp;
    rules.push_back(a);
  }
  return rules;
}

// Panels of s raters that call a case positive only when all s agree: a
// case at level l is called positive with probability p(l)^s.
AccuracyIndices unanimous_indices(const RunState& rs, int s) {
  double TP = 0.0, TN = 0.0, POS = 0.0, NEG = 0.0;
  for (int l = 1; l <= rs.NLEV; ++l) {
    const double ps = IPOW(rs.PROB(2, 1, l), s);
    const double both = rs.WGT(1, l) + rs.WGT(2, l);
    TP = TP + rs.WGT(2, l) * ps;
    TN = TN + rs.WGT(1, l) * (1.0 - ps);
    POS = POS + both * ps;
    NEG = NEG + both * (1.0 - ps);
  }
  return indices_from(rs, TP, TN, POS, NEG);
}

namespace {

// "   Positive levels:" or "   Negative levels:" and the levels first..last.
std::string level_list(const char* label, int first, int last) {
  std::string line = label;
  for (int j = first; j <= last; ++j) line += fmt_int(j, 3);
  return line;
}

// Table a, the block of one cut c: levels c..MC positive, 1..c-1 negative.
void write_cut_block(const RunState& rs, int c) {
  report_line(rs, "");
  report_line(rs, "");
  report_line(rs, level_list("   Positive levels:", c, rs.MC));
  report_line(rs, level_list("   Negative levels:", 1, c - 1));
  report_line(rs, blanks(77));
  report_line(rs, "   Item/ " + blanks(56) + "percent       ");
  report_line(rs, std::string("   rater     Name                  Se      Sp      Pv+  ") +
                      "   Pv-   correct       ");
  report_line(rs, std::string("   -----  --------------------   -----   -----   -----  ") +
                      " -----   -------       ");
  for (int i = 1; i <= rs.NTHR; ++i) {
    const AccuracyIndices a = item_indices(rs, i, c);
    const std::string label =
        rs.NTHR > 1 ? blanks(1) + fmt_int(i, 5) + blanks(24) : blanks(1) + "   all" + blanks(23);
    report_line(rs, label + indices_fields(a));
  }
  if (rs.NTHR != 1) {
    report_line(rs, "");
    report_line(rs, blanks(1) + "  mean" + blanks(23) + indices_fields(mean_indices(rs, c)));
  }
}

// The table of decision rules "at least r positive ratings", r = 0..N+1.
void write_decision_rules(const RunState& rs) {
  const int N = rs.NITEMS;
  const std::vector<AccuracyIndices> rules = decision_rule_indices(rs);
  report_line(rs, "");
  report_line(rs, "");
  report_line(rs, std::string("   b. Accuracy of decision rules that require various") +
                      " numbers of positive");
  report_line(rs, std::string("      ratings to classify a case ") +
                      "positive, given a panel of size " + fmt_int(N, 2));
  report_line(rs, "");
  report_line(rs, "      Required                                            ");
  report_line(rs,
              std::string("      number of                                           ") + "  ROC ");
  report_line(
      rs, std::string("      positive                                    percent ") + "  curve");
  report_line(rs,
              std::string("      ratings       Se      Sp     Pv+     Pv-    correct ") + "  area");
  report_line(
      rs, std::string("      ---------   -----   -----   -----   -----   ------- ") + "  -----");
  for (int r = 0; r <= N + 1; ++r) {
    const AccuracyIndices& a = rules[static_cast<std::size_t>(r)];
    report_line(rs, blanks(5) + fmt_int(r, 5) + blanks(5) + fmt_fix(a.Se, 8, 3) +
                        fmt_fix(a.Sp, 8, 3) + fmt_fix(a.PvPlus, 8, 3) + fmt_fix(a.PvMinus, 8, 3) +
                        fmt_fix(a.PC, 8, 3));
  }
}

// Panels of s = 1..N raters that call a case positive only when all s agree:
// a case at level l is called positive with probability p(l)^s.
void write_unanimous(const RunState& rs) {
  const int N = rs.NITEMS;
  report_line(rs, "");
  report_line(rs, "");
  report_line(rs, blanks(3) + "b. Accuracy of unanimous positive ratings given " +
                      "panels of various sizes");
  report_line(rs, "");
  report_line(rs, blanks(60) + "ROC  ");
  report_line(rs,
              blanks(3) + "   Panel                                       percent   " + "curve");
  report_line(rs,
              blanks(3) + "   size          Se      Sp     Pv+     Pv-    correct   " + "area ");
  report_line(rs,
              blanks(3) + "   -----       -----   -----   -----   -----   -------   " + "-----");
  for (int s = 1; s <= N; ++s) {
    report_line(rs,
                blanks(5) + fmt_int(s, 5) + blanks(5) + indices_fields(unanimous_indices(rs, s)));
  }
}

}  // namespace

void write_accuracy(const RunState& rs) {
  report_line(rs, "");
  report_line(rs, "");
  report_line(rs, "5. RATING ACCURACY");
  report_line(rs, "");
  report_line(rs, "   a.  Accuracy indices");
  for (int c = 2; c <= rs.MC; ++c) write_cut_block(rs, c);
  if (rs.IVARY == 1) {
    if (rs.IACCUR == kDecisionRules) write_decision_rules(rs);
    write_unanimous(rs);
  }
}

}  // namespace rps
