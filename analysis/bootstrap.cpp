// The parametric bootstrap: tables drawn from the fitted model, each fitted
// again by the same search from the fitted estimates, in parallel; the
// statistics over the replicates; BOOTSTRAP.RPS.
#include "analysis/bootstrap.h"

#include <algorithm>
#include <atomic>
#include <boost/math/distributions/chi_squared.hpp>
#include <boost/math/distributions/normal.hpp>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <limits>
#include <mutex>
#include <new>
#include <optional>
#include <random>
#include <system_error>
#include <thread>
#include <utility>

#include "analysis/exact_draws.h"
#include "analysis/information.h"
#include "analysis/multistart.h"
#include "analysis/parallel.h"
#include "analysis/progress.h"
#include "analysis/run_copy.h"
#include "analysis/start_design.h"
#include "driver/driver.h"
#include "model/parameter_layout.h"
#include "report/derived.h"
#include "run/fields.h"
#include "run/parameter_positions.h"
#include "run/run_end.h"

namespace rps {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Keeps the draws of the bootstrap apart from the drawn start vectors of a
// multi-start search under the same seed ("boot").
constexpr std::uint32_t kStreamTag = 0x626f6f74u;

// A replicate of --starts N continues N / kReplicateShare of its own
// screened starts, at least kReplicateLeast (and at most N): its likelihood
// has the basins of the data's, moved a little, and the data's search has
// found them; the estimate and the other optima are continued besides.
// What decides is how many starts are screened: with 16 (--starts 16,
// 2 continued) the intervals of the mean distance covered 6 points less
// than with the full search on tables with distant optima of nearly equal
// height, with 32 (4 continued) as much (the coverage study, see the
// manual).
constexpr int kReplicateShare = 8;
constexpr int kReplicateLeast = 4;

// Generator of replicate b (from 0).
std::mt19937_64 replicate_generator(std::uint64_t seed, int b) {
  return stream_generator(seed, b, kStreamTag);
}

LatentParameters latent_of(const RunState& rs) {
  LatentParameters x;
  for (int P = 1; P <= kLatentParameters; ++P) x(P) = rs.X(P);
  return x;
}

// Puts exchanged latent parameters into X and into the model quantities,
// as the evaluation unpacks them, so that the derived quantities follow.
void set_latent(RunState& rs, const LatentParameters& x) {
  for (int P = 1; P <= kLatentParameters; ++P) rs.X(P) = x(P);
  rs.HDIFF = x(kMeanDistancePosition);
  rs.XMU(1) = -rs.HDIFF;
  rs.XMU(2) = rs.HDIFF;
  rs.XSD(1) = x(sd_position(1));
  rs.XSD(2) = x(sd_position(2));
  rs.PREV(2) = x(kPrevalencePosition);
  rs.PREV(1) = 1.0 - rs.PREV(2);
}

// What every replicate shares; read only while the threads run.
struct Plan {
  const RunState* fitted = nullptr;
  std::uint64_t seed = 0;
  int starts = 1;  // --starts: 1 refits from the estimate alone
  int limit = 0;   // evaluations of each search of a replicate at most
  // With several starts, a replicate is searched in the two stages with
  // `screened` continued (replicate_starts), and from the estimate and the
  // other optima that the data's search found (`continued`) besides.
  int screened = 0;
  std::vector<Vector> continued;
  std::int64_t cases = 0;
  std::vector<double> probabilities;
  std::vector<int> free;  // positions of the free parameters
  LatentParameters fit_latent;
  // The derived quantities of the statistics (derived_names, then
  // accuracy_names), whose standard errors each replicate takes from the
  // observed information at its own estimates.
  std::vector<std::string> derived;
};

// The delta-method standard errors of the derived quantities `names` in an
// information result, by name (its derived list begins with them), NaN where
// it has none or the matrix is not defined.
std::vector<double> derived_errors(const InformationResult& info,
                                   const std::vector<std::string>& names) {
  std::vector<double> se(names.size(), kNaN);
  if (!info.defined) return se;
  for (std::size_t k = 0; k < names.size() && k < info.derived.size(); ++k) {
    if (info.derived[k].name == names[k]) se[k] = info.derived[k].se;
  }
  return se;
}

// Draws replicate b's table, fits it in a run state of its own and records
// what it contributes.
void run_replicate(const Plan& plan, int b, BootstrapReplicate& out) {
  const RunState& fitted = *plan.fitted;
  std::mt19937_64 gen = replicate_generator(plan.seed, b);
  std::vector<std::int64_t> counts;
  draw_multinomial(gen, plan.cases, plan.probabilities, counts);

  // The search starts from the fitted estimates (X as fitted), holds what
  // the fit held (INIT marks IFIXED from IFIX) and stops at the limit of
  // the continued searches. It writes nowhere, and second.mat, which it
  // opens in the run's folder, exists.
  SilentSearch search(fitted);
  RunState& rs = search.rs();
  rs.MAXFN = plan.limit;
  // The listed cells' draws are the table; the draw of an indexed table's
  // unlisted patterns (the last cell) enters neither G² nor NCASES.
  rs.NCASES = 0.0;
  for (int N = 1; N <= rs.NPAT; ++N) {
    rs.OBSF(N) = static_cast<double>(counts[static_cast<std::size_t>(N - 1)]);
    rs.NCASES = rs.NCASES + rs.OBSF(N);
  }
  // A table whose cases all fell on unlisted patterns has no likelihood to
  // maximize (G² is 0 everywhere), so it has no fit either.
  if (rs.NCASES == 0.0) {
    out.failed = true;
    return;
  }
  int flag = 0;
  try {
    if (plan.starts > 1) {
      // Several starts: the two stages with plan.screened continued, seeded
      // from the replicate's own generator so that the threads change
      // nothing, and the estimate and the data's other optima continued
      // besides; then the best search once more in this run state, for
      // its final quantities.
      const StartOutcome best = best_of_starts(rs, plan.screened, gen(), plan.continued);
      if (best.failed) throw RunEnd{EndKind::UndefinedStart, "", 0, ""};
      for (int P = 1; P <= rs.NV; ++P) rs.X(P) = best.start(P);
    }
    flag = fit(rs);
  } catch (const RunEnd&) {
    out.failed = true;
  } catch (const std::bad_alloc&) {
    throw;  // not a failed replicate: the whole run stops
  } catch (const std::exception&) {
    out.failed = true;
  }
  out.evaluations = rs.NITER;
  if (out.failed) return;
  out.converged = flag == 1;
  out.g2 = rs.GSQ;
  if (!out.converged) return;

  // Label switching: the mixture with its distributions exchanged is the
  // same model; a replicate that came out so is mapped back.
  const LatentParameters lat = latent_of(rs);
  if (came_out_exchanged(lat, plan.fit_latent, fitted.IFIXED)) {
    set_latent(rs, exchange_distributions(lat));
    out.swapped = true;
  }
  for (const int P : plan.free) {
    out.values.push_back(rs.X(P));
    out.on_bound.push_back(bound_reached(rs, P) != 0 ? 1 : 0);
  }
  for (const double v : derived_values(rs)) out.values.push_back(v);
  // The standard errors of the studentized interval: the information at the
  // replicate's estimates (mapped back when exchanged: the same model), once
  // with the steps h, which give the standard errors.
  const InformationResult info = observed_information(rs, false);
  out.information = info.defined;
  out.derived_se = derived_errors(info, plan.derived);
  // The accuracy indices read the joint weights of the distributions and
  // the levels: exchanged distributions exchange their rows.
  if (out.swapped) {
    for (int L = 1; L <= rs.NLEV; ++L) std::swap(rs.WGT(1, L), rs.WGT(2, L));
  }
  for (const double v : accuracy_values(rs)) out.values.push_back(v);
}

// Mean, standard error and percentile interval of the values; every one NaN
// when a value is not finite, the standard error also when n < 2.
void summarize(std::vector<double> v, BootstrapStatistic& s) {
  s.mean = s.se = s.lower = s.upper = kNaN;
  s.bc_lower = s.bc_upper = s.tn_lower = s.tn_upper = kNaN;
  if (v.empty()) return;
  for (const double x : v) {
    if (!std::isfinite(x)) return;
  }
  const auto n = static_cast<double>(v.size());
  double sum = 0.0;
  for (const double x : v) sum += x;
  s.mean = sum / n;
  if (v.size() > 1) {
    double ss = 0.0;
    for (const double x : v) ss += (x - s.mean) * (x - s.mean);
    s.se = std::sqrt(ss / (n - 1.0));
  }
  std::sort(v.begin(), v.end());
  s.lower = quantile_sorted(v, 0.025);
  s.upper = quantile_sorted(v, 0.975);
  bias_corrected_interval(v, s.estimate, s.bc_lower, s.bc_upper);
  transformed_normal_interval(v, s.estimate, s.scale, s.tn_lower, s.tn_upper);
}

std::string trimmed(std::string s) {
  s.erase(0, s.find_first_not_of(' '));
  return s;
}

}  // namespace

