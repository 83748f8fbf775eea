#!/usr/bin/python3
"""An independent fit of the two-class latent class model, for the tests.

Fits the unrestricted two-class latent class model (each rater's level
probabilities free in each class, local independence) by EM from many random
starts, written from the model alone with numpy, and its standard errors
from a difference Hessian of the log-likelihood (the C++ code forms it
analytically). Writes latent_class_reference.txt beside this script:

    case NAME
    loglik LL / g2 G2 / x2 X2 / reached K OF
    size2 PI2 SE
    p CLASS RATER LEVEL ESTIMATE SE        (SE "boundary" below 1e-6 or above 1-1e-6)
    end

Classes are ordered so that the second gives the higher levels more often.
Usage: /usr/bin/python3 tests/analysis/data/latent_class_reference.py
"""
import os
import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", "..", ".."))
B = 1e-6


def full_table(path, raters, levels):
    counts = np.array([float(v) for v in open(path).read().split()])
    assert counts.size == levels ** raters
    pats = np.array(np.unravel_index(np.arange(counts.size), (levels,) * raters)).T
    return pats, counts


def fit_full(pats, counts, levels, starts, rng):
    keep = counts > 0
    x, o = pats[keep], counts[keep]
    n, r = x.shape
    onehot = np.zeros((n, r, levels))
    onehot[np.arange(n)[:, None], np.arange(r)[None, :], x] = 1.0

    def probs(pi2, p):  # p: (2, r, levels)
        f = np.stack([np.prod(np.sum(onehot * p[c][None], axis=2), axis=1) for c in (0, 1)], 1)
        return f * np.array([1 - pi2, pi2])[None]

    best = None
    lls = []
    for _ in range(starts):
        pi2 = rng.uniform(0.2, 0.8)
        p = rng.dirichlet(np.ones(levels), size=(2, r))
        prev = -np.inf
        for it in range(20000):
            a = probs(pi2, p)
            tot = a.sum(1)
            ll = np.sum(o * np.log(tot))
            w = a / tot[:, None] * o[:, None]
            size = w.sum(0)
            pi2 = size[1] / size.sum()
            p = np.einsum("nc,nrl->crl", w, onehot) / size[:, None, None]
            if ll - prev < 1e-13:
                break
            prev = ll
        ll = np.sum(o * np.log(probs(pi2, p).sum(1)))
        lls.append(ll)
        if best is None or ll > best[0]:
            best = (ll, pi2, p)
    ll, pi2, p = best
    score = [np.sum(p[c] * np.arange(1, levels + 1)[None]) for c in (0, 1)]
    if score[0] > score[1]:
        p = p[::-1].copy()
        pi2 = 1 - pi2
    reached = sum(1 for v in lls if ll - v <= 1e-4)

    # Free parameters: pi2, then per class and rater the non-boundary levels
    # after the first non-boundary one.
    free = [("pi",)]
    for c in (0, 1):
        for i in range(r):
            nb = [j for j in range(levels) if B <= p[c, i, j] <= 1 - B]
            for j in nb[1:]:
                free.append((c, i, j, nb[0]))
    theta0 = np.array([pi2] + [p[f[0], f[1], f[2]] for f in free[1:]])

    def loglik(theta):
        q = p.copy()
        for k, f in enumerate(free[1:], 1):
            q[f[0], f[1], f[2]] += theta[k] - theta0[k]
            q[f[0], f[1], f[3]] -= theta[k] - theta0[k]
        return np.sum(o * np.log(probs(theta[0], q).sum(1)))

    m = len(theta0)
    h = 1e-5
    H = np.zeros((m, m))
    for a_ in range(m):
        for b_ in range(m):
            ea, eb = np.eye(m)[a_] * h, np.eye(m)[b_] * h
            H[a_, b_] = (loglik(theta0 + ea + eb) - loglik(theta0 + ea - eb)
                         - loglik(theta0 - ea + eb) + loglik(theta0 - ea - eb)) / (4 * h * h)
    cov = np.linalg.inv(-H)
    se = {}
    for c in (0, 1):
        for i in range(r):
            idx = [k for k, f in enumerate(free) if k > 0 and f[0] == c and f[1] == i]
            for j in range(levels):
                if not (B <= p[c, i, j] <= 1 - B):
                    se[(c, i, j)] = None
                    continue
                own = [k for k in idx if free[k][2] == j]
                ks = own if own else idx
                se[(c, i, j)] = float(np.sqrt(np.sum(cov[np.ix_(ks, ks)])))
    return stats(counts, pats_prob(pats, pi2, p), ll, reached, starts, pi2,
                 np.sqrt(cov[0, 0]), p, se)


def pats_prob(pats, pi2, p):
    r = pats.shape[1]
    f = [np.prod(p[c][np.arange(r)[None, :], pats], axis=1) for c in (0, 1)]
    return (1 - pi2) * f[0] + pi2 * f[1]


def stats(counts, prob, ll, reached, starts, pi2, se_pi2, p, se):
    n = counts.sum()
    e = prob * n
    pos = counts > 0
    g2 = 2 * np.sum(counts[pos] * np.log(counts[pos] / e[pos]))
    x2 = np.sum((counts - e) ** 2 / e)
    return dict(loglik=ll, g2=g2, x2=x2,
                reached=(reached, starts), size2=(pi2, se_pi2), p=p, se=se)


