// When the standard errors from the observed information understate the
// uncertainty of the estimates. They describe the curvature of the
// likelihood at the optimum the fit is in, and so only that optimum's
// sampling spread: they understate it when another optimum of nearly the
// same height lies elsewhere (a replicate of the table may fall into
// either), when a class is nearly empty (its mean and spread rest on a
// handful of cases, and the prevalence lies against its bound), and, shown
// directly, when the bootstrap's standard error of a parameter is much
// larger than the information's.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "analysis/bootstrap.h"
#include "analysis/information.h"
#include "analysis/multistart.h"
#include "run/run_state.h"

namespace rps {

// Another distinct optimum within this many units of G² of the fit's.
constexpr double kNearOptimumG2 = 3.0;
// A class whose prevalence is below this (either class).
constexpr double kSmallPrevalence = 0.02;
// A bootstrap standard error above this many times the information's.
constexpr double kBootstrapRatio = 1.5;

// What the decision reads, gathered from a finished run.
struct TrustInputs {
  bool searched = false;       // several starts were searched (--starts)
  double g2 = 0.0;             // G² of the fit the report describes
  std::vector<double> optima;  // the G² of the other distinct optima
  double prevalence = 0.5;     // PREV(2), the prevalence of distribution 2
  bool bootstrapped = false;   // a bootstrap was run
  struct Errors {
    std::string name;          // the parameter's name
    double information = 0.0;  // its standard error from the information
    double bootstrap = 0.0;    // its bootstrap standard error
  };
  std::vector<Errors> errors;  // every parameter with both defined
};

enum class TrustCondition { NearOptimum, SmallClass, BootstrapLarger };

struct TrustReason {
  TrustCondition condition;
  std::string text;  // the condition with its numbers, in words
};

struct TrustVerdict {
  std::vector<TrustReason> reasons;  // empty when none of the conditions holds
  bool understated() const { return !reasons.empty(); }
};

// The conditions that hold. Without several starts nothing is said of other
// optima; without a bootstrap nothing of its standard errors.
TrustVerdict judge_trust(const TrustInputs& in);

// The inputs of a finished run: the continued searches of --starts (null
// without) and the index of the best, the information (null when not
// formed) and the bootstrap (null without).
TrustInputs trust_inputs(const RunState& fitted, const std::vector<StartOutcome>* starts,
                         std::size_t best, const InformationResult* information,
                         const BootstrapResult* bootstrap);

// The name of a condition as the JSON results give it.
const char* trust_condition_name(TrustCondition c);

// The advice that ends every statement of the verdict.
std::string trust_remedy();

}  // namespace rps