std::vector<double> cell_probabilities(const RunState& fitted) {
  const RunState& rs = fitted;
  const bool indexed = rs.IVARY != 1 && rs.INDEXD == 1;
  std::vector<double> p;
  double listed = 0.0;
  for (int N = 1; N <= rs.NPAT; ++N) {
    double q = rs.EXPF(N) / rs.NCASES;
    if (!(q > 0.0)) q = 0.0;
    if (indexed) {
      int copies = 0;
      for (int M = 1; M <= rs.NPAT; ++M) {
        bool same = true;
        for (int I = 1; I <= rs.NITEMS && same; ++I) same = rs.IPAT(M, I) == rs.IPAT(N, I);
        if (same) ++copies;
      }
      q = q / static_cast<double>(copies);
    }
    p.push_back(q);
    listed = listed + q;
  }
  if (indexed) p.push_back(std::max(0.0, 1.0 - listed));
  return p;
}

LatentParameters exchange_distributions(const LatentParameters& x) {
  LatentParameters y;
  y(kMeanDistancePosition) = -x(kMeanDistancePosition);
  y(sd_position(1)) = x(sd_position(2));
  y(sd_position(2)) = x(sd_position(1));
  y(kPrevalencePosition) = 1.0 - x(kPrevalencePosition);
  return y;
}

