#include "analysis/information.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <memory>

#include "analysis/run_copy.h"
#include "model/fast_likelihood.h"
#include "model/likelihood.h"
#include "model/ogive.h"
#include "model/parameter_layout.h"
#include "report/derived.h"
#include "report/estimates.h"
#include "run/parameter_positions.h"

namespace rps {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kRelativeStep = 2e-4;  // h_p = kRelativeStep max(1, |x_p|)

// The step of position P: relative to its value, and never so large that a
// difference leaves the bounds of the model or puts two thresholds of an
// item out of order (where the likelihood is not defined).
double step_of(const RunState& rs, int P) {
  const double x = rs.X(P);
  double h = kRelativeStep * std::max(1.0, std::abs(x));
  if (parameter_bounded(P)) {
    const double room = std::min(x - parameter_lower(rs, P), parameter_upper(rs, P) - x);
    h = std::min(h, 0.5 * room);
  }
  const int t0 = first_threshold_position(rs);
  if (P >= t0) {
    const int levels = rs.MC - 1;
    const int j = (P - t0) % levels;  // 0 for level 2
    if (j > 0) h = std::min(h, 0.25 * (x - rs.X(P - 1)));
    if (j < levels - 1) h = std::min(h, 0.25 * (rs.X(P + 1) - x));
  }
  return h;
}

// G² of a copy of the fitted state at the estimated positions set to v,
// through the fast evaluation, which gives the bits of OBJFUN (the
// differences of the Hessian take O(n²) evaluations, as many as a search).
struct Evaluator {
  std::unique_ptr<RunState> r;
  std::unique_ptr<EvalCache> cache;
  const std::vector<int>& positions;

  Evaluator(const RunState& fitted, const std::vector<int>& pos)
      : r(copy_for_search(fitted)), cache(std::make_unique<EvalCache>()), positions(pos) {
    r->console = nullptr;
    r->notes = nullptr;
    r->report = nullptr;
    r->MAXFN = INT_MAX;
    prepare_fast_evaluation(*r, *cache);
    r->eval_cache = cache.get();
  }

  // Evaluates at v; false where the likelihood is not defined.
  bool at(const std::vector<double>& v) {
    for (std::size_t k = 0; k < positions.size(); ++k) r->X(positions[k]) = v[k];
    // Counted as a later evaluation, so that an undefined value comes back
    // as the penalty instead of ending the run.
    r->NITER = 1;
    objfun_fast(*r);
    return r->GSQ < kPenalty;
  }
  double g2(const std::vector<double>& v) { return at(v) ? r->GSQ : kNaN; }
};

// The covariance of the estimated parameters with steps h; false when the
// likelihood is undefined within them or the matrix is not positive
// definite.
bool covariance_with(Evaluator& ev, const std::vector<double>& x, const std::vector<double>& h,
                     std::vector<double>& cov, std::string& problem) {
  const int n = static_cast<int>(x.size());
  std::vector<double> hess =
      central_hessian([&](const std::vector<double>& v) { return ev.g2(v); }, x, h);
  for (double& v : hess) {
    if (!std::isfinite(v)) {
      problem = "the likelihood is not defined within the difference steps of the estimate";
      return false;
    }
    v = 0.5 * v;  // the information: the Hessian of -log L = G²/2 + const
  }
  if (!invert_positive_definite(hess, n)) {
    problem =
        "the information matrix is not positive definite at the estimate: the model is not "
        "identified there (a scale left free, a class without cases, or a parameter the data do "
        "not determine)";
    return false;
  }
  cov = std::move(hess);
  return true;
}

}  // namespace

std::vector<double> central_hessian(const Function& f, const std::vector<double>& x,
                                    const std::vector<double>& h) {
  const std::size_t n = x.size();
  std::vector<double> hess(n * n, 0.0);
  const double f0 = f(x);
  std::vector<double> v = x;
  for (std::size_t p = 0; p < n; ++p) {
    v[p] = x[p] + h[p];
    const double fp = f(v);
    v[p] = x[p] - h[p];
    const double fm = f(v);
    v[p] = x[p];
    hess[p * n + p] = (fp - 2.0 * f0 + fm) / (h[p] * h[p]);
    for (std::size_t q = 0; q < p; ++q) {
      double corner[4];
      int k = 0;
      for (const double sp : {1.0, -1.0}) {
        for (const double sq : {1.0, -1.0}) {
          v[p] = x[p] + sp * h[p];
          v[q] = x[q] + sq * h[q];
          corner[k++] = f(v);
        }
      }
      v[p] = x[p];
      v[q] = x[q];
      const double d = (corner[0] - corner[1] - corner[2] + corner[3]) / (4.0 * h[p] * h[q]);
      hess[p * n + q] = d;
      hess[q * n + p] = d;
    }
  }
  return hess;
}

