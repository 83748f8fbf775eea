#!/usr/bin/env python3
"""Coverage of the bootstrap's 95% intervals on simulated data.

Draws data sets from a known model (a design, below), fits each with
`rpse --starts S --bootstrap B --json`, and counts how often the intervals
of the fit hold the true value: for every free parameter the percentile
interval; for every derived quantity (V, 1/SLOPE, R, R2, T) and accuracy
index (SE, SP, PREV(2), PV+, PV-, PC) the percentile interval and every
other interval the JSON gives (the transformed normal interval
`transformed_lower`/`transformed_upper`, and the bias-corrected one
`bc_lower`/`bc_upper` of earlier versions, the studentized one
`studentized_lower`/`studentized_upper`, and the bias-corrected and
accelerated one `bca_lower`/`bca_upper` of the build that was measured with
it, when present). The true cell
probabilities and the true derived quantities come from rpse itself: one
evaluation at the true parameters (--max-evaluations 1) and the expected
frequencies and derived estimates of its JSON results. An interval's
coverage is its share among the sets where it is defined; the sets where
it is undefined (null in the JSON) are counted beside it.

Designs:
  raters5        5 dichotomous raters, normal ogive, both standard deviations
                 held at 1, 21 latent levels, 500 cases a table
  anaesthetists  the four anaesthetists' table (examples/anaesthetists: 4
                 levels, logistic ogive, 51 latent levels) fitted with XSD(1)
                 held at 1: its most often reached optimum is the truth,
                 45 cases a table like the table itself; its likelihood has
                 distant optima of nearly equal height (docs/search-and-
                 bootstrap.md says how the design was chosen)

Several fits run at once (-j N, or the environment's JOBS; default: the
cores), each on --jobs threads (default 1 when several fits run at once).

Usage: scripts/coverage_study.py [--design raters5] [--sets 200] [--cases N]
                                 [--starts 16] [--replicates 100] [--seed 1]
                                 [-j N] [--jobs T] [--rpse build/rpse]
                                 [--table FILE] [--save FILE] [--keep]
"""
import argparse
import concurrent.futures
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time


def control_lines(title, maxfn, iprev, nlev, nitems, mc, iogive, held):
    lines = [title, f"{maxfn:4d}", f"{iprev:4d}", "   0", f"{nlev:4d}", f"{nitems:4d}",
             f"{mc:4d}", "   2", f"{iogive:4d}", "   0", "   0", "   0", "   0", "   0"]
    fixed = [f"{p:4d}" for p in held]
    return lines + fixed + [""] * (10 - len(fixed))


class Design:
    def __init__(self, name, title, truth, nlev, nitems, mc, iogive, held, cases):
        self.name, self.title, self.truth = name, title, truth
        self.order = list(truth)
        self.nlev, self.nitems, self.mc, self.iogive = nlev, nitems, mc, iogive
        self.held, self.cases = held, cases

    def control(self):
        lines = control_lines(self.title, 9999, 0, self.nlev, self.nitems, self.mc,
                              self.iogive, self.held)
        lines += [f"{self.truth[name]:10.4f}" for name in self.order]
        return "\n".join(lines) + "\n"

    def cells(self):
        return self.mc ** self.nitems

    def data(self, counts):
        per_line = self.mc * self.mc
        rows = [" ".join(str(c) for c in counts[i:i + per_line])
                for i in range(0, len(counts), per_line)]
        return "\n".join(rows) + "\n"

    # The truth labelled as a fit with its classes exchanged would have it,
    # and the free parameters that can be compared so: the latent ones not
    # when the exchange would move a held standard deviation.
    def exchanged_truth(self):
        t = dict(self.truth)
        t["HDIFF"] = -t["HDIFF"]
        t["XSD(1)"], t["XSD(2)"] = t["XSD(2)"], t["XSD(1)"]
        t["PREV(2)"] = 1.0 - t["PREV(2)"]
        moved = any(t[n] != self.truth[n] for n in ("XSD(1)", "XSD(2)")
                    if self.order.index(n) + 1 in self.held)
        latent = ("HDIFF", "XSD(1)", "XSD(2)", "PREV(2)")
        return t, (lambda name: not (moved and name in latent))


def raters5():
    truth = {
        "HDIFF": 1.0, "XSD(1)": 1.0, "XSD(2)": 1.0, "PREV(2)": 0.4,
        "SLOPE(1)": 1.5, "SLOPE(2)": 2.0, "SLOPE(3)": 1.0, "SLOPE(4)": 2.5, "SLOPE(5)": 1.2,
        "THRESH(1,2)": 0.0, "THRESH(2,2)": 0.3, "THRESH(3,2)": -0.2, "THRESH(4,2)": 0.5,
        "THRESH(5,2)": 0.1,
    }
    return Design("raters5", "Coverage study: 5 raters, SDs held at 1", truth, nlev=21,
                  nitems=5, mc=2, iogive=1, held=[2, 3], cases=500)


