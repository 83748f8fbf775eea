#!/usr/bin/env python3
"""Standard errors from the observed information against the bootstrap.

Draws tables of N cases from the fitted model of a case folder (its
expected frequencies as the JSON results give them), fits each with
`--json --bootstrap B`, and compares every free parameter's standard error
from the information matrix with the bootstrap's. In large samples the two
estimate the same spread and should agree within about 10%.

Usage: scripts/se_study.py [--example pathologists] [--cases 5000] [--sets 5]
                           [--replicates 200] [--seed 1] [--rpse build/rpse] [-j N]
"""
import argparse
import json
import os
import random
import shutil
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def default_jobs():
    """The number of jobs: JOBS from the environment, else every core."""
    return int(os.environ.get("JOBS") or os.cpu_count() or 1)


def run(rpse, folder, args, jobs):
    with open(os.devnull, "w") as null:
        subprocess.run([rpse] + args + ["--jobs", str(jobs), "--json", "r.json"], cwd=folder,
                       stdout=null, stderr=null)
    with open(os.path.join(folder, "r.json")) as f:
        return json.load(f)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--example", default="pathologists")
    ap.add_argument("--cases", type=int, default=5000)
    ap.add_argument("--sets", type=int, default=5)
    ap.add_argument("--replicates", type=int, default=200)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--rpse", default=os.path.join(HERE, "..", "build", "rpse"))
    ap.add_argument("-j", "--jobs", type=int, default=default_jobs(),
                    help="threads of the fits (default: JOBS, else every core)")
    a = ap.parse_args()
    rpse = os.path.abspath(a.rpse)
    work = tempfile.mkdtemp(prefix="rpse-se-")
    try:
        truth_dir = os.path.join(work, "truth")
        shutil.copytree(os.path.join(HERE, "..", "examples", a.example), truth_dir)
        truth = run(rpse, truth_dir, [], a.jobs)
        cells = [p["expected"] for p in truth["patterns"]]
        total = sum(cells)
        rng = random.Random(a.seed)
        ratios = {}
        for s in range(a.sets):
            folder = os.path.join(work, "set%d" % s)
            shutil.copytree(truth_dir, folder)
            counts = [0] * len(cells)
            for k, c in enumerate(rng.choices(range(len(cells)), weights=cells, k=a.cases)):
                counts[c] += 1
            with open(os.path.join(folder, "DATA.RPS"), "w") as f:
                f.write(" ".join(str(c) for c in counts) + "\n")
            j = run(rpse, folder, ["--bootstrap", str(a.replicates), "--seed", str(a.seed + s)],
                    a.jobs)
            boot = {b["position"]: b for b in j["bootstrap"]["parameters"]}
            for p in j["parameters"]:
                se, b = p["standard_error"], boot.get(p["number"])
                if se is None or b is None or not b["se"] or b["lower"] is None:
                    continue
                # Against the bootstrap's standard deviation, and against the
                # width of its 95% percentile interval over 2 x 1.96, which
                # a few replicates at another optimum do not inflate.
                width = (b["upper"] - b["lower"]) / 3.92
                ratios.setdefault(p["name"], []).append((se / b["se"], se / width))
        print("information SE / bootstrap SE, %d tables of %d cases from %s, %d replicates each"
              % (a.sets, a.cases, a.example, a.replicates))
        print("  %-12s %26s   %26s" % ("", "against the bootstrap SE", "against the interval width"))
        med = lambda v: sorted(v)[len(v) // 2]
        within = [0, 0]
        count = 0
        for name, r in ratios.items():
            a = [x[0] for x in r]
            w = [x[1] for x in r]
            count += len(r)
            within[0] += sum(abs(x - 1) <= 0.10 for x in a)
            within[1] += sum(abs(x - 1) <= 0.10 for x in w)
            print("  %-12s median %.3f (%.3f to %.3f)   median %.3f (%.3f to %.3f)"
                  % (name, med(a), min(a), max(a), med(w), min(w), max(w)))
        if count:
            print("  within 10%%: %d of %d against the SE, %d of %d against the interval"
                  % (within[0], count, within[1], count))
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
