// Standard errors from the observed information.
//
// At the estimate x̂ the negative log-likelihood, -log L = G²/2 + const
// (G² = 2 Σ O ln(O/E), and the constant does not depend on the
// parameters), has the Hessian I = H/2, where H is the Hessian of G².
// Its inverse over the parameters that the search estimated (free, and not
// on a bound, where the likelihood need not be flat) is the asymptotic
// covariance of those estimates; the square roots of its diagonal are their
// standard errors. H is formed by central differences of the plain
// evaluation, which is exact to rounding:
//
//   H(p,p) = (f(x + h_p e_p) - 2 f(x) + f(x - h_p e_p)) / h_p²
//   H(p,q) = (f(++) - f(+-) - f(-+) + f(--)) / (4 h_p h_q)
//
// with f = G². The error of the differences is O(h²) from the fourth
// derivatives and O(δ/h²) from the rounding δ of f; h_p = 2e-4 max(1, |x_p|)
// balances the two for values of G² up to the thousands. The whole matrix
// is formed a second time with every step halved, and the largest relative
// change of a standard error between the two tells how far the figures can
// be trusted (a few parts in a thousand when the likelihood is smooth
// there).
//
// Derived quantities d(x) (the latent variance, the measurement errors and
// latent correlations, the mean thresholds, and every item's sensitivity
// and specificity at each cut) get their standard errors by the delta
// method: Var d = g' Σ g, with g the gradient of d by central differences
// over the estimated parameters and Σ their covariance.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "run/run_state.h"

namespace rps {

// What a position of X is in the information matrix.
enum class InformationRole {
  Estimated,  // free and not on a bound: in the matrix
  Held,       // held at its start value by the fixed-parameter list
  OnBound,    // ended on a bound of the model
};

struct DerivedError {
  std::string name;       // as the bootstrap names it: V, 1/SLOPE(i), R(i), R2(i), T(i), SE(i,c)...
  double estimate = 0.0;  // its value at the estimate
  double se = 0.0;        // delta-method standard error; NaN when the matrix is not defined
};

struct InformationResult {
  bool defined = false;               // the matrix was formed and is positive definite
  std::string problem;                // why not, in words, when it is not
  std::vector<InformationRole> role;  // per position P of X, at index P - 1
  std::vector<int> positions;         // the estimated positions, in the order of X
  std::vector<std::string> names;     // their names in the run state (HDIFF, SLOPE(2), ...)
  // Covariance of the estimated parameters, row by row over `positions`
  // (symmetric; its diagonal's square roots are `se`).
  std::vector<double> covariance;
  std::vector<double> se;    // per position P at index P - 1; NaN unless estimated and defined
  double step_change = 0.0;  // largest relative change of a standard error with halved steps
  std::vector<DerivedError> derived;
};

// A pair of estimated parameters whose estimates are strongly correlated:
// positions P < Q of X and the correlation Σ(P,Q) / √(Σ(P,P) Σ(Q,Q)).
struct CorrelatedPair {
  int p = 0;
  int q = 0;
  double correlation = 0.0;
};

// Estimates whose correlation exceeds this in absolute value are nearly
// confounded: the likelihood hardly tells them apart, the model is close to
// unidentified there.
constexpr double kStrongCorrelation = 0.95;

// The pairs of estimates of a defined information matrix whose correlation
// exceeds `limit` in absolute value, in the order of X (none when the matrix
// is not defined).
std::vector<CorrelatedPair> strong_correlations(const InformationResult& info,
                                                double limit = kStrongCorrelation);

// The observed information at the fitted state (whose X is the estimate).
// Works on a copy: the fitted state is not changed. Without
// `halved_steps` the matrix is formed once, with the steps h alone (the
// same standard errors, at half the cost; step_change stays 0): what the
// bootstrap's replicates need.
InformationResult observed_information(const RunState& fitted, bool halved_steps = true);

// --- The pieces, used by observed_information and by the tests -------------

using Function = std::function<double(const std::vector<double>&)>;

// The Hessian of f at x by the central differences above with steps h,
// row by row (n x n, symmetric).
std::vector<double> central_hessian(const Function& f, const std::vector<double>& x,
                                    const std::vector<double>& h);

// Inverts the symmetric n x n matrix a in place through its Cholesky
// factor. False (a unchanged) when a is not positive definite.
bool invert_positive_definite(std::vector<double>& a, int n);

// The derived quantities of the state rs after an evaluation, with their
// names: those of the bootstrap (derived_names of report/derived.h), then
// per item (or the shared rating function) the sensitivity SE(i,c) and
// specificity SP(i,c) of calling a case positive at levels c..MC, for
// c = 2..MC (accuracy_names), then the IRT metric (irt_names).
std::vector<std::string> information_derived_names(const RunState& rs);
std::vector<double> information_derived_values(const RunState& rs);

// The IRT metric: the ogives with the latent trait standardized over both
// classes, theta' = (theta - M) / sqrt(V) with the mixture's mean M and
// variance V (the report's latent mean and latent trait variance). Per item
// (or the shared rating function of a varying panel) i, with its slope a and
// thresholds b(c):
//   ALPHA(i)   = a sqrt(V)               the discrimination, normal metric
//   ALPHAL(i)  = 1.7 a sqrt(V)           the same in the logistic metric
//                                        (logistic ogive only)
//   LAMBDA(i)  = ALPHA / sqrt(1 + ALPHA²) the standardized loading, equal to
//                                        the latent correlation R(i)
//   BETA(i,c)  = (b(c) - M) / sqrt(V)     the difficulties, c = 2..MC
// in that order per item.
std::vector<std::string> irt_names(const RunState& rs);
std::vector<double> irt_values(const RunState& rs);

// The IRT metric of one item, read from the derived quantities of an
// information result by their names (irt_names); standard errors NaN when
// the matrix is not defined.
struct IrtItem {
  int item = 0;                    // 1..NTHR
  DerivedError alpha;              // normal metric
  DerivedError alpha_logistic;     // logistic metric; name empty unless the ogive is logistic
  DerivedError lambda;             // the loading
  std::vector<DerivedError> beta;  // per level c = 2..MC
};
bool logistic_metric(const RunState& rs);
std::vector<IrtItem> irt_items(const RunState& rs, const InformationResult& info);

}  // namespace rps
