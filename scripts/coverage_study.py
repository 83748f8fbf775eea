#!/usr/bin/env python3
"""Coverage of the bootstrap's 95% percentile intervals on simulated data.

Draws data sets from a known model (5 dichotomous raters, both standard
deviations held at 1, N cases), fits each with `rpse --starts S --bootstrap B
--json`, and counts for every free parameter how often the interval of the
fit holds the true value. The true cell probabilities come from rpse itself:
one evaluation at the true parameters (--max-evaluations 1) and the expected
frequencies of its JSON results.

Usage: scripts/coverage_study.py [--sets 200] [--cases 500] [--starts 16]
                                 [--replicates 100] [--seed 1] [--rpse build/rpse]
"""
import argparse
import json
import os
import random
import subprocess
import sys
import tempfile

TRUTH = {
    "HDIFF": 1.0, "XSD(1)": 1.0, "XSD(2)": 1.0, "PREV(2)": 0.4,
    "SLOPE(1)": 1.5, "SLOPE(2)": 2.0, "SLOPE(3)": 1.0, "SLOPE(4)": 2.5, "SLOPE(5)": 1.2,
    "THRESH(1,2)": 0.0, "THRESH(2,2)": 0.3, "THRESH(3,2)": -0.2, "THRESH(4,2)": 0.5,
    "THRESH(5,2)": 0.1,
}
ORDER = list(TRUTH)


def control(iprev):
    lines = ["Coverage study: 5 raters, SDs held at 1", "9999", f"{iprev:4d}", "   0", "  21",
             "   5", "   2", "   2", "   1", "   0", "   0", "   0", "   0", "   0", "   2", "   3"]
    lines += [""] * 8
    lines += [f"{TRUTH[name]:10.4f}" for name in ORDER]
    return "\n".join(lines) + "\n"


def run(rpse, folder, args):
    with open(os.devnull, "w") as null:
        return subprocess.run([rpse] + args, cwd=folder, stdout=null, stderr=subprocess.PIPE,
                              text=True).returncode


def true_probabilities(rpse, work):
    folder = os.path.join(work, "truth")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "INPUT.RPS"), "w") as f:
        f.write(control(0))
    with open(os.path.join(folder, "DATA.RPS"), "w") as f:
        f.write(" ".join(["1"] * 32) + "\n")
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
        or name == "V"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--sets", type=int, default=200)
    ap.add_argument("--cases", type=int, default=500)
    ap.add_argument("--starts", type=int, default=16)
    ap.add_argument("--replicates", type=int, default=100)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--jobs", type=int, default=0, help="threads of each run (0: all cores)")
    ap.add_argument("--rpse", default=os.path.join(os.path.dirname(__file__), "..", "build", "rpse"))
    a = ap.parse_args()
    rpse = os.path.abspath(a.rpse)
    gen = random.Random(a.seed)
    work = tempfile.mkdtemp(prefix="rpse-coverage-")
    probs, true_derived = true_probabilities(rpse, work)
    derived_names = list(true_derived)
    d_counted = {n: 0 for n in derived_names}
    d_covered = {n: 0 for n in derived_names}
    d_covered_bc = {n: 0 for n in derived_names}
    covered = {name: 0 for name in ORDER}
    counted = {name: 0 for name in ORDER}
    exchanged = 0
    for k in range(a.sets):
        folder = os.path.join(work, f"set{k}")
        os.makedirs(folder)
        counts = [0] * len(probs)
        for cell in gen.choices(range(len(probs)), weights=probs, k=a.cases):
            counts[cell] += 1
        with open(os.path.join(folder, "INPUT.RPS"), "w") as f:
            f.write(control(0))
        with open(os.path.join(folder, "DATA.RPS"), "w") as f:
            f.write(" ".join(str(c) for c in counts) + "\n")
        args = ["--bootstrap", str(a.replicates), "--seed", str(a.seed * 100003 + k),
                "--json", "r.json", "--jobs", str(a.jobs)]
        if a.starts > 1:
            args = ["--starts", str(a.starts)] + args
        run(rpse, folder, args)
        try:
            with open(os.path.join(folder, "r.json")) as f:
                results = json.load(f)
        except (OSError, ValueError):
            continue
        fit = {p["name"]: p["value"] for p in results["parameters"]}
        truth = dict(TRUTH)
        # The fit may have come out with the distributions exchanged: the
        # same mixture with the mean distance negated and one minus the
        # prevalence; it is compared with the truth labelled the same way.
        if fit["HDIFF"] < 0:
            exchanged += 1
            truth["HDIFF"] = -truth["HDIFF"]
            truth["PREV(2)"] = 1.0 - truth["PREV(2)"]
        for s in results["bootstrap"]["parameters"]:
            name = s["name"]
            if s["lower"] is None or s["upper"] is None:
                continue
            counted[name] += 1
            if s["lower"] <= truth[name] <= s["upper"]:
                covered[name] += 1
        for s in results["bootstrap"]["derived"]:
            name = s["name"]
            if name not in true_derived or (fit["HDIFF"] < 0 and not label_free(name)):
                continue
            if None in (s["lower"], s["upper"], s["bc_lower"], s["bc_upper"]):
                continue
            t = true_derived[name]
            d_counted[name] += 1
            d_covered[name] += s["lower"] <= t <= s["upper"]
            d_covered_bc[name] += s["bc_lower"] <= t <= s["bc_upper"]
        print(f"set {k + 1}/{a.sets}", file=sys.stderr, end="\r")
    print(file=sys.stderr)
    print(f"{a.sets} data sets of {a.cases} cases, --starts {a.starts}, "
          f"--bootstrap {a.replicates}; {exchanged} fits came out with the classes exchanged")
    print(f"{'parameter':14s} {'coverage':>9s} {'sets':>5s}")
    for name in ORDER:
        if counted[name]:
            print(f"{name:14s} {100.0 * covered[name] / counted[name]:8.1f}% {counted[name]:5d}")
    print(f"{'derived':14s} {'percent.':>9s} {'BC':>9s} {'sets':>5s}")
    for name in derived_names:
        if d_counted[name] and true_derived[name] is not None:
            n = d_counted[name]
            print(f"{name:14s} {100.0 * d_covered[name] / n:8.1f}% "
                  f"{100.0 * d_covered_bc[name] / n:8.1f}% {n:5d}")


if __name__ == "__main__":
    main()
