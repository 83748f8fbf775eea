#include "analysis/latent_class.h"

#include <cmath>
#include <limits>
#include <random>
#include <utility>

#include "analysis/exact_draws.h"
#include "analysis/information.h"
#include "analysis/progress.h"
#include "report/fit.h"

namespace rps {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Observed frequencies at or below this do not enter the likelihood, as in
// the report: the single-precision 1.0e-6 carried in double.
constexpr double kMinObserved = static_cast<double>(1.0e-6f);
constexpr double kBoundary = 1e-6;            // a probability this close to 0 or 1
constexpr double kStartRise = 1e-10;          // a start's EM stops below this rise
constexpr double kBestRise = 1e-13;           // the best one's continuation stops below it
constexpr int kStartIterations = 5000;        // at most, per start
constexpr int kBestIterations = 100000;       // at most, for the continuation
constexpr double kSameOptimum = 1e-4;         // log-likelihoods this close reach the same optimum
constexpr std::uint32_t kStreamTag = 0x4c43;  // the starts' own stream

// The table as the EM sees it: the listed cells that enter the likelihood.
struct Table {
  bool panel = false;
  int raters = 0;  // R
  int levels = 0;  // MC
  int panel_size = 0;
  double cases = 0.0;
  std::vector<int> cell;         // the listed cell (1-based) of each entry
  std::vector<double> observed;  // O
  std::vector<int> level;        // R levels (0-based) per entry; a panel: positive ratings
  std::vector<double> comb;      // C(n, k) of a panel's entry, 1 otherwise
};

struct Params {
  double pi2 = 0.5;
  std::vector<double> p[2];  // [c][i MC + j], a panel: [c][0] = p_c
};

// π_c times the probability of entry e's responses in class c (the panel's
// C(n, k) left out: it cancels in the posterior and is added to P).
double joint(const Table& t, const Params& q, int c, std::size_t e) {
  double f = c == 0 ? 1.0 - q.pi2 : q.pi2;
  const auto& p = q.p[c];
  if (t.panel) {
    const int k = t.level[e];
    return f * std::pow(p[0], k) * std::pow(1.0 - p[0], t.panel_size - k);
  }
  const auto mc = static_cast<std::size_t>(t.levels);
  for (std::size_t i = 0; i < static_cast<std::size_t>(t.raters); ++i) {
    f *= p[i * mc + static_cast<std::size_t>(t.level[e * static_cast<std::size_t>(t.raters) + i])];
  }
  return f;
}

double log_likelihood(const Table& t, const Params& q) {
  double ll = 0.0;
  for (std::size_t e = 0; e < t.observed.size(); ++e) {
    ll += t.observed[e] * std::log(t.comb[e] * (joint(t, q, 0, e) + joint(t, q, 1, e)));
  }
  return ll;
}

// One EM iteration from q; returns the log-likelihood at q (before it).
double em_step(const Table& t, Params& q) {
  const auto mc = static_cast<std::size_t>(t.levels);
  const auto r = static_cast<std::size_t>(t.raters);
  Params next;
  double size[2] = {0.0, 0.0};
  for (int c = 0; c < 2; ++c) next.p[c].assign(q.p[c].size(), 0.0);
  double ll = 0.0;
  for (std::size_t e = 0; e < t.observed.size(); ++e) {
    const double a[2] = {joint(t, q, 0, e), joint(t, q, 1, e)};
    const double both = a[0] + a[1];
    ll += t.observed[e] * std::log(t.comb[e] * both);
    for (int c = 0; c < 2; ++c) {
      const double w = t.observed[e] * a[c] / both;
      size[c] += w;
      if (t.panel) {
        next.p[c][0] += w * t.level[e];
      } else {
        for (std::size_t i = 0; i < r; ++i) {
          next.p[c][i * mc + static_cast<std::size_t>(t.level[e * r + i])] += w;
        }
      }
    }
  }
  for (int c = 0; c < 2; ++c) {
    if (!(size[c] > 0.0)) {
      next.p[c] = q.p[c];  // an empty class keeps its probabilities
      continue;
    }
    const double d = t.panel ? size[c] * t.panel_size : size[c];
    for (double& v : next.p[c]) v /= d;
  }
  next.pi2 = size[1] / (size[0] + size[1]);
  q = std::move(next);
  return ll;
}

// EM from q until a rise below `rise` or `limit` iterations; returns the
// log-likelihood at the final q and whether it stopped for the rise.
std::pair<double, bool> run_em(const Table& t, Params& q, double rise, int limit, int& iterations) {
  double previous = -std::numeric_limits<double>::infinity();
  for (int it = 0; it < limit; ++it) {
    const double ll = em_step(t, q);
    ++iterations;
    if (ll - previous < rise && it > 0) return {log_likelihood(t, q), true};
    previous = ll;
  }
  return {log_likelihood(t, q), false};
}

Params random_start(const Table& t, std::mt19937_64& gen) {
  Params q;
  q.pi2 = 0.2 + 0.6 * unit_uniform(gen);
  const int groups = t.panel ? 1 : t.raters;
  const auto mc = static_cast<std::size_t>(t.levels);
  for (int c = 0; c < 2; ++c) {
    if (t.panel) {
      q.p[c] = {0.05 + 0.9 * unit_uniform(gen)};
      continue;
    }
    q.p[c].assign(static_cast<std::size_t>(groups) * mc, 0.0);
    for (std::size_t i = 0; i < static_cast<std::size_t>(groups); ++i) {
      // Uniform on the simplex: normalized exponential draws.
      double sum = 0.0;
      for (std::size_t j = 0; j < mc; ++j) {
        const double v = -std::log(1.0 - unit_uniform(gen));
        q.p[c][i * mc + j] = v;
        sum += v;
      }
      for (std::size_t j = 0; j < mc; ++j) q.p[c][i * mc + j] /= sum;
    }
  }
  return q;
}

// Σ_i Σ_j j p(c, i, j): how much class c's raters give the higher levels.
double level_score(const Table& t, const Params& q, int c) {
  if (t.panel) return q.p[c][0];
  const auto mc = static_cast<std::size_t>(t.levels);
  double s = 0.0;
  for (std::size_t k = 0; k < q.p[c].size(); ++k) s += static_cast<double>(k % mc + 1) * q.p[c][k];
  return s;
}

bool on_boundary(double p) { return p < kBoundary || p > 1.0 - kBoundary; }

// A free parameter of the information matrix: π2 (c = -1), or the
// probability of level j of rater i in class c against the reference level
// ref of that rater and class (a panel: j = 1, ref = 0, the positive and
// the negative rating).
struct Free {
  int c = -1, i = 0, j = 0, ref = 0;
};

// The observed information of the free parameters (the negative Hessian of
// LL) at q, inverted in place; false when it is not positive definite.
bool information_covariance(const Table& t, const Params& q, const std::vector<Free>& free,
                            std::vector<double>& cov) {
  const std::size_t n = free.size();
  const auto r = static_cast<std::size_t>(t.raters);
  const auto mc = static_cast<std::size_t>(t.levels);
  std::vector<double> hess(n * n, 0.0);
  std::vector<double> grad(n), second(n * n);
  for (std::size_t e = 0; e < t.observed.size(); ++e) {
    const double a[2] = {joint(t, q, 0, e), joint(t, q, 1, e)};
    const double P = a[0] + a[1];  // the panel's C(n, k) cancels in d ln P
    std::fill(grad.begin(), grad.end(), 0.0);
    std::fill(second.begin(), second.end(), 0.0);
    // The product of class c's factors of entry e other than raters i and
    // i2 (i2 = i for one rater left out), without dividing by any.
    const auto rest = [&](int c, std::size_t i, std::size_t i2) {
      double f = 1.0;
      for (std::size_t k = 0; k < r; ++k) {
        if (k == i || k == i2) continue;
        f *=
            q.p[static_cast<std::size_t>(c)][k * mc + static_cast<std::size_t>(t.level[e * r + k])];
      }
      return f;
    };
    // d P / d p(c, i, j) per unit of π_c: the rest times +1 at level j and
    // -1 at the reference level.
    const auto sign = [&](const Free& f) {
      const int x = t.level[e * r + static_cast<std::size_t>(f.i)];
      return (x == f.j ? 1.0 : 0.0) - (x == f.ref ? 1.0 : 0.0);
    };
    for (std::size_t u = 0; u < n; ++u) {
      const Free& fu = free[u];
      const double pic = fu.c == 0 ? 1.0 - q.pi2 : q.pi2;
      if (fu.c < 0) {
        // a_c = π_c f_c: d P / d π2 = f_2 - f_1.
        const double f1 = a[0] / (1.0 - q.pi2), f2 = a[1] / q.pi2;
        grad[u] = f2 - f1;
        continue;
      }
      if (t.panel) {
        const int k = t.level[e];
        const double p = q.p[static_cast<std::size_t>(fu.c)][0];
        const double f = a[fu.c] / pic;
        const double m = t.panel_size - k;
        const double d1 = k / p - m / (1.0 - p);
        grad[u] = pic * f * d1;
        continue;
      }
      const double s = sign(fu);
      grad[u] =
          s == 0.0 ? 0.0
                   : pic * s *
                         rest(fu.c, static_cast<std::size_t>(fu.i), static_cast<std::size_t>(fu.i));
    }
    // Second derivatives of P: π2 with a probability of class c gives
    // ±(d f_c / d p); two probabilities of one class and two raters give
    // π_c times both signs times the rest; of one rater, or of two
    // classes, 0 (P is linear in each rater's probabilities). A panel's
    // p_c enters through a power.
    for (std::size_t u = 0; u < n; ++u) {
      for (std::size_t v = u; v < n; ++v) {
        const Free& fu = free[u];
        const Free& fv = free[v];
        double d = 0.0;
        if (fu.c < 0 && fv.c >= 0) {
          const double pic = fv.c == 0 ? 1.0 - q.pi2 : q.pi2;
          d = (fv.c == 1 ? 1.0 : -1.0) * grad[v] / pic;
        } else if (fu.c >= 0 && fv.c == fu.c) {
          const double pic = fu.c == 0 ? 1.0 - q.pi2 : q.pi2;
          if (t.panel) {
            const int k = t.level[e];
            const double p = q.p[static_cast<std::size_t>(fu.c)][0];
            const double m = t.panel_size - k;
            const double f = a[fu.c] / pic;
            const double d1 = k / p - m / (1.0 - p);
            d = pic * f * (d1 * d1 - k / (p * p) - m / ((1.0 - p) * (1.0 - p)));
          } else if (fu.i != fv.i) {
            const double s = sign(fu) * sign(fv);
            d = s == 0.0 ? 0.0
                         : pic * s *
                               rest(fu.c, static_cast<std::size_t>(fu.i),
                                    static_cast<std::size_t>(fv.i));
          }
        }
        second[u * n + v] = d;
      }
    }
    const double o = t.observed[e];
    for (std::size_t u = 0; u < n; ++u) {
      for (std::size_t v = u; v < n; ++v) {
        const double h = o * (second[u * n + v] / P - grad[u] * grad[v] / (P * P));
        hess[u * n + v] += h;
        if (v != u) hess[v * n + u] += h;
      }
    }
  }
  for (double& h : hess) h = -h;  // the information
  if (!invert_positive_definite(hess, static_cast<int>(n))) return false;
  cov = std::move(hess);
  return true;
}

}  // namespace