bool invert_positive_definite(std::vector<double>& a, int n) {
  // Cholesky: a = L L', then a^-1 = L'^-1 L^-1 column by column.
  const auto N = static_cast<std::size_t>(n);
  std::vector<double> L(N * N, 0.0);
  for (std::size_t j = 0; j < N; ++j) {
    double d = a[j * N + j];
    for (std::size_t k = 0; k < j; ++k) d -= L[j * N + k] * L[j * N + k];
    // A pivot that is not clearly positive, relative to the diagonal it
    // came from, means a matrix that is singular to rounding.
    if (!(d > 1e-12 * std::abs(a[j * N + j])) || !(d > 0.0)) return false;
    const double ljj = std::sqrt(d);
    L[j * N + j] = ljj;
    for (std::size_t i = j + 1; i < N; ++i) {
      double s = a[i * N + j];
      for (std::size_t k = 0; k < j; ++k) s -= L[i * N + k] * L[j * N + k];
      L[i * N + j] = s / ljj;
    }
  }
  std::vector<double> inv(N * N, 0.0);
  std::vector<double> y(N), z(N);
  for (std::size_t c = 0; c < N; ++c) {
    // L y = e_c, then L' z = y.
    for (std::size_t i = 0; i < N; ++i) {
      double s = i == c ? 1.0 : 0.0;
      for (std::size_t k = 0; k < i; ++k) s -= L[i * N + k] * y[k];
      y[i] = s / L[i * N + i];
    }
    for (std::size_t i = N; i-- > 0;) {
      double s = y[i];
      for (std::size_t k = i + 1; k < N; ++k) s -= L[k * N + i] * z[k];
      z[i] = s / L[i * N + i];
    }
    for (std::size_t i = 0; i < N; ++i) inv[i * N + c] = z[i];
  }
  a = std::move(inv);
  return true;
}

bool logistic_metric(const RunState& rs) { return rs.IOGIVE != 1 && rs.IOGIVE != 2; }

std::vector<std::string> irt_names(const RunState& rs) {
  std::vector<std::string> names;
  for (int i = 1; i <= rs.NTHR; ++i) {
    const std::string n = "(" + std::to_string(i);
    names.push_back("ALPHA" + n + ")");
    if (logistic_metric(rs)) names.push_back("ALPHAL" + n + ")");
    names.push_back("LAMBDA" + n + ")");
    for (int c = 2; c <= rs.MC; ++c) names.push_back("BETA" + n + "," + std::to_string(c) + ")");
  }
  return names;
}

std::vector<double> irt_values(const RunState& rs) {
  const LatentMoments m = latent_moments(rs);
  const double sd = std::sqrt(m.V);
  std::vector<double> v;
  for (int i = 1; i <= rs.NTHR; ++i) {
    const double a = rs.SLOPE(rs.NSLOPE == 1 ? 1 : i);
    const double alpha = a * sd;
    v.push_back(alpha);
    if (logistic_metric(rs)) v.push_back(kLogisticScale * a * sd);
    v.push_back(alpha / std::sqrt(1.0 + alpha * alpha));
    for (int c = 2; c <= rs.MC; ++c) v.push_back((rs.THRESH(i, c) - m.M) / sd);
  }
  return v;
}

std::vector<IrtItem> irt_items(const RunState& rs, const InformationResult& info) {
  const auto find = [&info](const std::string& name) {
    for (const DerivedError& e : info.derived) {
      if (e.name == name) return e;
    }
    return DerivedError{name, kNaN, kNaN};
  };
  std::vector<IrtItem> items;
  for (int i = 1; i <= rs.NTHR; ++i) {
    IrtItem it;
    it.item = i;
    const std::string n = "(" + std::to_string(i);
    it.alpha = find("ALPHA" + n + ")");
    if (logistic_metric(rs)) it.alpha_logistic = find("ALPHAL" + n + ")");
    it.lambda = find("LAMBDA" + n + ")");
    for (int c = 2; c <= rs.MC; ++c)
      it.beta.push_back(find("BETA" + n + "," + std::to_string(c) + ")"));
    items.push_back(std::move(it));
  }
  return items;
}

std::vector<std::string> information_derived_names(const RunState& rs) {
  std::vector<std::string> names = derived_names(rs);
  for (std::string& n : accuracy_names(rs)) names.push_back(std::move(n));
  for (std::string& n : irt_names(rs)) names.push_back(std::move(n));
  return names;
}