def anaesthetists():
    # The optimum of the anaesthetists' table with XSD(1) held at 1 that 62
    # of 64 searches of --starts 64 reach (G2 50.9705); the two better ones
    # (G2 49.0932 and 49.1004, one search each) lie far from it and from
    # each other, with XSD(2) on its bound 0.5 and the slope of
    # anaesthetist 4 on its bound 10, so that they make no truth whose
    # intervals can be counted.
    values = [3.2451487728, 1.0, 2.1789954917, 0.6485510785,
              0.5523032332, 0.7514127627, 0.8546612411, 0.9738076723,
              -0.8449728849, 3.2448752680, 6.9412927355,
              0.6630382926, 4.8045882616, 6.6181711132,
              -0.0607159625, 4.1341336797, 6.5062893598,
              1.0889572154, 4.3626133582, 6.9491881984]
    names = ["HDIFF", "XSD(1)", "XSD(2)", "PREV(2)"] + [f"SLOPE({i})" for i in range(1, 5)]
    names += [f"THRESH({i},{j})" for i in range(1, 5) for j in range(2, 5)]
    return Design("anaesthetists", "Coverage study: the anaesthetists' fit, XSD(1) held at 1",
                  dict(zip(names, values)), nlev=51, nitems=4, mc=4, iogive=3, held=[2],
                  cases=45)


DESIGNS = {"raters5": raters5, "anaesthetists": anaesthetists}


def run(rpse, folder, args):
    with open(os.devnull, "w") as null:
        return subprocess.run([rpse] + args, cwd=folder, stdout=null, stderr=subprocess.PIPE,
                              text=True).returncode


def true_probabilities(rpse, work, design):
    folder = os.path.join(work, "truth")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "INPUT.RPS"), "w") as f:
        f.write(design.control())
    with open(os.path.join(folder, "DATA.RPS"), "w") as f:
        f.write(design.data([1] * design.cells()))
    run(rpse, folder, ["--max-evaluations", "1", "--details", "--json", "r.json"])
    with open(os.path.join(folder, "r.json")) as f:
        results = json.load(f)
    expected = [p["expected"] for p in results["patterns"]]
    total = sum(expected)
    derived = {d["name"]: d["estimate"] for d in results["details"]["information"]["derived"]}
    return [e / total for e in expected], derived


# Derived quantities that do not depend on which class is the second.
def label_free(name):
    return name.startswith("R(") or name.startswith("R2(") or name.startswith("1/SLOPE(") \
        or name.startswith("T(") or name == "V"


# The intervals of a statistic of the JSON, by name: the percentile one and
# the others it gives.
INTERVALS = [("percentile", "lower", "upper"),
             ("transformed", "transformed_lower", "transformed_upper"),
             ("BC", "bc_lower", "bc_upper"),
             ("studentized", "studentized_lower", "studentized_upper"),
             ("BCa", "bca_lower", "bca_upper")]


def fit_one(rpse, work, design, a, k, counts):
    folder = os.path.join(work, f"set{k}")
    os.makedirs(folder)
    with open(os.path.join(folder, "INPUT.RPS"), "w") as f:
        f.write(design.control())
    with open(os.path.join(folder, "DATA.RPS"), "w") as f:
        f.write(design.data(counts))
    args = ["--quiet", "--bootstrap", str(a.replicates), "--seed", str(a.seed * 100003 + k),
            "--json", "r.json", "--jobs", str(a.jobs)]
    if a.starts > 1:
        args = ["--starts", str(a.starts)] + args
    start = time.monotonic()
    run(rpse, folder, args)
    seconds = time.monotonic() - start
    try:
        with open(os.path.join(folder, "r.json")) as f:
            results = json.load(f)
    except (OSError, ValueError):
        results = None
    if not a.keep:
        shutil.rmtree(folder, ignore_errors=True)
    return results, seconds


def covered(s, low, high, t):
    lo, hi = s.get(low), s.get(high)
    if lo is None or hi is None:
        return None
    return lo <= t <= hi


