// The two-class latent class model beside the latent-trait model.
//
// Each case belongs to class 1 or 2 (sizes π1 = 1 - π2, π2); within a class
// the raters are independent, and rater i gives level j with probability
// p(c, i, j), free for every class, rater and level (the levels of a rater
// sum to 1 in each class). A pattern x has the probability
//   P(x) = Σ_c π_c Π_i p(c, i, x_i).
// Its free parameters are k = 1 + 2 R (MC - 1) for R raters. For a varying
// panel, whose raters are not told apart, the model has one probability
// p_c of a positive rating per class, and the cell of k positive ratings of
// n has P(k) = C(n, k) Σ_c π_c p_c^k (1 - p_c)^(n - k): k = 3.
//
// It is fitted by EM from many random starts (the class sizes uniform on
// 0.2 to 0.8, each rater's level probabilities uniform on the simplex):
//   E: w(x, c) = π_c Π_i p(c, i, x_i) / P(x);
//   M: π_c = Σ_x O(x) w(x, c) / N,
//      p(c, i, j) = Σ_{x: x_i = j} O(x) w(x, c) / Σ_x O(x) w(x, c)
// (a panel: p_c = Σ_k O(k) w(k, c) k / (n Σ_k O(k) w(k, c))), each start
// until the log-likelihood rises by less than 1e-10 in an iteration, the
// best one then further until it rises by less than 1e-13. A start reaches
// the best when its log-likelihood is within 1e-4 of it; a best reached only
// once may not be the maximum.
//
// The statistics count the cells as the report does: the log-likelihood
// LL = Σ O ln(E / N) and G² = 2 Σ O ln(O / E) over the listed cells with an
// observed frequency above 1e-6; X² = Σ (O - E)² / E over the listed cells
// plus N - Σ E. An indexed table lists only some cells: every unlisted cell
// was observed 0 times, adds nothing to LL or G² and its expected frequency
// to X² (the N - Σ E); df = NCELL - 1 - k counts every possible cell.
//   AIC = -2 LL + 2k, BIC = -2 LL + k ln N, adjusted BIC = -2 LL + k ln((N + 2) / 24).
//
// Standard errors come from the observed information of the free
// parameters, the negative Hessian of LL (formed analytically): π2 and, per
// class and rater, the probabilities of its levels other than its first one
// that is not on the boundary (that one is 1 minus the others, and its
// standard error is that of their sum). An estimate below 1e-6 or above
// 1 - 1e-6 lies on the boundary: it is held there, in no standard error and
// none of its own. The model does not contain the latent-trait model nor
// the reverse, so their G² are compared by information criteria only.
//
// The classes are put in order so that the second is the one whose raters
// give the higher levels more often (the larger Σ_i Σ_j j p(c, i, j)), as in
// the latent-trait model.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "analysis/fit_quality.h"
#include "run/run_state.h"

namespace rps {

constexpr int kLatentClassStarts = 100;  // random starts of the EM

// One probability: its estimate, whether it is on the boundary (then no
// standard error), and its standard error (NaN when it has none).
struct ClassProbability {
  double estimate = 0.0;
  bool boundary = false;
  double se = 0.0;
};

struct LatentClassResult {
  bool fitted = false;  // the model was fitted
  std::string problem;  // why not (a design it cannot identify), when it was not
  int raters = 0;       // R: NITEMS, or 1 for a varying panel (the shared rating)
  int levels = 0;       // MC
  int parameters = 0;   // k, its free parameters
  int df = 0;           // NCELL - 1 - k
  std::uint64_t seed = 0;
  int starts = 0;          // random starts of the EM
  int reached = 0;         // starts whose log-likelihood is within 1e-4 of the best
  bool converged = false;  // the best one's last iteration rose by less than 1e-13
  int iterations = 0;      // EM iterations of the best start, its continuation included

  double log_likelihood = 0.0;
  double g2 = 0.0;
  double x2 = 0.0;
  double aic = 0.0;
  double bic = 0.0;
  double adjusted_bic = 0.0;
  ClassProbability class_size[2];
  // p(c, i, j) at [c - 1][(i - 1) MC + (j - 1)].
  std::vector<ClassProbability> probability[2];
  std::vector<double> expected;  // E of each listed cell, in cell order

  bool se_defined = false;  // the information matrix was formed and inverted
  std::string se_problem;   // why not, when it was not

  // The latent-trait fit beside it, with the report's count of its
  // parameters (NPAR: the free positions of X).
  InformationCriteria trait;
  double trait_g2 = 0.0;  // G² as the report prints it
  int trait_df = 0;       // NCELL - 1 - NPAR
};

// p(c, i, j) of a result, c in 1..2, i in 1..raters, j in 1..levels.
const ClassProbability& class_probability(const LatentClassResult& r, int c, int i, int j);

// Fits the latent class model to the table of `fitted` from `starts` random
// starts drawn with `seed`, and sets the latent-trait side from `fitted`.
LatentClassResult fit_latent_class(const RunState& fitted, std::uint64_t seed,
                                   int starts = kLatentClassStarts);

}  // namespace rps