std::vector<double> information_derived_values(const RunState& rs) {
  std::vector<double> v = derived_values(rs);
  for (const double a : accuracy_values(rs)) v.push_back(a);
  for (const double a : irt_values(rs)) v.push_back(a);
  return v;
}

std::vector<CorrelatedPair> strong_correlations(const InformationResult& info, double limit) {
  std::vector<CorrelatedPair> out;
  if (!info.defined) return out;
  const std::size_t n = info.positions.size();
  const std::vector<double>& c = info.covariance;
  for (std::size_t p = 0; p < n; ++p) {
    for (std::size_t q = p + 1; q < n; ++q) {
      const double r = c[p * n + q] / std::sqrt(c[p * n + p] * c[q * n + q]);
      if (std::abs(r) > limit) out.push_back({info.positions[p], info.positions[q], r});
    }
  }
  return out;
}

InformationResult observed_information(const RunState& fitted, bool halved_steps) {
  InformationResult res;
  res.role.assign(static_cast<std::size_t>(fitted.NV), InformationRole::Estimated);
  res.se.assign(static_cast<std::size_t>(fitted.NV), kNaN);
  for (int P = 1; P <= fitted.NV; ++P) {
    auto& role = res.role[static_cast<std::size_t>(P - 1)];
    if (fitted.IFIXED(P) != 0) {
      role = InformationRole::Held;
    } else if (bound_reached(fitted, P) != 0) {
      role = InformationRole::OnBound;
    } else {
      res.positions.push_back(P);
      res.names.push_back(parameter_name(fitted, P));
    }
  }
  const std::vector<std::string> names = information_derived_names(fitted);
  const std::vector<double> estimates = information_derived_values(fitted);
  for (std::size_t k = 0; k < names.size(); ++k) {
    res.derived.push_back({names[k], estimates[k], kNaN});
  }
  const std::size_t n = res.positions.size();
  if (n == 0) {
    res.problem = "no parameter is estimated away from its bounds";
    return res;
  }
  std::vector<double> x(n), h(n);
  for (std::size_t k = 0; k < n; ++k) {
    x[k] = fitted.X(res.positions[k]);
    h[k] = step_of(fitted, res.positions[k]);
  }
  Evaluator ev(fitted, res.positions);
  std::vector<double> cov, cov_half;
  std::vector<double> half = h;
  for (double& s : half) s *= 0.5;
  if (!covariance_with(ev, x, h, cov, res.problem)) return res;
  if (halved_steps) {
    if (!covariance_with(ev, x, half, cov_half, res.problem)) return res;
  } else {
    cov_half = cov;
  }
  res.defined = true;
  // The inverse formed column by column is symmetric only to rounding: the
  // covariance reported holds the mean of each pair of its entries (the
  // diagonal, and so the standard errors, as they are).
  res.covariance = cov;
  for (std::size_t p = 0; p < n; ++p) {
    for (std::size_t q = 0; q < p; ++q) {
      const double mean = 0.5 * (cov[p * n + q] + cov[q * n + p]);
      res.covariance[p * n + q] = mean;
      res.covariance[q * n + p] = mean;
    }
  }
  for (std::size_t k = 0; k < n; ++k) {
    const double se = std::sqrt(cov[k * n + k]);
    const double se_half = std::sqrt(cov_half[k * n + k]);
    res.se[static_cast<std::size_t>(res.positions[k] - 1)] = se;
    res.step_change = std::max(res.step_change, std::abs(se - se_half) / se_half);
  }

  // The delta method: the gradient of every derived quantity over the
  // estimated parameters by central differences with the same steps.
  const std::size_t m = estimates.size();
  std::vector<double> grad(m * n, 0.0);
  std::vector<double> v = x;
  for (std::size_t p = 0; p < n; ++p) {
    v[p] = x[p] + h[p];
    ev.at(v);
    const std::vector<double> up = information_derived_values(*ev.r);
    v[p] = x[p] - h[p];
    ev.at(v);
    const std::vector<double> down = information_derived_values(*ev.r);
    v[p] = x[p];
    for (std::size_t k = 0; k < m; ++k) grad[k * n + p] = (up[k] - down[k]) / (2.0 * h[p]);
  }
  for (std::size_t k = 0; k < m; ++k) {
    double var = 0.0;
    for (std::size_t p = 0; p < n; ++p) {
      for (std::size_t q = 0; q < n; ++q) {
        var += grad[k * n + p] * cov[p * n + q] * grad[k * n + q];
      }
    }
    res.derived[k].se = var >= 0.0 ? std::sqrt(var) : kNaN;
  }
  return res;
}

}  // namespace rps
