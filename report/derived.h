// The derived quantities of the fitted model as one list each, computed by
// the report's own routines (report/estimates, report/accuracy), for the
// statistics that estimate their sampling error: the bootstrap summarizes
// them over its replicates, the information matrix gives them standard
// errors by the delta method.
#pragma once

#include <string>
#include <vector>

#include "run/run_state.h"

namespace rps {

// Names and values of the derived quantities at the model quantities of rs,
// as the report computes them: the latent trait variance V; per slope the
// measurement error 1/SLOPE(i) and the latent correlations R(i) and R2(i);
// with more than two levels the mean threshold T(i) of every item.
std::vector<std::string> derived_names(const RunState& rs);
std::vector<double> derived_values(const RunState& rs);

// Names and values of the accuracy per item (or the shared rating function
// of a varying panel) and cut: the sensitivity SE(i,c) and specificity
// SP(i,c) of calling a case positive at levels c..MC, for c = 2..MC, in
// that order, as the report's table of accuracy indices computes them;
// then the prevalence PREV(2); per item and cut the predictive values
// PV+(i,c), PV-(i,c) and the proportion correct PC(i,c); for a varying
// panel per decision rule "at least r positive ratings", r = 1..NITEMS,
// RSE(r), RSP(r), RPV+(r), RPV-(r), RPC(r).
std::vector<std::string> accuracy_names(const RunState& rs);
std::vector<double> accuracy_values(const RunState& rs);

}  // namespace rps
