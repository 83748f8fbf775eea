// Standard errors and a fit test by parametric bootstrap.
//
// After the fit, B tables are drawn from the fitted model: each one a
// multinomial sample of the (rounded) number of cases over every cell of
// the design, with the fitted cell probabilities EXPF / NCASES. Each table is
// fitted again, from the fitted estimates, by the same search with the same
// parameters held; the spread of the refitted estimates over the replicates
// estimates their sampling distribution, and the share of replicates whose
// G² reaches the observed one is a p-value of the fit that does not rely on
// the chi-square approximation (which sparse tables do not satisfy).
//
// Everything works on copies of the run state, in memory: the files of the
// run (OUTPUT.RPS, START.RPS, step.out) stay as the run wrote them. The
// results go to BOOTSTRAP.RPS and, with --json, to the JSON file, both
// written by the results.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "analysis/start_design.h"
#include "model/parameter_layout.h"
#include "report/derived.h"  // the derived quantities that the statistics summarize
#include "run/fixed_array.h"
#include "run/limits.h"
#include "run/options.h"
#include "run/run_state.h"

namespace rps {

// The scale on which the transformed normal interval of a quantity is
// symmetric: none for an unbounded one (the mean distance, a threshold, a
// mean threshold), the log for a positive one (a standard deviation, a
// slope, V, 1/SLOPE), the logit for a probability (the prevalence, the
// accuracy indices), Fisher's z = atanh for a correlation (R, R2).
enum class IntervalScale { Identity, Log, Logit, FisherZ };

// The scale of a free parameter or derived quantity by its name (HDIFF,
// XSD(i), PREV(2), SLOPE(i), THRESH(i,j); V, 1/SLOPE(i), R(i), R2(i), T(i),
// SE(i,c), ..., RPC(r)).
IntervalScale interval_scale(const std::string& name);
// Its name as the files write it: "none", "log", "logit", "z".
const char* interval_scale_name(IntervalScale scale);

// Summary of one quantity over the converged replicates. Values that are
// undefined (no replicate, one replicate for the standard error, or a value
// that is not finite in some replicate) are NaN.
struct BootstrapStatistic {
  std::string name;       // HDIFF, XSD(1), ..., THRESH(i,j); V, 1/SLOPE(i), R(i), R2(i), T(i)
  int position = 0;       // position in X for a parameter, 0 for a derived quantity
  double estimate = 0.0;  // the value of the fit the report describes
  double mean = 0.0;      // bootstrap mean
  double se = 0.0;        // bootstrap standard error: standard deviation, divisor n - 1
  double lower = 0.0;     // 2.5 percentile
  double upper = 0.0;     // 97.5 percentile
  double bc_lower = 0.0;  // bias-corrected 95% interval (bias_corrected_interval)
  double bc_upper = 0.0;
  IntervalScale scale = IntervalScale::Identity;  // of the transformed normal interval
  double tn_lower = 0.0;  // transformed normal 95% interval (transformed_normal_interval)
  double tn_upper = 0.0;
  // Studentized (bootstrap-t) 95% interval on the same scale
  // (studentized_interval), for a derived quantity that has a delta-method
  // standard error; NaN otherwise. st_left_out counts the converged
  // replicates it could not use (no positive definite information, a
  // standard error or a value on the scale that is not finite).
  double st_lower = std::numeric_limits<double>::quiet_NaN();
  double st_upper = std::numeric_limits<double>::quiet_NaN();
  int st_left_out = 0;
  bool bounded = false;  // the parameter has bounds
  int on_bound = 0;      // converged replicates that ended on one of them
};

// One replicate: its fit and the values it contributes.
struct BootstrapReplicate {
  bool failed = false;     // the search stopped with an error (undefined at its start)
  bool converged = false;  // the search converged (otherwise the evaluation limit stopped it)
  bool swapped = false;    // its latent distributions came out exchanged and were mapped back
  int evaluations = 0;
  double g2 = 0.0;                      // final likelihood-ratio chi-square
  std::vector<double> values;           // free parameters, then the derived quantities
  std::vector<unsigned char> on_bound;  // per free parameter: ended on a bound
  // Per derived quantity (in the order of BootstrapResult::derived) its
  // delta-method standard error from the observed information at the
  // replicate's own estimates; NaN where the information is not positive
  // definite.
  std::vector<double> derived_se;
  bool information = false;  // that information was positive definite
};

struct BootstrapResult {
  int replicates = 0;      // B
  std::uint64_t seed = 0;  // seed of the draws
  int starts = 1;          // --starts (1: each replicate refitted once from the estimate)
  // With several starts, how each replicate was searched: the two stages
  // with `screened` starts continued (8 times as many screened), and the
  // estimate and the `optima` other optima of the data's search continued
  // besides.
  int screened = 0;
  int optima = 0;
  std::int64_t cases = 0;    // cases drawn per table: NCASES rounded
  int cells = 0;             // cells of the multinomial (listed cells + 1 for an indexed table)
  int converged = 0;         // replicates used by every statistic
  int not_converged = 0;     // stopped by the evaluation limit (not used)
  int failed = 0;            // stopped by an error (not used)
  int swapped = 0;           // converged replicates mapped back after exchanged distributions
  double evaluations = 0.0;  // likelihood evaluations per replicate, on average
  int limit = 0;             // evaluations of a replicate's search at most
  // Converged replicates whose observed information was not positive
  // definite (left out of every studentized interval), and whether the
  // fit's own was (without it there is no studentized interval).
  int information_undefined = 0;
  bool fit_information = false;