double latent_distance(const LatentParameters& a, const LatentParameters& b) {
  double d = 0.0;
  for (int P = 1; P <= kLatentParameters; ++P) d += (a(P) - b(P)) * (a(P) - b(P));
  return d;
}

bool came_out_exchanged(const LatentParameters& replicate, const LatentParameters& fit,
                        const Fixed1<int, kMaxParams>& held) {
  const LatentParameters other = exchange_distributions(replicate);
  // An exchange that moves a held value leaves the model the search fitted.
  for (int P = 1; P <= kLatentParameters; ++P) {
    if (held(P) != 0 && other(P) != replicate(P)) return false;
  }
  return latent_distance(other, fit) < latent_distance(replicate, fit);
}

const BootstrapStatistic* bootstrap_statistic(const BootstrapResult& r, int P) {
  for (const BootstrapStatistic& s : r.parameters) {
    if (s.position == P) return &s;
  }
  return nullptr;
}

const BootstrapStatistic* bootstrap_statistic(const BootstrapResult& r, const std::string& name) {
  for (const BootstrapStatistic& s : r.derived) {
    if (s.name == name) return &s;
  }
  return nullptr;
}

double quantile_sorted(const std::vector<double>& sorted, double q) {
  if (sorted.empty()) return kNaN;
  // The k-th of n order statistics has the expected share k / (n + 1) of
  // the distribution below it, so the q-quantile stands at the position
  // (n + 1) q, counted from 1; before the first or past the last there is
  // no order statistic to interpolate with.
  const auto n = sorted.size();
  const double h = static_cast<double>(n + 1) * q;
  if (!(h > 1.0)) return sorted.front();
  if (!(h < static_cast<double>(n))) return sorted.back();
  const double lo = std::floor(h);
  const auto k = static_cast<std::size_t>(lo);  // 1 <= k <= n - 1
  return sorted[k - 1] + (h - lo) * (sorted[k] - sorted[k - 1]);
}