def kind_of(name):
    head = name.split("(")[0]
    return {"R": "R", "R2": "R2", "1/SLOPE": "1/SLOPE", "V": "V", "T": "T", "SE": "SE",
            "SP": "SP", "PREV": "PREV(2)", "PV+": "PV+", "PV-": "PV-", "PC": "PC",
            "HDIFF": "HDIFF", "XSD": "XSD", "SLOPE": "SLOPE", "THRESH": "THRESH"}.get(head, head)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--design", choices=sorted(DESIGNS), default="raters5")
    ap.add_argument("--sets", type=int, default=200)
    ap.add_argument("--cases", type=int, default=0, help="cases a table (0: the design's)")
    ap.add_argument("--starts", type=int, default=16)
    ap.add_argument("--replicates", type=int, default=100)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("-j", dest="parallel", type=int,
                    default=int(os.environ.get("JOBS", "0") or 0),
                    help="fits at once (default: $JOBS, else the cores)")
    ap.add_argument("--jobs", type=int, default=-1,
                    help="threads of each fit (0: all cores; default 1 when several fits "
                         "run at once, else 0)")
    ap.add_argument("--rpse", default=os.path.join(os.path.dirname(__file__), "..", "build", "rpse"))
    ap.add_argument("--table", help="also write the coverage of every quantity as JSON here")
    ap.add_argument("--save", help="also write every set's intervals and true values as JSON here")
    ap.add_argument("--keep", action="store_true", help="keep the fits' folders")
    a = ap.parse_args()
    design = DESIGNS[a.design]()
    if a.cases > 0:
        design.cases = a.cases
    if a.parallel <= 0:
        a.parallel = os.cpu_count() or 1
    if a.jobs < 0:
        a.jobs = 1 if a.parallel > 1 else 0
    rpse = os.path.abspath(a.rpse)
    gen = random.Random(a.seed)
    work = tempfile.mkdtemp(prefix="rpse-coverage-")
    probs, true_derived = true_probabilities(rpse, work, design)
    # Every table is drawn first, in the order of the sets, so that the
    # tables do not depend on how many fits run at once.
    tables = []
    for _ in range(a.sets):
        counts = [0] * len(probs)
        for cell in gen.choices(range(len(probs)), weights=probs, k=design.cases):
            counts[cell] += 1
        tables.append(counts)

    began = time.monotonic()
    outcomes = [None] * a.sets
    done = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=a.parallel) as pool:
        futures = {pool.submit(fit_one, rpse, work, design, a, k, tables[k]): k
                   for k in range(a.sets)}
        for fut in concurrent.futures.as_completed(futures):
            outcomes[futures[fut]] = fut.result()
            done += 1
            print(f"set {done}/{a.sets}", file=sys.stderr, end="\r")
    print(file=sys.stderr)
    wall = time.monotonic() - began
    if not a.keep:
        shutil.rmtree(work, ignore_errors=True)

    # (kind, name) -> sets counted (those with a percentile interval);
    # ((kind, name), interval) -> sets where that interval is defined, where
    # it covers the truth, where it is undefined (null in the JSON); kind
    # "parameter" or "derived" (PREV(2) is both). Coverage is the share of
    # the sets where the interval is defined; how often it is undefined is
    # shown beside it.
    counted, defined, cover, undefined = {}, {}, {}, {}
    saved = []  # every interval of every set, for --save and the split below
    current = [0, False]  # the set, and whether its search found distinct optima within 3

    def count(s, key, t):
        counted[key] = counted.get(key, 0) + 1
        for label, low, high in INTERVALS:
            c = covered(s, low, high, t)
            if c is None:
                if low in s:  # the interval is given but undefined in this set
                    undefined[(key, label)] = undefined.get((key, label), 0) + 1
                continue
            defined[(key, label)] = defined.get((key, label), 0) + 1
            cover[(key, label)] = cover.get((key, label), 0) + c
        saved.append({"set": current[0], "several_optima": current[1], "quantity": key[1],
                      "kind": key[0], "truth": t,
                      **{k: s.get(k) for _, lo, hi in INTERVALS for k in (lo, hi)}})

    exchanged = failed = several = 0
    # Converged replicates over all fits, and those without a positive
    # definite information (left out of every studentized interval).
    replicates_converged = information_undefined = 0
    fit_seconds = 0.0
    for k, (results, seconds) in enumerate(outcomes):
        current[0] = k
        fit_seconds += seconds
        if results is None or results.get("bootstrap") is None:
            failed += 1
            continue
        # Distinct optima of the search within 3 of G2 of the best: the
        # likelihood of this table has distant optima of nearly equal height.
        optima = (results.get("multistart") or {}).get("optima") or []
        g2s = sorted(o["g2"] for o in optima if o.get("g2") is not None)
        current[1] = len(g2s) > 1 and g2s[1] - g2s[0] <= 3.0
        if current[1]:
            several += 1
        replicates_converged += results["bootstrap"].get("converged") or 0
        information_undefined += results["bootstrap"].get("information_undefined") or 0
        fit = {p["name"]: p["value"] for p in results["parameters"]}
        truth, comparable = dict(design.truth), (lambda name: True)
        # The fit may have come out with the distributions exchanged: the
        # same mixture with the mean distance negated and one minus the
        # prevalence; it is compared with the truth labelled the same way.
        swapped = fit["HDIFF"] < 0
        if swapped:
            exchanged += 1
            truth, comparable = design.exchanged_truth()
        for s in results["bootstrap"]["parameters"]:
            name = s["name"]
            if not comparable(name):
                continue
            if covered(s, "lower", "upper", truth[name]) is None:
                continue
            count(s, ("parameter", name), truth[name])
        for s in results["bootstrap"]["derived"]:
            name = s["name"]
            t = true_derived.get(name)
            if t is None or (swapped and not label_free(name)):
                continue
            if covered(s, "lower", "upper", t) is None:
                continue
            count(s, ("derived", name), t)

    labels = [label for label, _, _ in INTERVALS
              if any(key[1] == label for key in cover)]
    print(f"design {design.name}: {a.sets} data sets of {design.cases} cases, --starts {a.starts}, "
          f"--bootstrap {a.replicates}, seed {a.seed}; {failed} without results; "
          f"{exchanged} fits came out with the classes exchanged; "
          f"{several} found distinct optima within 3 of G2 of the best")
    print(f"{a.parallel} fits at once, --jobs {a.jobs} each: {wall:.0f} s wall, "
          f"{fit_seconds / max(1, a.sets):.1f} s a fit")
    if replicates_converged:
        print(f"replicates without a positive definite information (left out of the "
              f"studentized intervals): {information_undefined} of {replicates_converged} converged")
    table = {"design": design.name, "sets": a.sets, "cases": design.cases, "starts": a.starts,
             "replicates": a.replicates, "seed": a.seed, "exchanged": exchanged,
             "failed": failed, "several_optima": several, "wall_seconds": wall,
             "replicates_converged": replicates_converged,
             "information_undefined": information_undefined, "parameters": {}, "derived": {},
             "kinds": {}}
    kinds, kind_names = {}, []
    for section, order in (("parameter", design.order), ("derived", list(true_derived))):
        keys = [(section, n) for n in order if (section, n) in counted]
        if not keys:
            continue
        print()
        print(f"{section:14s}" + "".join(f" {label:>11s}" for label in labels) + f" {'sets':>5s}"
              + " undefined: " + ", ".join(l for l in labels if l != "percentile"))
        for key in keys:
            n = counted[key]
            row = {label: 100.0 * cover[(key, label)] / defined[(key, label)] for label in labels
                   if defined.get((key, label))}
            missing = {label: undefined.get((key, label), 0) for label in labels}
            table[section + "s" if section == "parameter" else section][key[1]] = dict(
                row, sets=n, undefined=missing)
            kind = ("parameter " if section == "parameter" else "") + kind_of(key[1])
            if kind not in kind_names:
                kind_names.append(kind)
            for label, v in row.items():
                kinds.setdefault((kind, label), []).append(v)
            print(f"{key[1]:14s}" + "".join(f" {row[l]:10.1f}%" if l in row else f" {'-':>11s}"
                                            for l in labels) + f" {n:5d}"
                  + "".join(f" {missing[l]:4d}" for l in labels if l != "percentile"))
    print()
    print("ranges by kind of quantity (lowest-highest coverage, %)")
    print(f"{'kind':18s}" + "".join(f" {label:>13s}" for label in labels))
    for kind in kind_names:
        cells = []
        for label in labels:
            v = kinds.get((kind, label))
            cells.append(f"{min(v):6.1f}-{max(v):5.1f}" if v else f"{'-':>12s}")
            if v:
                table["kinds"].setdefault(kind, {})[label] = [min(v), max(v)]
        print(f"{kind:18s}" + "".join(f" {c:>13s}" for c in cells))
    # The same coverage split by the tables whose search found no other
    # distinct optimum within 3 of G2 of the best and those that did.
    print()
    print("split by tables: one optimum within 3 of G2 / distant optima (coverage %, intervals)")
    print(f"{'kind':18s}" + "".join(f" {label:>22s}" for label in labels))
    for kind in kind_names:
        cells = []
        for label, low, high in INTERVALS:
            if label not in labels:
                continue
            parts = []
            for several_optima in (False, True):
                rows = [r for r in saved
                        if r["several_optima"] == several_optima
                        and ("parameter " if r["kind"] == "parameter" else "")
                        + kind_of(r["quantity"]) == kind
                        and r.get(low) is not None and r.get(high) is not None]
                c = sum(1 for r in rows if r[low] <= r["truth"] <= r[high])
                parts.append(f"{100.0 * c / len(rows):.1f}({len(rows)})" if rows else "-")
            cells.append(" / ".join(parts))
        print(f"{kind:18s}" + "".join(f" {c:>22s}" for c in cells))
    if a.table:
        with open(a.table, "w") as f:
            json.dump(table, f, indent=1)
    if a.save:
        with open(a.save, "w") as f:
            json.dump(saved, f)


if __name__ == "__main__":
    main()