def fit_panel(counts, panel, starts, rng):
    from math import comb
    k = np.arange(panel + 1)
    cb = np.array([comb(panel, v) for v in k], dtype=float)

    def probs(pi2, p):
        return np.stack([cb * p[c] ** k * (1 - p[c]) ** (panel - k) for c in (0, 1)], 1) * \
            np.array([1 - pi2, pi2])[None]

    best, lls = None, []
    for _ in range(starts):
        pi2, p = rng.uniform(0.2, 0.8), rng.uniform(0.05, 0.95, 2)
        prev = -np.inf
        for it in range(20000):
            a = probs(pi2, p)
            tot = a.sum(1)
            ll = np.sum(counts * np.log(tot))
            w = a / tot[:, None] * counts[:, None]
            pi2 = w[:, 1].sum() / w.sum()
            p = (w * k[:, None]).sum(0) / (panel * w.sum(0))
            if ll - prev < 1e-13:
                break
            prev = ll
        ll = np.sum(counts * np.log(probs(pi2, p).sum(1)))
        lls.append(ll)
        if best is None or ll > best[0]:
            best = (ll, pi2, p)
    ll, pi2, p = best
    if p[0] > p[1]:
        p, pi2 = p[::-1].copy(), 1 - pi2

    def loglik(t):
        return np.sum(counts * np.log(probs(t[0], t[1:]).sum(1)))

    t0 = np.array([pi2, p[0], p[1]])
    h, m = 1e-5, 3
    H = np.zeros((m, m))
    for a_ in range(m):
        for b_ in range(m):
            ea, eb = np.eye(m)[a_] * h, np.eye(m)[b_] * h
            H[a_, b_] = (loglik(t0 + ea + eb) - loglik(t0 + ea - eb) - loglik(t0 - ea + eb)
                         + loglik(t0 - ea - eb)) / (4 * h * h)
    cov = np.linalg.inv(-H)
    pp = np.array([[[1 - p[c], p[c]]] for c in (0, 1)])
    se = {(c, 0, j): float(np.sqrt(cov[1 + c, 1 + c])) for c in (0, 1) for j in (0, 1)}
    reached = sum(1 for v in lls if ll - v <= 1e-4)
    return stats(counts, probs(pi2, p).sum(1), ll, reached, starts, pi2, np.sqrt(cov[0, 0]),
                 pp, se)


def three_raters():
    """A 3-rater table of 3 ordered levels, drawn from a latent class model."""
    rng = np.random.default_rng(2027)
    pi2 = 0.4
    p = np.array([[[0.75, 0.2, 0.05], [0.7, 0.25, 0.05], [0.8, 0.15, 0.05]],
                  [[0.1, 0.3, 0.6], [0.05, 0.35, 0.6], [0.15, 0.25, 0.6]]])
    pats = np.array(np.unravel_index(np.arange(27), (3, 3, 3))).T
    prob = pats_prob(pats, pi2, p)
    return pats, rng.multinomial(300, prob / prob.sum()).astype(float)


def write(out, name, s, levels):
    out.write(f"case {name}\n")
    out.write(f"loglik {s['loglik']!r}\ng2 {s['g2']!r}\nx2 {s['x2']!r}\n")
    out.write(f"reached {s['reached'][0]} {s['reached'][1]}\n")
    out.write(f"size2 {float(s['size2'][0])!r} {float(s['size2'][1])!r}\n")
    p = s["p"]
    for c in (0, 1):
        for i in range(p.shape[1]):
            for j in range(levels):
                v = s["se"][(c, i, j)]
                out.write(f"p {c + 1} {i + 1} {j + 1} {float(p[c, i, j])!r} "
                          f"{'boundary' if v is None else repr(v)}\n")
    out.write("end\n")


def main():
    rng = np.random.default_rng(1)
    with open(os.path.join(HERE, "latent_class_reference.txt"), "w") as out:
        pats, counts = full_table(os.path.join(ROOT, "examples/pathologists/DATA.RPS"), 7, 2)
        write(out, "pathologists", fit_full(pats, counts, 2, 200, rng), 2)
        pats, counts = full_table(os.path.join(ROOT, "examples/anaesthetists/DATA.RPS"), 4, 4)
        write(out, "anaesthetists", fit_full(pats, counts, 4, 200, rng), 4)
        pats, counts = three_raters()
        # The table as a full table, and as an indexed one that lists its
        # observed cells in reverse order.
        with open(os.path.join(HERE, "three_raters", "DATA.RPS"), "w", newline="") as t:
            for row in counts.reshape(9, 3):
                t.write(" ".join(f"{int(v):3d}" for v in row) + "\r\n")
        listed = [(pat, c) for pat, c in zip(pats, counts) if c > 0][::-1]
        with open(os.path.join(HERE, "three_raters_indexed", "DATA.RPS"), "w", newline="") as t:
            t.write(f"{len(listed)}            listed cells, those observed\r\n")
            for pat, c in listed:
                t.write(" ".join(str(v + 1) for v in pat) + f" {int(c):4d}\r\n")
        write(out, "three_raters", fit_full(pats, counts, 3, 200, rng), 3)
        counts = np.array([float(v) for v in
                           open(os.path.join(ROOT, "examples/neurosis/DATA.RPS")).read().split()])
        write(out, "neurosis", fit_panel(counts, 6, 200, rng), 2)


if __name__ == "__main__":
    main()
