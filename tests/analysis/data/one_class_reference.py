#!/usr/bin/python3
"""An independent marginal-likelihood fit of the one-class model.

The graded normal-ogive model with one standard normal latent trait:
P(level >= k | theta) = Phi(a_i (theta - b_ik)) for rater i, the trait
integrated over 51 points evenly spaced on [-10, 10] with the normal
density's values normalized to sum to 1. The fit maximizes the
multinomial likelihood of the table by L-BFGS-B within the slopes' bounds
[0.01, 10] (as the program holds them), then refines the maximum by
Newton steps over the parameters off the bounds; the standard errors are
the square roots of the diagonal of the inverse of the observed
information, the negative Hessian of log L by central differences, over
the parameters off the bounds.

Run from the repository's top: /usr/bin/python3 tests/analysis/data/one_class_reference.py
It writes tests/analysis/data/one_class_reference.txt, which the C++ test
reads (the test does not run Python).
"""
import itertools
import math
import sys

import numpy as np
from scipy.optimize import minimize
from scipy.special import ndtr

SLOPE_LOWER, SLOPE_UPPER = float(np.float32(0.01)), 10.0
THETA = np.linspace(-10.0, 10.0, 51)
WEIGHT = np.exp(-0.5 * THETA ** 2)
WEIGHT = WEIGHT / WEIGHT.sum()


def read_table(path, raters, levels):
    counts = np.array([float(v) for v in open(path).read().split()])
    assert counts.size == levels ** raters, path
    # The first rater's level changes slowest, the last rater's fastest.
    pats = np.array(list(itertools.product(range(levels), repeat=raters)))
    return pats, counts


def unpack(x, raters, levels):
    a = x[:raters]
    b = x[raters:].reshape(raters, levels - 1)
    return a, b


def level_probabilities(x, raters, levels):
    """prob[i, j, L]: rater i at level j (0-based) at grid point L."""
    a, b = unpack(x, raters, levels)
    above = ndtr(a[:, None, None] * (THETA[None, None, :] - b[:, :, None]))
    cum = np.concatenate([np.ones((raters, 1, THETA.size)), above,
                          np.zeros((raters, 1, THETA.size))], axis=1)
    return cum[:, :-1, :] - cum[:, 1:, :]


def cell_probabilities(x, pats, levels):
    raters = pats.shape[1]
    prob = level_probabilities(x, raters, levels)
    like = np.ones((pats.shape[0], THETA.size))
    for i in range(raters):
        like *= prob[i, pats[:, i], :]
    return like @ WEIGHT


def loglik(x, pats, counts, levels):
    p = cell_probabilities(x, pats, levels)
    seen = counts > 0
    # A trial point of the search may make an observed cell impossible.
    return float(np.sum(counts[seen] * np.log(np.maximum(p[seen], 1e-300))))


def hessian(f, x, h):
    n = x.size
    H = np.zeros((n, n))
    for i in range(n):
        for j in range(i, n):
            def at(si, sj):
                y = x.copy()
                y[i] += si * h[i]
                y[j] += sj * h[j]
                return f(y)
            if i == j:
                v = (at(1, 0) - 2 * f(x) + at(-1, 0)) / h[i] ** 2
            else:
                v = (at(1, 1) - at(1, -1) - at(-1, 1) + at(-1, -1)) / (4 * h[i] * h[j])
            H[i, j] = H[j, i] = v
    return H