  double g2 = 0.0;            // observed G² of the fit
  int df = 0;                 // NCELL - NPAR - 1, as the report counts them
  double p_asymptotic = 0.0;  // upper tail of chi-square on df; NaN when df <= 0
  double p_bootstrap = 0.0;   // share of converged replicates with G² >= observed; NaN when none
  int g2_at_least = 0;        // number of those replicates
  BootstrapStatistic g2_statistic;  // G² over the replicates (estimate: the observed G²)

  std::vector<BootstrapStatistic> parameters;  // every free parameter, in the order of X
  // V, per slope 1/SLOPE, R, R2, then T (MC > 2) (derived_names); then the
  // accuracy indices (accuracy_names).
  std::vector<BootstrapStatistic> derived;
  std::vector<BootstrapReplicate> replicate;  // every replicate, in the order of its number
};

// Draws `replicates` tables from the fitted model with `seed` and refits
// each from the fitted estimates (in parallel on `jobs` threads, all cores
// when 0): the replicates and every statistic, without writing anything but
// the progress and a summary line on `err` (when not null); the results
// write BOOTSTRAP.RPS from them (results/bootstrap_table.h).
// With starts > 1 each replicate is searched in the two stages of
// --starts, with replicate_starts(starts) continued, and from the estimate
// and each of `optima` (the solutions of the other distinct optima that the
// search of the data found: other_optima) to convergence besides; its fit
// is the best of these searches. Without, once from the estimate. Each
// replicate's searches have the limit of the continued searches
// (continuation_limit: `max_evaluations` when above 0, else the larger of
// the fit's MAXFN and the design's budget). The same seed gives the same
// result on any number of threads: replicate b draws its table, and the
// seed of its starts, from its own generator, seeded from (seed, b).
// The search settings: the seed, the threads (`jobs`, all cores when 0),
// --starts and the evaluation limit.
void bootstrap_fit(const RunState& fitted, int replicates, const SearchSettings& search,
                   BootstrapResult& result, std::ostream* err,
                   const std::vector<Vector>& optima = {});

// The same bootstrap in two steps, so that the run can go on while the
// replicates are searched: the constructor copies what the replicates need
// of `fitted` (the caller may go on with its own state, writing its report,
// say) and starts them on their threads; finish() waits for them and forms
// the statistics from `fitted` as bootstrap_fit does, with the same result.
// A run that ends before finish() leaves the replicates not yet started
// undrawn: the destructor waits for those that are running.
class BootstrapReplicates {
 public:
  BootstrapReplicates(const RunState& fitted, int replicates, const SearchSettings& search,
                      std::ostream* err, const std::vector<Vector>& optima = {});
  ~BootstrapReplicates();
  BootstrapReplicates(const BootstrapReplicates&) = delete;
  BootstrapReplicates& operator=(const BootstrapReplicates&) = delete;
  void finish(const RunState& fitted, BootstrapResult& result);