void bias_corrected_interval(const std::vector<double>& sorted, double estimate, double& lower,
                             double& upper) {
  lower = upper = kNaN;
  if (sorted.size() < 2 || !std::isfinite(estimate)) return;
  const auto n = static_cast<double>(sorted.size());
  double below = 0.0;
  for (const double x : sorted) below += x < estimate ? 1.0 : x == estimate ? 0.5 : 0.0;
  // All replicates on one side: the share is kept half a replicate inside.
  const double share = std::clamp(below / n, 0.5 / n, 1.0 - 0.5 / n);
  const boost::math::normal_distribution<double> normal;
  const double z0 = boost::math::quantile(normal, share);
  const double z = boost::math::quantile(normal, 0.975);
  lower = quantile_sorted(sorted, boost::math::cdf(normal, 2.0 * z0 - z));
  upper = quantile_sorted(sorted, boost::math::cdf(normal, 2.0 * z0 + z));
}

IntervalScale interval_scale(const std::string& name) {
  const std::string kind = name.substr(0, name.find('('));
  for (const char* k : {"XSD", "SLOPE", "V", "1/SLOPE"}) {
    if (kind == k) return IntervalScale::Log;
  }
  if (kind == "R" || kind == "R2") return IntervalScale::FisherZ;
  // The prevalence and the accuracy indices, a varying panel's rules too.
  for (const char* k :
       {"PREV", "SE", "SP", "PV+", "PV-", "PC", "RSE", "RSP", "RPV+", "RPV-", "RPC"}) {
    if (kind == k) return IntervalScale::Logit;
  }
  return IntervalScale::Identity;  // HDIFF, THRESH, T
}

const char* interval_scale_name(IntervalScale scale) {
  switch (scale) {
    case IntervalScale::Log: return "log";
    case IntervalScale::Logit: return "logit";
    case IntervalScale::FisherZ: return "z";
    case IntervalScale::Identity: break;
  }
  return "none";
}

namespace {

// The scale g and its inverse.
double to_scale(IntervalScale scale, double x) {
  switch (scale) {
    case IntervalScale::Log: return x > 0.0 ? std::log(x) : kNaN;
    case IntervalScale::Logit: return x > 0.0 && x < 1.0 ? std::log(x / (1.0 - x)) : kNaN;
    case IntervalScale::FisherZ: return x > -1.0 && x < 1.0 ? std::atanh(x) : kNaN;
    case IntervalScale::Identity: break;
  }
  return x;
}

// The derivative g'(x) of the scale, which carries a standard error onto it
// (the delta method): 1/x, 1/(x(1 - x)), 1/(1 - x²); NaN outside the range.
double scale_slope(IntervalScale scale, double x) {
  switch (scale) {
    case IntervalScale::Log: return x > 0.0 ? 1.0 / x : kNaN;
    case IntervalScale::Logit: return x > 0.0 && x < 1.0 ? 1.0 / (x * (1.0 - x)) : kNaN;
    case IntervalScale::FisherZ: return x > -1.0 && x < 1.0 ? 1.0 / (1.0 - x * x) : kNaN;
    case IntervalScale::Identity: break;
  }
  return 1.0;
}

double from_scale(IntervalScale scale, double y) {
  switch (scale) {
    case IntervalScale::Log: return std::exp(y);
    case IntervalScale::Logit: return 1.0 / (1.0 + std::exp(-y));
    case IntervalScale::FisherZ: return std::tanh(y);
    case IntervalScale::Identity: break;
  }
  return y;
}

}  // namespace