def fit(pats, counts, levels, start):
    raters = pats.shape[1]
    n = counts.sum()
    f = lambda x: -loglik(x, pats, counts, levels)
    bounds = [(SLOPE_LOWER, SLOPE_UPPER)] * raters + [(-10.0, 10.0)] * (raters * (levels - 1))
    res = minimize(f, start, method="L-BFGS-B", bounds=bounds,
                   options={"ftol": 1e-15, "gtol": 1e-11, "maxiter": 20000, "maxfun": 200000})
    x = res.x.copy()
    on_bound = np.array([x[i] >= SLOPE_UPPER - 1e-7 or x[i] <= SLOPE_LOWER + 1e-7
                         if i < raters else False for i in range(x.size)])
    for i in range(raters):
        if on_bound[i]:
            x[i] = SLOPE_UPPER if x[i] > 1.0 else SLOPE_LOWER
    free = np.where(~on_bound)[0]
    # Newton steps over the free parameters from the quasi-Newton optimum.
    def put(y, z):
        w = y.copy()
        w[free] = z
        return w
    for _ in range(8):
        fz = lambda z: f(put(x, z))
        z = x[free]
        h = 1e-4 * np.maximum(1.0, np.abs(z))
        grad = np.array([(fz(z + h[k] * np.eye(z.size)[k]) - fz(z - h[k] * np.eye(z.size)[k]))
                         / (2 * h[k]) for k in range(z.size)])
        H = hessian(fz, z, h)
        step = np.linalg.solve(H, grad)
        if f(put(x, z - step)) > f(x):
            break
        x = put(x, z - step)
    fz = lambda z: f(put(x, z))
    z = x[free]
    H = hessian(fz, z, 2e-4 * np.maximum(1.0, np.abs(z)))
    cov = np.linalg.inv(H)
    se = np.full(x.size, np.nan)
    se[free] = np.sqrt(np.diag(cov))
    p = cell_probabilities(x, pats, levels)
    e = n * p
    seen = counts > 0
    g2 = 2.0 * float(np.sum(counts[seen] * np.log(counts[seen] / e[seen])))
    x2 = float(np.sum((counts - e) ** 2 / e))
    # The report's log-likelihood: sum of O ln(E/N) over the observed cells.
    ll = loglik(x, pats, counts, levels)
    # Free parameters as the program's report counts them: every position
    # the search estimates, one that ends on its bound too.
    k = x.size
    df = counts.size - 1 - k
    return {
        "x": x, "se": se, "on_bound": on_bound, "g2": g2, "x2": x2, "loglik": ll, "k": k,
        "df": df, "aic": -2 * ll + 2 * k, "bic": -2 * ll + k * math.log(n),
        "adjusted_bic": -2 * ll + k * math.log((n + 2) / 24.0),
        "prob": level_probabilities(x, raters, levels),
    }


def write(out, name, r, raters, levels):
    out.write("case %s\n" % name)
    for key in ("g2", "x2", "loglik", "aic", "bic", "adjusted_bic"):
        out.write("%s %r\n" % (key, r[key]))
    out.write("k %d\ndf %d\n" % (r["k"], r["df"]))
    # Parameters in the program's order after the four latent ones: the
    # slopes, then each rater's thresholds.
    for p, (v, s, b) in enumerate(zip(r["x"], r["se"], r["on_bound"]), start=5):
        out.write("x %d %r %s\n" % (p, v, "bound" if b else repr(s)))
    for i in range(raters):
        for j in range(levels):
            for L in range(THETA.size):
                out.write("prob %d %d %d %r\n" % (i + 1, j + 1, L + 1, r["prob"][i, j, L]))
    out.write("end\n")


def main():
    # The anaesthetists' control file asks for the logistic ogive; the test
    # fits their table with the normal one.
    cases = [("pathologists", "examples/pathologists/DATA.RPS", 7, 2),
             ("anaesthetists", "examples/anaesthetists/DATA.RPS", 4, 4)]
    with open("tests/analysis/data/one_class_reference.txt", "w") as out:
        for name, path, raters, levels in cases:
            pats, counts = read_table(path, raters, levels)
            start = np.concatenate([np.full(raters, 1.0),
                                    np.tile(np.linspace(-0.5, 0.5, levels - 1), raters)])
            r = fit(pats, counts, levels, start)
            write(out, name, r, raters, levels)
            print(name, "G2", r["g2"], "k", r["k"], file=sys.stderr)


if __name__ == "__main__":
    main()
