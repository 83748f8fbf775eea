/*
 * Gathers the numbers of a finished run and decides from them which conditions make the
 * information's standard errors too small to rely on alone. trust_inputs reduces the searches, the
 * information and the bootstrap to plain numbers in TrustInputs, and judge_trust compares these
 * with the thresholds of the header and words a reason for each condition that holds. The two
 * share nothing but that structure, so the judgement can also be made on inputs filled in by hand.
 */
#include "analysis/trust.h"

#include <algorithm>
#include <cmath>

#include "run/fields.h"

namespace rps {

namespace {

// A number with d decimals, without leading blanks.
std::string fixed(double v, int d) {
  std::string text = fmt_fix(v, 30, d);
  text.erase(0, text.find_first_not_of(' '));
  return text;
}

// A number as briefly as it can be written with at most 6 decimals (3, 0.02).
std::string brief(double v) {
  std::string text = fixed(v, 6);
  // The zeros go first and the point after them: 3.000000 becomes "3." and then "3", 0.020000
  // becomes "0.02". The six decimals shield the zeros of a whole number, so 10 stays "10".
  text.erase(text.find_last_not_of('0') + 1);
  if (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

}  // namespace

TrustVerdict judge_trust(const TrustInputs& in) {
  TrustVerdict v;
  if (in.searched) {
    std::vector<double> near;
    for (double g2 : in.optima) {
      // The difference keeps its sign, so an optimum below the fit's G2 counts however far below
      // it lies. With a fit at 10, values of 12.5 and 4 are kept and 13.5 is not. Dropping values
      // that are not finite also keeps the sort's ordering valid.
      if (std::isfinite(g2) && g2 - in.g2 <= kNearOptimumG2) near.push_back(g2);
    }
    std::sort(near.begin(), near.end());
    if (!near.empty()) {
      std::string text = "the search found " + std::to_string(near.size()) + " other optim" +
                         (near.size() == 1 ? "um" : "a") + " within " + brief(kNearOptimumG2) +
                         " of the fit's G2 " + fixed(in.g2, 4) + ": G2 ";
      for (std::size_t k = 0; k < near.size(); ++k) {
        // Two values are joined as "a and b", three as "a, b and c".
        if (k > 0) text += k + 1 == near.size() ? " and " : ", ";
        const double diff = near[k] - in.g2;
        text += fixed(near[k], 4) + " (" + fixed(std::fabs(diff), 4) +
                (diff < 0.0 ? " below)" : " above)");
      }
      v.reasons.push_back({TrustCondition::NearOptimum, text});
    }
  }
  const double small = std::min(in.prevalence, 1.0 - in.prevalence);
  if (std::isfinite(in.prevalence) && small < kSmallPrevalence) {
    // The prevalence is that of distribution 2, so a low one means class 2 is small and a high one
    // class 1: 0.985 is reported as distribution 1 with 0.0150.
    const int cls = in.prevalence < kSmallPrevalence ? 2 : 1;
    v.reasons.push_back({TrustCondition::SmallClass,
                         "distribution " + std::to_string(cls) + " has a prevalence of " +
                             fixed(small, 4) + " (below " + brief(kSmallPrevalence) + ")"});
  }
  if (in.bootstrapped) {
    std::string list;
    int count = 0;
    for (const TrustInputs::Errors& e : in.errors) {
      // A standard error of zero or less gives no usable ratio, so such a parameter is passed
      // over.
      if (!(std::isfinite(e.information) && std::isfinite(e.bootstrap)) || e.information <= 0.0)
        continue;
      const double ratio = e.bootstrap / e.information;
      if (!(ratio > kBootstrapRatio)) continue;
      list += (count++ > 0 ? ", " : "") + e.name + " " + fixed(e.bootstrap, 4) + " against " +
              fixed(e.information, 4) + " (" + fixed(ratio, 2) + " times as large)";
    }
    if (count > 0) {
      v.reasons.push_back({TrustCondition::BootstrapLarger,
                           "the bootstrap's standard error exceeds the information's by more "
                           "than half for " +
                               std::to_string(count) + " parameter" + (count == 1 ? "" : "s") +
                               ": " + list});
    }
  }
  return v;
}

TrustInputs trust_inputs(const RunState& fitted, const std::vector<StartOutcome>* starts,
                         std::size_t best, const InformationResult* information,
                         const BootstrapResult* bootstrap) {
  TrustInputs in;
  // With fewer than four parameters there is no prevalence to read, and 0.5 keeps the small-class
  // condition from holding.
  in.prevalence = fitted.NV >= 4 ? fitted.X(4) : 0.5;
  if (starts != nullptr && best < starts->size()) {
    in.searched = true;
    in.g2 = (*starts)[best].g2;
    for (const Optimum& o : distinct_optima(*starts)) {
      // The optimum that holds the best search stands for itself through it.
      if (o.example != best) in.optima.push_back(o.g2);
    }
  }
  if (bootstrap != nullptr) {
    in.bootstrapped = true;
    if (information != nullptr && information->defined) {
      for (const BootstrapStatistic& s : bootstrap->parameters) {
        // Positions count from 1 and the standard errors from 0, so position 3 reads se[2]. A
        // position outside the vector is skipped before it is used as an index.
        if (s.position < 1 || static_cast<std::size_t>(s.position) > information->se.size())
          continue;
        const double se = information->se[static_cast<std::size_t>(s.position - 1)];
        if (!std::isfinite(se) || !std::isfinite(s.se)) continue;
        in.errors.push_back({s.name, se, s.se});
      }
    }
  }
  return in;
}

const char* trust_condition_name(TrustCondition c) {
  switch (c) {
    case TrustCondition::NearOptimum: return "near_optimum";
    case TrustCondition::SmallClass: return "small_class";
    case TrustCondition::BootstrapLarger: return "bootstrap_larger";
  }
  // Reached only by a value that is none of the enumerators. The switch has no default, so a
  // compiler can warn when a new condition lacks its name.
  return "";
}

std::string trust_remedy() {
  return "the bootstrap's standard errors describe the uncertainty better (--bootstrap B with "
         "--starts N, which refits each replicate also from every other solution that the search "
         "found)";
}

}  // namespace rps