void transformed_normal_interval(const std::vector<double>& values, double estimate,
                                 IntervalScale scale, double& lower, double& upper) {
  lower = upper = kNaN;
  const double centre = to_scale(scale, estimate);
  if (values.size() < 2 || !std::isfinite(centre)) return;
  std::vector<double> g;
  for (const double x : values) {
    const double y = to_scale(scale, x);
    if (!std::isfinite(y)) return;
    g.push_back(y);
  }
  const auto n = static_cast<double>(g.size());
  double sum = 0.0;
  for (const double y : g) sum += y;
  const double mean = sum / n;
  double ss = 0.0;
  for (const double y : g) ss += (y - mean) * (y - mean);
  const double half = boost::math::quantile(boost::math::normal_distribution<double>(), 0.975) *
                      std::sqrt(ss / (n - 1.0));
  lower = from_scale(scale, centre - half);
  upper = from_scale(scale, centre + half);
}

void studentized_interval(const std::vector<double>& values, const std::vector<double>& ses,
                          double estimate, double se, IntervalScale scale, double& lower,
                          double& upper, int& left_out) {
  lower = upper = kNaN;
  left_out = 0;
  const double centre = to_scale(scale, estimate);
  const double spread = scale_slope(scale, estimate) * se;
  std::vector<double> t;
  for (std::size_t b = 0; b < values.size(); ++b) {
    const double g = to_scale(scale, values[b]);
    const double s = b < ses.size() ? scale_slope(scale, values[b]) * ses[b] : kNaN;
    if (!std::isfinite(g) || !std::isfinite(s) || !(s > 0.0)) {
      ++left_out;
      continue;
    }
    t.push_back((g - centre) / s);
  }
  if (t.size() < 2 || !std::isfinite(centre) || !std::isfinite(spread) || !(spread > 0.0)) return;
  std::sort(t.begin(), t.end());
  lower = from_scale(scale, centre - quantile_sorted(t, 0.975) * spread);
  upper = from_scale(scale, centre - quantile_sorted(t, 0.025) * spread);
}

int replicate_starts(int starts) {
  return std::min(starts, std::max(kReplicateLeast, starts / kReplicateShare));
}

constexpr int kStatisticThreads = 4;

struct BootstrapReplicates::Running {
  std::unique_ptr<RunState> fitted;  // what the replicates read of the fit
  Plan plan;
  BootstrapResult result;  // the settings and the replicates, as they end
  int jobs = 0;
  int threads = 1;
  std::ostream* err = nullptr;
  std::atomic<bool> stop{false};
  std::exception_ptr failure;  // of the replicates' threads, thrown again by finish()
  std::thread searching;       // hands the replicates to their threads
  bool started = false;        // by `searching`; else finish() searches them
  // The progress line is shown from finish() on, while the caller waits
  // for the replicates: before, the run writes lines of its own.
  std::mutex shown_mutex;
  std::condition_variable ended_cv;
  std::optional<ProgressLoop> shown;  // these three guarded by shown_mutex
  int done = 0;
  bool ended = false;

  // `progress`: where run_parallel shows the progress itself (finish()
  // searching on the caller's thread), nullptr from `searching`.
  void search(std::ostream* progress) {
    const int n = result.replicates;
    try {
      threads = run_parallel(
          n, thread_count(jobs, n),
          [&](int b) {
            if (!stop) run_replicate(plan, b, result.replicate[static_cast<std::size_t>(b)]);
            std::lock_guard<std::mutex> lock(shown_mutex);
            ++done;
            if (shown) shown->step();
          },
          progress, "bootstrap replicates");
    } catch (...) {
      failure = std::current_exception();
    }
    {
      std::lock_guard<std::mutex> lock(shown_mutex);
      ended = true;
    }
    ended_cv.notify_all();
  }
};