const ClassProbability& class_probability(const LatentClassResult& r, int c, int i, int j) {
  return r.probability[c - 1][static_cast<std::size_t>((i - 1) * r.levels + (j - 1))];
}

LatentClassResult fit_latent_class(const RunState& fitted, std::uint64_t seed, int starts) {
  LatentClassResult res;
  const RunState& rs = fitted;
  const bool panel = rs.IVARY == 1;
  res.raters = panel ? 1 : rs.NITEMS;
  res.levels = panel ? 2 : rs.MC;
  res.parameters = panel ? 3 : 1 + 2 * res.raters * (res.levels - 1);
  res.df = rs.NCELL - 1 - res.parameters;
  res.seed = seed;
  res.starts = starts;
  // The latent-trait side, as the report counts it.
  res.trait = information_criteria(rs);
  res.trait_g2 = rs.GSQ;
  res.trait_df = fit_statistics(rs).DF;

  if (res.df < 0) {
    res.problem = "the latent class model has " + std::to_string(res.parameters) +
                  " free parameters but the table only " + std::to_string(rs.NCELL - 1) +
                  " independent cells (df " + std::to_string(res.df) +
                  "), so it cannot be identified";
    return res;
  }
  if (!panel && rs.NITEMS < 3) {
    res.problem = "with " + std::to_string(rs.NITEMS) + (rs.NITEMS == 1 ? " rater" : " raters") +
                  " the two-class latent class model is not identified (df " +
                  std::to_string(res.df) + " counts " + std::to_string(res.parameters) +
                  " parameters against " + std::to_string(rs.NCELL) +
                  " cells, but its fitted table, of rank 2, is given alike by many sets of class "
                  "sizes and probabilities); it needs 3 raters or more";
    return res;
  }

  Table t;
  t.panel = panel;
  t.raters = res.raters;
  t.levels = res.levels;
  t.panel_size = rs.NITEMS;
  t.cases = rs.NCASES;
  for (int N = 1; N <= rs.NPAT; ++N) {
    if (!(rs.OBSF(N) > kMinObserved)) continue;
    t.cell.push_back(N);
    t.observed.push_back(rs.OBSF(N));
    if (panel) {
      t.level.push_back(N - 1);
      t.comb.push_back(static_cast<double>(rs.NCOMB(N)));
    } else {
      for (int I = 1; I <= rs.NITEMS; ++I) t.level.push_back(rs.IPAT(N, I) - 1);
      t.comb.push_back(1.0);
    }
  }

  // Every start, its own generator: the same starts whatever the order.
  Params best;
  double best_ll = -std::numeric_limits<double>::infinity();
  std::vector<double> lls;
  ProgressLoop progress("latent class starts", starts);
  for (int s = 0; s < starts; ++s, progress.step()) {
    std::mt19937_64 gen = stream_generator(seed, s, kStreamTag);
    Params q = random_start(t, gen);
    int iterations = 0;
    const double ll = run_em(t, q, kStartRise, kStartIterations, iterations).first;
    lls.push_back(ll);
    if (ll > best_ll) {
      best_ll = ll;
      best = q;
    }
  }
  if (!std::isfinite(best_ll)) {
    res.problem = "no start of the EM reached a finite log-likelihood";
    return res;
  }
  for (double ll : lls) res.reached += best_ll - ll <= kSameOptimum ? 1 : 0;
  const auto end = run_em(t, best, kBestRise, kBestIterations, res.iterations);
  res.converged = end.second;
  if (level_score(t, best, 0) > level_score(t, best, 1)) {
    std::swap(best.p[0], best.p[1]);
    best.pi2 = 1.0 - best.pi2;
  }
  res.fitted = true;

  // The statistics over the listed cells, as the report counts them.
  double listed = 0.0;
  for (int N = 1; N <= rs.NPAT; ++N) {
    double P = 0.0;
    for (int c = 0; c < 2; ++c) {
      double f = c == 0 ? 1.0 - best.pi2 : best.pi2;
      if (panel) {
        const int k = N - 1;
        f *= static_cast<double>(rs.NCOMB(N)) * std::pow(best.p[c][0], k) *
             std::pow(1.0 - best.p[c][0], rs.NITEMS - k);
      } else {
        for (int I = 1; I <= rs.NITEMS; ++I) {
          f *= best.p[c][static_cast<std::size_t>((I - 1) * t.levels + rs.IPAT(N, I) - 1)];
        }
      }
      P += f;
    }
    const double E = P * rs.NCASES, O = rs.OBSF(N);
    res.expected.push_back(E);
    if (O > kMinObserved) res.log_likelihood += O * std::log(E / rs.NCASES);
    if (O >= kMinObserved) res.g2 += 2.0 * O * std::log(O / E);
    res.x2 += (O - E) * (O - E) / E;
    listed += E;
  }
  res.x2 += rs.NCASES - listed;
  const double k = res.parameters;
  res.aic = -2.0 * res.log_likelihood + 2.0 * k;
  res.bic = -2.0 * res.log_likelihood + k * std::log(rs.NCASES);
  res.adjusted_bic = -2.0 * res.log_likelihood + k * std::log((rs.NCASES + 2.0) / 24.0);

  // The estimates, the boundary ones marked, and the free parameters.
  res.class_size[0] = {1.0 - best.pi2, on_boundary(best.pi2), kNaN};
  res.class_size[1] = {best.pi2, on_boundary(best.pi2), kNaN};
  const int groups = res.raters;
  const int mc = res.levels;
  std::vector<Free> free;
  if (!on_boundary(best.pi2)) free.push_back({});
  for (int c = 0; c < 2; ++c) {
    res.probability[c].resize(static_cast<std::size_t>(groups * mc));
    for (int i = 0; i < groups; ++i) {
      int ref = -1;
      for (int j = 0; j < mc; ++j) {
        const double p = panel ? (j == 1 ? best.p[c][0] : 1.0 - best.p[c][0])
                               : best.p[c][static_cast<std::size_t>(i * mc + j)];
        const bool b = on_boundary(p);
        res.probability[c][static_cast<std::size_t>(i * mc + j)] = {p, b, kNaN};
        if (b) continue;
        if (ref < 0) {
          ref = j;
        } else {
          free.push_back({c, i, j, ref});
        }
      }
    }
  }
  if (on_boundary(best.pi2)) {
    res.se_problem =
        "a class is empty, so the probabilities of that class are not identified and the fit "
        "is that of one class";
    return res;
  }
  std::vector<double> cov;
  if (!information_covariance(t, best, free, cov)) {
    res.se_problem =
        "the observed information is not positive definite: the model is not identified at "
        "this estimate";
    return res;
  }
  res.se_defined = true;
  const std::size_t n = free.size();
  res.class_size[0].se = res.class_size[1].se = std::sqrt(cov[0]);
  // Each probability's variance: its own, or for a reference level that of
  // the sum of the rater's other free levels.
  for (int c = 0; c < 2; ++c) {
    for (int i = 0; i < groups; ++i) {
      std::vector<std::size_t> mine;
      for (std::size_t u = 0; u < n; ++u) {
        if (free[u].c == c && free[u].i == i) mine.push_back(u);
      }
      for (int j = 0; j < mc; ++j) {
        ClassProbability& cp = res.probability[c][static_cast<std::size_t>(i * mc + j)];
        if (cp.boundary) continue;
        double var = 0.0;
        bool own = false;
        for (std::size_t u : mine) {
          if (free[u].j == j) {
            var = cov[u * n + u];
            own = true;
          }
        }
        if (!own) {  // the reference level
          for (std::size_t u : mine) {
            for (std::size_t v : mine) var += cov[u * n + v];
          }
        }
        cp.se = std::sqrt(var);
      }
    }
  }
  return res;
}

}  // namespace rps
