// Report section 5: how well the ratings classify cases by their latent
// class, computed from the fitted model. A case of distribution 2 is a true
// positive case, a case of distribution 1 a true negative case.
#pragma once

#include <vector>

#include "run/run_state.h"

namespace rps {

// The five indices of one classification rule. TP and TN are the
// probabilities of a true positive case classified positive and a true
// negative case classified negative.
struct AccuracyIndices {
  double Se = 0.0;       // sensitivity, TP / PREV(2)
  double Sp = 0.0;       // specificity, TN / PREV(1)
  double PvPlus = 0.0;   // predictive value of a positive classification
  double PvMinus = 0.0;  // predictive value of a negative classification
  double PC = 0.0;       // proportion classified correctly, PREV(2) Se + PREV(1) Sp
};

// Item i (or the shared rating function) calling cases positive at levels
// c..MC.
AccuracyIndices item_indices(const RunState& rs, int i, int c);
// The mean over the items of their indices at cut c: each index summed over
// the items in order, then divided by NITEMS once.
AccuracyIndices mean_indices(const RunState& rs, int c);
// A varying panel's decision rules "at least r positive ratings", r = 0 to
// NITEMS + 1 (r = 0 calls every case positive).
std::vector<AccuracyIndices> decision_rule_indices(const RunState& rs);
// A panel of s raters that calls a case positive only when all agree.
AccuracyIndices unanimous_indices(const RunState& rs, int s);

// Writes section 5 "RATING ACCURACY" to *rs.report: table a (accuracy
// indices) for every cut between adjacent response levels, then for a
// varying panel the decision-rule table (when IACCUR = -999) and the
// unanimous-panel table.
void write_accuracy(const RunState& rs);

}  // namespace rps