BootstrapReplicates::BootstrapReplicates(const RunState& fitted_state, int replicates,
                                         const SearchSettings& search, std::ostream* err,
                                         const std::vector<Vector>& optima)
    : running_(std::make_unique<Running>()) {
  Running& r = *running_;
  r.fitted = copy_for_search(fitted_state);
  const RunState& fitted = *r.fitted;
  BootstrapResult& result = r.result;
  Plan& plan = r.plan;
  r.jobs = search.jobs;
  r.err = err;
  const std::uint64_t seed = search.seed;
  const int starts = search.starts, max_evaluations = search.max_evaluations;
  const int n = std::max(0, replicates);
  result.replicates = n;
  result.seed = seed;
  result.starts = std::max(1, starts);

  plan.fitted = &fitted;
  plan.seed = seed;
  plan.starts = result.starts;
  plan.limit = continuation_limit(fitted, max_evaluations);
  result.limit = plan.limit;
  if (plan.starts > 1) {
    plan.screened = replicate_starts(plan.starts);
    Vector estimate;
    for (int P = 1; P <= fitted.NV; ++P) estimate(P) = fitted.X(P);
    plan.continued.push_back(estimate);
    for (const Vector& x : optima) plan.continued.push_back(x);
    result.optima = static_cast<int>(optima.size());
    result.screened = plan.screened;
  }
  // Cases per table: NCASES rounded (at most 2^62, within the range of the counts).
  plan.cases = fitted.NCASES > 0.0 ? std::llround(std::min(fitted.NCASES, 0x1p62)) : 0;
  plan.probabilities = cell_probabilities(fitted);
  for (int P = 1; P <= fitted.NV; ++P) {
    if (fitted.IFIXED(P) == 0) plan.free.push_back(P);
  }
  plan.fit_latent = latent_of(fitted);
  plan.derived = derived_names(fitted);
  for (std::string& a : accuracy_names(fitted)) plan.derived.push_back(std::move(a));
  result.cases = plan.cases;
  result.cells = static_cast<int>(plan.probabilities.size());

  // Each replicate has its own generator and run state; the threads share
  // nothing that changes but the index of the next replicate. They start
  // now, from a thread that takes none of the run's signals (the caller's
  // thread handles those), and the caller goes on.
  result.replicate.assign(static_cast<std::size_t>(n), BootstrapReplicate{});
  try {
    r.searching = std::thread([&r]() {
      block_run_signals();
      r.search(nullptr);
    });
    r.started = true;
  } catch (const std::system_error&) {
    // No thread to spare: finish() searches them.
  }
}

BootstrapReplicates::~BootstrapReplicates() {
  if (running_ && running_->searching.joinable()) {
    running_->stop = true;
    running_->searching.join();
  }
}

void bootstrap_fit(const RunState& fitted, int replicates, const SearchSettings& search,
                   BootstrapResult& result, std::ostream* err, const std::vector<Vector>& optima) {
  BootstrapReplicates replicates_of(fitted, replicates, search, err, optima);
  replicates_of.finish(fitted, result);
}