 private:
  struct Running;
  std::unique_ptr<Running> running_;
};

// The starts that a replicate of --starts `starts` continues from its own
// screening: starts / 8, at least 4 and at most `starts` (it screens 8
// times as many).
int replicate_starts(int starts);

// The statistic of the free parameter at position P of X, or of the derived
// quantity of that name; null when the bootstrap has none (a held
// parameter).
const BootstrapStatistic* bootstrap_statistic(const BootstrapResult& r, int P);
const BootstrapStatistic* bootstrap_statistic(const BootstrapResult& r, const std::string& name);

// The cell probabilities of the fitted model from which the tables are
// drawn: EXPF / NCASES of every cell of a full table or a varying panel;
// for an indexed table those of the listed cells (a pattern listed more than
// once shares its probability equally among its copies) and last one cell
// for all unlisted patterns, 1 - sum of the listed probabilities, at least 0.
std::vector<double> cell_probabilities(const RunState& fitted);

// Positions 1 to 4 of X: half the distance of the means, the two standard
// deviations, the prevalence of distribution 2.
using LatentParameters = Fixed1<double, kLatentParameters>;

// The same mixture with the two distributions exchanged: the mean distance
// negated, the standard deviations exchanged, one minus the prevalence.
LatentParameters exchange_distributions(const LatentParameters& x);

// Squared Euclidean distance of two such vectors, in their own units (the
// latent scale for the first three, the prevalence as a share).
double latent_distance(const LatentParameters& a, const LatentParameters& b);

// True when a replicate's latent parameters lie closer to the fit's after
// exchanging the distributions (strictly closer, so that ties stay), and the
// exchange keeps every held position among 1 to 4 at its held value.
bool came_out_exchanged(const LatentParameters& replicate, const LatentParameters& fit,
                        const Fixed1<int, kMaxParams>& held);

// The q-quantile (0 <= q <= 1) of n sorted values v(1) <= ... <= v(n) at
// the position h = (n + 1) q, by linear interpolation between the order
// statistics v(floor h) and v(floor h + 1): v(floor h) + (h - floor h)
// (v(floor h + 1) - v(floor h)); v(1) for h <= 1 and v(n) for h >= n. The
// expected share of the sampled distribution between the j-th and the k-th
// of n order statistics is (k - j) / (n + 1), so that the 2.5 and 97.5
// percentiles of the replicates enclose on average 95% of the distribution
// they are drawn from (the position (n - 1) q + 1 would enclose
// (n - 1) 0.95 / (n + 1): 93.1% for n = 100, 94.1% for n = 200). NaN when
// there are none.
double quantile_sorted(const std::vector<double>& sorted, double q);

// The bias-corrected (BC) 95% interval of sorted replicate values around the
// estimate: with z0 = Phi^-1(share of the values below the estimate, ties
// counted half; kept within half a value of 0 and 1), the quantiles
// Phi(2 z0 -+ 1.96) of the values (quantile_sorted). It shifts the
// percentile interval by the median bias of the replicates. Like the
// percentile interval it is the same on any monotone scale (Fisher's z of a
// correlation, the logit of a probability), so it needs no transformation,
// and its ends stay within the range of the values. NaN for fewer than two
// values or an estimate that is not finite. Measured on simulated tables it
// does not hold its level; only the JSON gives it (bc_lower, bc_upper), for
// the programs that read it.
void bias_corrected_interval(const std::vector<double>& sorted, double estimate, double& lower,
                             double& upper);

// The transformed normal 95% interval of a quantity with replicate values
// `values`: on the scale g, the normal interval g(estimate) -+ 1.96 s around
// the estimate, s the standard deviation of g over the replicates (divisor
// n - 1), mapped back by the inverse of g, so that its ends stay within the
// quantity's range (0 to 1 for a probability, -1 to 1 for a correlation, above
// 0 for a positive quantity). NaN for fewer than two values, and where g is
// not finite at the estimate or at a replicate (a probability of exactly 0
// or 1, a correlation of exactly -1 or 1, a positive quantity at 0 or below),
// or the estimate is not finite: the scale holds no interval there.
void transformed_normal_interval(const std::vector<double>& values, double estimate,
                                 IntervalScale scale, double& lower, double& upper);

// The studentized (bootstrap-t) 95% interval of a quantity on the scale g:
// for every replicate b with value values[b] and delta-method standard
// error ses[b], t_b = (g(q_b) - g(q)) / (g'(q_b) ses[b]), and the interval
// g^-1(g(q) - t_0.975 s, g(q) - t_0.025 s) with q the estimate, s = g'(q)
// `se` its standard error on the scale and t_p the quantiles of the t_b
// (quantile_sorted). A replicate whose standard error is not finite or not
// positive, or whose g is not finite, is left out (counted in `left_out`).
// NaN for fewer than two replicates used, or where g(q) or s is not finite
// or s not positive.
void studentized_interval(const std::vector<double>& values, const std::vector<double>& ses,
                          double estimate, double se, IntervalScale scale, double& lower,
                          double& upper, int& left_out);

}  // namespace rps