void BootstrapReplicates::finish(const RunState& fitted, BootstrapResult& result) {
  Running& run = *running_;
  const Plan& plan = run.plan;
  std::ostream* err = run.err;
  // The fit's own standard errors, for the studentized intervals: formed
  // while the replicates are searched.
  const InformationResult own = observed_information(fitted, false);
  if (run.started) {
    if (err != nullptr) {
      std::unique_lock<std::mutex> lock(run.shown_mutex);
      run.shown.emplace("bootstrap replicates", run.result.replicates);
      for (int k = 0; k < run.done; ++k) run.shown->step();
      while (!run.ended) {
        run.ended_cv.wait_for(lock, std::chrono::milliseconds(250));
        if (!run.ended) run.shown->tick();
      }
      run.shown.reset();  // erased before the summary line
    }
    run.searching.join();
  } else {
    run.search(err);
  }
  if (run.failure) std::rethrow_exception(run.failure);
  result = std::move(run.result);
  const int n = result.replicates;
  const int threads = run.threads;

  // Counts, in the order of the replicates, so that the result does not
  // depend on the threads.
  std::vector<const BootstrapReplicate*> used;
  for (const auto& r : result.replicate) {
    result.evaluations += static_cast<double>(r.evaluations) / static_cast<double>(n);
    if (r.failed) {
      ++result.failed;
    } else if (!r.converged) {
      ++result.not_converged;
    } else {
      ++result.converged;
      if (r.swapped) ++result.swapped;
      if (!r.information) ++result.information_undefined;
      used.push_back(&r);
    }
  }

  // The fit test.
  result.g2 = fitted.GSQ;
  result.df = fitted.NCELL - fitted.NPAR - 1;
  result.p_asymptotic = kNaN;
  if (result.df > 0 && std::isfinite(result.g2)) {
    const boost::math::chi_squared_distribution<double> chi2(static_cast<double>(result.df));
    result.p_asymptotic = boost::math::cdf(boost::math::complement(chi2, std::max(0.0, result.g2)));
  }
  std::vector<double> g2s;
  for (const auto* r : used) {
    g2s.push_back(r->g2);
    if (r->g2 >= result.g2) ++result.g2_at_least;
  }
  result.p_bootstrap =
      used.empty() ? kNaN
                   : static_cast<double>(result.g2_at_least) / static_cast<double>(used.size());
  result.g2_statistic.name = "G2";
  result.g2_statistic.estimate = result.g2;
  summarize(g2s, result.g2_statistic);

  // Every free parameter, then the derived quantities.
  std::vector<std::string> names = derived_names(fitted);
  std::vector<double> estimates = derived_values(fitted);
  for (std::string& a : accuracy_names(fitted)) names.push_back(std::move(a));
  for (const double a : accuracy_values(fitted)) estimates.push_back(a);
  result.fit_information = own.defined;
  const std::vector<double> own_se = derived_errors(own, plan.derived);
  const std::size_t nfree = plan.free.size();
  // Each statistic on its own, on a few of the bootstrap's threads (each
  // takes well under a millisecond: more threads would cost more to start
  // than they save).
  const std::size_t count = nfree + names.size();
  std::vector<BootstrapStatistic> statistics(count);
  auto summarize_one = [&](std::size_t j) {
    BootstrapStatistic& s = statistics[j];
    s.st_lower = s.st_upper = kNaN;
    std::vector<double> v;
    for (const auto* r : used) {
      v.push_back(r->values[j]);
      if (j < nfree && r->on_bound[j] != 0) ++s.on_bound;
    }
    if (j < nfree) {
      const int P = plan.free[j];
      s.name = parameter_name(fitted, P);
      s.position = P;
      s.estimate = fitted.X(P);
      s.bounded = parameter_bounded(P);
    } else {
      s.name = names[j - nfree];
      s.estimate = estimates[j - nfree];
    }
    s.scale = interval_scale(s.name);
    summarize(v, s);
    if (j >= nfree) {
      const std::size_t k = j - nfree;
      std::vector<double> ses;
      for (const auto* r : used) ses.push_back(r->derived_se[k]);
      studentized_interval(v, ses, s.estimate, own_se[k], s.scale, s.st_lower, s.st_upper,
                           s.st_left_out);
    }
  };
  const int tasks = static_cast<int>(count);
  run_parallel(
      tasks, std::min(kStatisticThreads, thread_count(run.jobs, tasks)),
      [&](int j) { summarize_one(static_cast<std::size_t>(j)); }, nullptr, "");
  for (std::size_t j = 0; j < count; ++j) {
    (j < nfree ? result.parameters : result.derived).push_back(std::move(statistics[j]));
  }

  if (err != nullptr) {
    std::string line = "rpse: " + std::to_string(n) + " bootstrap replicates on " +
                       std::to_string(threads) + (threads == 1 ? " thread: " : " threads: ") +
                       std::to_string(result.converged) + " converged, " +
                       std::to_string(result.not_converged) + " not converged, " +
                       std::to_string(result.failed) + " failed";
    if (std::isfinite(result.p_bootstrap)) {
      line += "; G2 p-value " + trimmed(fmt_fix(result.p_bootstrap, 8, 4)) + " (bootstrap)";
      if (std::isfinite(result.p_asymptotic)) {
        line += ", " + trimmed(fmt_fix(result.p_asymptotic, 8, 4)) + " (chi-square on " +
                std::to_string(result.df) + " df)";
      }
    }
    put_line(*err, line);
  }
}

}  // namespace rps
